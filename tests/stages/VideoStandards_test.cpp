// The standard list routine and the sensed, current and chosen standard steps.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "stages/FrameRate.h"
#include "stages/VideoStandards.h"

namespace {

using stagetest::Behaviour;
using stagetest::Refuse;
using stagetest::ServeStandards;

// Widened before the shift: a plain int 1 could not reach bits such as 33 or 40, which these tests
// use to catch a set cut down to 32 bits.
constexpr v4l2_std_id kBit(int n)
{
  return v4l2_std_id{1} << n;
}

// The first two standards lie in the low 32 bits, the other five above them. The trailing
// arguments are the frame period and line count, and they reach the edges of rate printing. The
// order here is the order of the expected output.
const std::vector<v4l2_standard> kDeviceStandards = {
    vcam::make_standard(V4L2_STD_PAL, "PAL"),
    vcam::make_standard(V4L2_STD_NTSC_M, "NTSC-M"),
    vcam::make_standard(kBit(40), "High bit", {2, 15}, 100),
    vcam::make_standard(kBit(33), "Slow", {2, 1}, 1),
    vcam::make_standard(kBit(34), "No period", {0, 25}, 625),
    vcam::make_standard(kBit(35), "Beyond int", {1, 3000000000u}, 2),
    vcam::make_standard(kBit(36), "ABCDEFGHIJKLMNOPQRSTUVWX", {1, 50}, 1250),
};

const char kPalLine[] =
    "     PAL (identifier : 255, frame period : 1/25s (25Hz), total lines per frame including blanking : 625)\n";
const char kNtscLine[] =
    "     NTSC-M (identifier : 4096, frame period : 1001/30000s (29Hz), total lines per frame including blanking : "
    "525)\n";
// 1099511627776 is 2 to the 40th, printed with all its digits. 15 / 2 is 7.5, cut to 7.
const char kHighBitLine[] =
    "     High bit (identifier : 1099511627776, frame period : 2/15s (7Hz), total lines per frame including blanking "
    ": 100)\n";
// A period of two seconds is half a hertz, which whole-number division shows as 0.
const char kSlowLine[] =
    "     Slow (identifier : 8589934592, frame period : 2/1s (0Hz), total lines per frame including blanking : 1)\n";
// A zero numerator has no rate and shows 0; a rate beyond the signed range
// shows the largest signed value.
const char kNoPeriodLine[] =
    "     No period (identifier : 17179869184, frame period : 0/25s (0Hz), total lines per frame including blanking "
    ": 625)\n";
const char kBeyondIntLine[] =
    "     Beyond int (identifier : 34359738368, frame period : 1/3000000000s (2147483647Hz), total lines per frame "
    "including blanking : 2)\n";
// A name that fills its 24 bytes is printed whole and not a byte further.
const char kFullNameLine[] =
    "     ABCDEFGHIJKLMNOPQRSTUVWX (identifier : 68719476736, frame period : 1/50s (50Hz), total lines per frame "
    "including blanking : 1250)\n";

// A mask handed to print_video_standards and the lines it should select from kDeviceStandards, in
// device order.
struct ListCase {
  const char* name;
  v4l2_std_id set;
  std::string out;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const ListCase& c, std::ostream* os)
{
  *os << c.name;
}

// Its cases register under the prefix Sets/, which keeps them apart from the plain TEST of the
// same suite name further down; GoogleTest does not let one suite mix fixture classes.
class PrintVideoStandards : public testing::TestWithParam<ListCase> {};

TEST_P(PrintVideoStandards, PrintsTheStandardsSharingABit)
{
  const ListCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::tv);
  const stagetest::StageResult r =
      stagetest::Run([&] { print_video_standards(c.set); }, ServeStandards(kDeviceStandards));
  EXPECT_EQ(r.out, c.out);
  // Every standard is asked for, whatever the set; no pause, no warning.
  std::vector<std::string> calls(kDeviceStandards.size(), "VIDIOC_ENUMSTD -> 0");
  // Seven answers, then the EINVAL for index 7 that ends the walk.
  calls.emplace_back("VIDIOC_ENUMSTD -> -1 EINVAL");
  EXPECT_EQ(r.calls, calls);
  const auto sent = r.sent_with(VIDIOC_ENUMSTD);
  for (uint32_t j = 0; j < sent.size(); ++j) {
    EXPECT_EQ(sent[j].bytes, stagetest::ClearedRecord<v4l2_standard>([j](v4l2_standard& std) { std.index = j; }))
        << "index " << j;
  }
}

// One shared bit is enough: V4L2_STD_PAL_B is bit 0 of PAL's 255, and the whole PAL line is
// printed. The high-bits case clears bits 0 to 31 and bit 40, which leaves the standards at bits
// 33 to 36.
INSTANTIATE_TEST_SUITE_P(Sets, PrintVideoStandards,
                         testing::Values(ListCase{"Empty", 0, ""}, ListCase{"OnePalBit", V4L2_STD_PAL_B, kPalLine},
                                         ListCase{"OnlyABitAboveBit31", kBit(40), kHighBitLine},
                                         ListCase{
                                             "HighBitsOnlyMissTheLowStandards", ~v4l2_std_id{0xFFFFFFFF} & ~kBit(40),
                                             std::string(kSlowLine) + kNoPeriodLine + kBeyondIntLine + kFullNameLine},
                                         ListCase{"Everything", ~v4l2_std_id{0},
                                                  std::string(kPalLine) + kNtscLine + kHighBitLine + kSlowLine +
                                                      kNoPeriodLine + kBeyondIntLine + kFullNameLine}),
                         [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// EIO takes the place of the usual EINVAL after the one standard. The line already printed stays
// and no warning is added, so both errors end the list alike.
TEST(PrintVideoStandards, AnyFailureEndsTheListSilently)
{
  stagetest::Fresh(vcam::Profile::tv);
  const stagetest::StageResult r = stagetest::Run([] { print_video_standards(V4L2_STD_ALL); },
                                                  ServeStandards({vcam::make_standard(V4L2_STD_PAL, "PAL")}, EIO));
  EXPECT_EQ(r.out, kPalLine);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"VIDIOC_ENUMSTD -> 0", "VIDIOC_ENUMSTD -> -1 EIO"}));
}

TEST(FrameRateFromPeriod, WholeHertzTruncated)
{
  struct Case {
    uint32_t numerator, denominator;
    int rate;
  };
  // The result is denominator / numerator, cut to a whole number and capped at INT_MAX. 30000 /
  // 1001 is 29.97 and gives 29. 0xFFFFFFFF / 2 is exactly INT_MAX after cutting, so it needs no
  // cap, while 0xFFFFFFFF / 3 is 1431655765. A zero numerator gives 0 and must not reach the
  // division.
  const Case cases[] = {
      {1, 25, 25},
      {1001, 30000, 29},
      {2, 15, 7},
      {2, 1, 0},
      {0, 25, 0},
      {0, 0, 0},
      {1, 0x7FFFFFFF, INT_MAX},
      {1, 0x80000000u, INT_MAX},
      {1, 0xFFFFFFFFu, INT_MAX},
      {2, 0xFFFFFFFFu, INT_MAX},
      {3, 0xFFFFFFFFu, 1431655765},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_rate_from_period(c.numerator, c.denominator), c.rate) << c.numerator << "/" << c.denominator;
  }
}

// The camera holding the PAL and NTSC families and a high-bit standard.
void ModelStandardDevice()
{
  vcam::Model& m = vcam::model();
  m.std_supported = true;
  m.querystd_supported = true;
  m.standards = {vcam::make_standard(V4L2_STD_PAL, "PAL"), vcam::make_standard(V4L2_STD_NTSC, "NTSC"),
                 vcam::make_standard(kBit(40), "High bit", {2, 15}, 100)};
  // Each input offers all three sets, so the choice tests do not depend on which input is current.
  for (v4l2_input& in : m.inputs) in.std = V4L2_STD_PAL | V4L2_STD_NTSC | kBit(40);
  // The current and the sensed standard differ, so the output shows which of the two a step asked
  // for.
  m.current_std = V4L2_STD_NTSC;
  m.sensed_std = V4L2_STD_PAL;
}

const char kTvPal[] =
    "     PAL (identifier : 255, frame period : 1/25s (25Hz), total lines per frame including blanking : 625)\n";
// 45056 is 0xB000, the three NTSC variants in one identifier. This device lists the NTSC family as
// one entry, where kNtscLine describes NTSC-M alone.
const char kTvNtsc[] =
    "     NTSC (identifier : 45056, frame period : 1001/30000s (29Hz), total lines per frame including blanking : "
    "525)\n";
const char kTvHigh[] =
    "     High bit (identifier : 1099511627776, frame period : 2/15s (7Hz), total lines per frame including blanking "
    ": 100)\n";

TEST(VideoStandardSteps, SensedAndCurrent)
{
  stagetest::Fresh(vcam::Profile::tv);
  ModelStandardDevice();
  RunSettings s = testsupport::EveryStageOff();
  // Each step starts from an empty set, whatever the record held before it.
  const stagetest::StageResult r = stagetest::Run([&] {
    // Sets all bits. Sent on unchanged they would show in the request, which has to go out as 0.
    device.v_std_id = ~v4l2_std_id{0};
    show_sensed_video_standard(s);
    device.v_std_id = ~v4l2_std_id{0};
    show_current_video_standard(s);
  });
  ASSERT_EQ(r.sent_with(VIDIOC_QUERYSTD).size(), 1u);
  EXPECT_EQ(r.sent_with(VIDIOC_QUERYSTD)[0].as<v4l2_std_id>(), 0u);
  ASSERT_EQ(r.sent_with(VIDIOC_G_STD).size(), 1u);
  EXPECT_EQ(r.sent_with(VIDIOC_G_STD)[0].as<v4l2_std_id>(), 0u);
  EXPECT_EQ(r.out, std::string("Video device possible sensed standards : \n") + kTvPal +
                       "Video device current standard : \n" + kTvNtsc);
  // On success the pause comes after the list and not after the request. Three standards take four
  // VIDIOC_ENUMSTD calls in each step.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"VIDIOC_QUERYSTD -> 0", "VIDIOC_ENUMSTD -> 0", "VIDIOC_ENUMSTD -> 0",
                                               "VIDIOC_ENUMSTD -> 0", "VIDIOC_ENUMSTD -> -1 EINVAL", "pause",
                                               "VIDIOC_G_STD -> 0", "VIDIOC_ENUMSTD -> 0", "VIDIOC_ENUMSTD -> 0",
                                               "VIDIOC_ENUMSTD -> 0", "VIDIOC_ENUMSTD -> -1 EINVAL", "pause"}));
}

TEST(VideoStandardSteps, DeviceRefusingEveryStandardRequest)
{
  stagetest::Fresh(vcam::Profile::webcam);
  vcam::model().std_supported = false;
  vcam::model().querystd_supported = false;
  RunSettings s = testsupport::EveryStageOff();
  const stagetest::StageResult r = stagetest::Run([&] {
    show_sensed_video_standard(s);
    show_current_video_standard(s);
    choose_video_standard(s);
  });
  // A refused show step warns and prints neither heading nor list. The choice step carries on: it
  // warns twice, prints its heading and still tries the list, whose ENOTTY is silent.
  EXPECT_EQ(r.out,
            "ioctl() VIDIOC_QUERYSTD warning : Inappropriate ioctl for device. \n"
            "ioctl() VIDIOC_G_STD warning : Inappropriate ioctl for device. \n"
            "ioctl() VIDIOC_S_STD warning : Inappropriate ioctl for device. \n"
            "ioctl() VIDIOC_G_STD warning : Inappropriate ioctl for device. \n"
            "Video standard used : \n");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"VIDIOC_QUERYSTD -> -1 ENOTTY", "pause", "VIDIOC_G_STD -> -1 ENOTTY",
                                               "pause", "VIDIOC_S_STD -> -1 ENOTTY", "pause",
                                               "VIDIOC_G_STD -> -1 ENOTTY", "pause", "VIDIOC_ENUMSTD -> -1 ENOTTY"}));
}

struct ChoiceCase {
  const char* name;
  v4l2_std_id standard;
  Behaviour behaviour;
  std::string out;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
  *os << c.name;
}

class VideoStandardChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(VideoStandardChoice, VerifiesAll64Bits)
{
  const ChoiceCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::tv);
  ModelStandardDevice();
  RunSettings s = testsupport::EveryStageOff();
  // The stage flag stays off: choose_video_standard is called directly and does not consult it.
  s.standard = c.standard;
  const stagetest::StageResult r = stagetest::Run([&] { choose_video_standard(s); }, c.behaviour);
  EXPECT_EQ(r.out, c.out);
  ASSERT_EQ(r.sent_with(VIDIOC_S_STD).size(), 1u);
  EXPECT_EQ(r.sent_with(VIDIOC_S_STD)[0].as<v4l2_std_id>(), c.standard);
  ASSERT_EQ(r.sent_with(VIDIOC_G_STD).size(), 1u);
  EXPECT_EQ(r.sent_with(VIDIOC_G_STD)[0].as<v4l2_std_id>(), 0u);
  ASSERT_GE(r.calls.size(), 4u);
  EXPECT_EQ(r.calls[1], "pause");
  EXPECT_EQ(r.calls[3], "pause");
  EXPECT_EQ(r.calls.back(), "VIDIOC_ENUMSTD -> -1 EINVAL");  // no pause after the list
}

// Answers the read-back with a chosen set, written through the request's argument as a driver
// would, and passes other requests to the model, so the set itself goes through.
std::optional<int> ReadsBack(unsigned long request, void* arg, v4l2_std_id answer)
{
  if (request != VIDIOC_G_STD) return std::nullopt;
  *static_cast<v4l2_std_id*>(arg) = answer;
  return 0;
}

// NarrowerSet reads back one bit of PAL's eight: unequal, so the message appears, yet that bit
// still selects the PAL line. WiderOnlyAboveBit31 differs in bit 41 alone; compared as 32-bit
// values, both sides would be 0 and the difference lost. HighBitKeptWhole is the same request with
// an equal answer.
INSTANTIATE_TEST_SUITE_P(
    Drivers, VideoStandardChoice,
    testing::Values(
        ChoiceCase{"ExactSet", V4L2_STD_PAL, {}, std::string("Video standard used : \n") + kTvPal},
        ChoiceCase{
            "NarrowerSet", V4L2_STD_PAL,
            [](unsigned long request, void* arg) { return ReadsBack(request, arg, V4L2_STD_PAL_B); },
            std::string("An unsupported video standard setting was specified. \nVideo standard used : \n") + kTvPal},
        ChoiceCase{
            "WiderOnlyAboveBit31", kBit(40),
            [](unsigned long request, void* arg) { return ReadsBack(request, arg, kBit(40) | kBit(41)); },
            std::string("An unsupported video standard setting was specified. \nVideo standard used : \n") + kTvHigh},
        ChoiceCase{"HighBitKeptWhole", kBit(40), {}, std::string("Video standard used : \n") + kTvHigh},
        ChoiceCase{"SetAndReadBackRefused", V4L2_STD_NTSC,
                   [](unsigned long request, void*) -> std::optional<int> {
                     // Neither refusal writes an answer. The read-back record went out as 0, which
                     // would select nothing, so the NTSC line printed comes from the setting. No
                     // unsupported line appears, as there is no answer to compare.
                     if (request == VIDIOC_S_STD) return Refuse(EBUSY);
                     if (request == VIDIOC_G_STD) return Refuse(ENODATA);
                     return std::nullopt;
                   },
                   std::string("ioctl() VIDIOC_S_STD warning : Device or resource busy. \n"
                               "ioctl() VIDIOC_G_STD warning : No data available. \n"
                               "Video standard used : \n") +
                       kTvNtsc}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

}  // namespace
