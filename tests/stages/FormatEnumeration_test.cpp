// The format list with its frame sizes and rates, by the driver's own lists
// and by probing the size grid with format requests.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <climits>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "stages/FormatEnumeration.h"
#include "stages/FrameRate.h"

namespace {

using stagetest::Count;
using stagetest::OpenDevice;
using stagetest::Steps;

// Stands alone for the tests whose list does not open with the YUYV line: an empty list, a
// description made of 32 letters, and the multi-planar format. kListHead spells the same title out
// again, so a change to the wording has to be made in both.
const std::string kTitle = "Video device supported data formats : \n";
// The listing up to the YUYV format's line, and up to its first size.
const std::string kListHead =
    "Video device supported data formats : \n"
    "     YUYV 4:2:2 (format number : 0, type identifier : 1, FOURCC identifier : 1448695129, FOURCC code : YUYV, "
    "video capture type)\n";
// Built from kListHead, so it has to stay below it: strings at namespace scope in one source file
// are initialised from top to bottom.
const std::string kSizesHead = kListHead + "          Supported resolutions : \n";

// A device with one YUYV format whose sizes the test gives.
void OpenWithSizes(std::vector<vcam::FrameSize> sizes)
{
  // The device is opened first because OpenDevice resets the virtual camera; a format list set
  // before it would not be the one under test.
  OpenDevice();
  vcam::model().formats = {vcam::make_format(V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", std::move(sizes))};
}

// The method picks how sizes are found: 1 asks the driver with VIDIOC_ENUM_FRAMESIZES, 2 probes a
// grid with VIDIOC_TRY_FMT and 3 probes it with VIDIOC_S_FMT. The grid bounds, step and field
// order are not set here, so a probing test fills them in on the returned settings.
RunSettings ListSettings(int sizes, int method = 1, int intervals = 0)
{
  RunSettings s = testsupport::EveryStageOff();
  s.bEnableShowCurrentVideoDataFormat = 1;
  s.bEnumSupportedVideoDataFormats = 1;
  s.bEnumSupportedVideoFrameSizes = sizes;
  s.enum_resolutions_method = method;
  s.bEnumSupportedVideoFrameIntervals = intervals;
  return s;
}

// Runs the list alone, as the current-format stage does after its report.
std::string RunList(const RunSettings& s)
{
  // Drops requests made while the test was being set up, such as the VIDIOC_S_FMT in Probe, and
  // those of an earlier run in the same test. What Steps() returns afterwards belongs to this one
  // call.
  vcam::clear_trace();
  testsupport::StdoutCapture out;
  enum_video_data_formats(s);
  return out.finish();
}

// The FOURCC identifier is the four characters read as a little-endian number: M, J, P, G are 4D,
// 4A, 50, 47 in hex, giving 0x47504A4D, or 1196444237. The flags add their words after the type,
// compressed before emulated.
TEST(FormatList, EachFormatIsOneLineWithItsTypeAndFlags)
{
  OpenDevice();
  vcam::model().formats = {
      vcam::make_format(V4L2_PIX_FMT_YUYV, "YUYV 4:2:2"),
      vcam::make_format(V4L2_PIX_FMT_MJPEG, "Motion-JPEG", {}, V4L2_FMT_FLAG_COMPRESSED),
      vcam::make_format(V4L2_PIX_FMT_BGR24, "BGR3", {}, V4L2_FMT_FLAG_COMPRESSED | V4L2_FMT_FLAG_EMULATED),
  };
  EXPECT_EQ(RunList(ListSettings(0)),
            kListHead +
                "     Motion-JPEG (format number : 1, type identifier : 1, FOURCC identifier : 1196444237, FOURCC code "
                ": MJPG, video capture type, compressed format)\n"
                "     BGR3 (format number : 2, type identifier : 1, FOURCC identifier : 861030210, FOURCC code : BGR3, "
                "video capture type, compressed format, emulated format)\n"
                "\n");
  // Three formats take four requests: indexes 0 to 2 are answered, and the refusal of index 3 is
  // what ends the list. The single pause comes after the whole list, not after each format.
  EXPECT_EQ(Steps(), (std::vector<std::string>{"VIDIOC_ENUM_FMT", "VIDIOC_ENUM_FMT", "VIDIOC_ENUM_FMT",
                                               "VIDIOC_ENUM_FMT", "pause"}));
}

TEST(FormatList, DescriptionWithoutTerminatorStopsAtTheFieldEnd)
{
  OpenDevice();
  vcam::Format f = vcam::make_format(V4L2_PIX_FMT_YUYV, "");
  // Fills all 32 bytes, leaving no zero byte inside the field. A print that relied on a terminator
  // would run on into the members that follow the description.
  std::memset(f.desc.description, 'D', sizeof f.desc.description);
  vcam::model().formats = {f};
  const std::string text = RunList(ListSettings(0));
  // The slice is 5 spaces of indent, 32 letters and the 2 characters that open the bracket. Had
  // the print run past the field, other bytes would stand where the bracket is expected.
  EXPECT_EQ(text.substr(kTitle.size(), 5 + 32 + 2), "     " + std::string(32, 'D') + " (");
}

TEST(FormatList, NoFormatsPrintsTheTitleThenPausesBeforeTheEmptyLine)
{
  OpenDevice();
  vcam::model().formats.clear();
  const std::string text = RunList(ListSettings(1));
  EXPECT_EQ(text, kTitle + "\n");
  // The captured text alone cannot show when the pause happened. The transcript sets the traced
  // calls among the printed lines, so its tail proves that the pause comes between the title and
  // the closing empty line.
  const std::string merged = vcam::transcript(text);
  const std::string tail = "> usleep 100000\n\n";
  EXPECT_EQ(merged.substr(merged.size() - tail.size()), tail);
}

// Rates follow their size after one @ and are parted by bars. The 160x120 size has no rates and
// its line must end without the @, so the separator depends on a first rate being answered.
TEST(FrameSizes, DiscreteSizesWithTheirRates)
{
  OpenWithSizes({vcam::discrete_size(640, 480, {{1, 30}, {1, 15}}), vcam::discrete_size(320, 240, {{1, 30}}),
                 vcam::discrete_size(160, 120, {})});
  EXPECT_EQ(RunList(ListSettings(1, 1, 1)), kSizesHead +
                                                "               640x480@30Hz|15Hz\n"
                                                "               320x240@30Hz\n"
                                                "               160x120\n"
                                                "\n");
}

TEST(FrameSizes, RatesAreTruncatedQuotients)
{
  // 1001/30000 s is 29.97 Hz, 2/15 s is 7.5 Hz, 2/1 s is half a hertz; a zero
  // numerator has no finite rate and reads as 0.
  OpenWithSizes({vcam::discrete_size(640, 480, {{1001, 30000}, {2, 15}, {2, 1}, {0, 30}, {1, 0xFFFFFFFFu}})});
  const std::string text = RunList(ListSettings(1, 1, 1));
  // The last period, 1/4294967295 s, gives a rate too large for an int, so it is held at INT_MAX,
  // 2147483647, instead of turning negative. Half a hertz and the zero numerator both read as 0Hz
  // but still take their place in the line.
  EXPECT_NE(text.find("               640x480@29Hz|7Hz|0Hz|0Hz|2147483647Hz\n"), std::string::npos) << text;
}

TEST(FrameSizes, FrequencyOfAFraction)
{
  struct Case {
    v4l2_fract fract;
    int hz;
  };
  // The cases close in on the int limit from both sides. 0x7FFFFFFF over 1 is INT_MAX exactly and
  // 0x80000000 is the first value to be held there; 0xFFFFFFFF over 2 is 2147483647.5 and reaches
  // INT_MAX by truncation, while over 3 it is 1431655765 and fits. The 0/0 case shows that a zero
  // numerator gives 0 whatever the denominator.
  const Case cases[] = {
      {{1, 30}, 30},
      {{1, 7}, 7},
      {{2, 15}, 7},
      {{1001, 30000}, 29},
      {{2, 1}, 0},
      {{0, 30}, 0},
      {{0, 0}, 0},
      {{1, 0x7FFFFFFF}, INT_MAX},
      {{1, 0x80000000u}, INT_MAX},
      {{1, 0xFFFFFFFFu}, INT_MAX},
      {{2, 0xFFFFFFFFu}, INT_MAX},
      {{3, 0xFFFFFFFFu}, 1431655765},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_rate_from_period(c.fract.numerator, c.fract.denominator), c.hz)
        << c.fract.numerator << "/" << c.fract.denominator;
  }
}

TEST(FrameSizes, StepwiseSizeEndsTheFormatsList)
{
  OpenWithSizes({vcam::stepwise_size(48, 640, 16, 32, 480, 8)});
  // A driver that would still answer index 1 is not asked.
  vcam::set_ioctl_hook([](unsigned long request, void* arg) -> std::optional<int> {
    // The cast is made for every request, but the pointer is read only after the request number
    // has matched, because other requests pass records of other types.
    auto* size = static_cast<v4l2_frmsizeenum*>(arg);
    if (request == VIDIOC_ENUM_FRAMESIZES && size->index == 1) {
      size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      size->discrete = {1, 1};
      return 0;
    }
    return std::nullopt;
  });
  const std::string text = RunList(ListSettings(1));
  vcam::set_ioctl_hook({});
  // Each range prints as minimum, step, maximum, while stepwise_size takes minimum, maximum, step:
  // 48, 640, 16 becomes {48:16:640}.
  EXPECT_EQ(text, kSizesHead + "               {48:16:640}x{32:8:480}\n\n");
  EXPECT_EQ(Count(Steps(), "VIDIOC_ENUM_FRAMESIZES"), 1u);
}

TEST(FrameSizes, EachFormatWalksItsOwnSizesAndRatesFromIndexZero)
{
  // A stepwise first format ends its own list only: the next format's sizes
  // are still asked, from index 0, each request a cleared record carrying
  // just the format, the size and the index.
  OpenDevice();
  vcam::model().formats = {
      vcam::make_format(V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {vcam::stepwise_size(48, 640, 16, 32, 480, 8, {{1, 30}})}),
      vcam::make_format(V4L2_PIX_FMT_GREY, "Greyscale",
                        {vcam::discrete_size(640, 480, {{1, 30}, {1, 15}}), vcam::discrete_size(320, 240, {{1, 60}})}),
  };

  std::vector<v4l2_frmsizeenum> sizes_sent;
  std::vector<v4l2_frmivalenum> rates_sent;
  // The hook sees each record before the camera fills it in, so the copies hold exactly what was
  // sent. Returning nullopt leaves the answer to the camera, and the printed list stays the normal
  // one.
  vcam::set_ioctl_hook([&](unsigned long request, void* arg) -> std::optional<int> {
    if (request == VIDIOC_ENUM_FRAMESIZES) sizes_sent.push_back(*static_cast<v4l2_frmsizeenum*>(arg));
    if (request == VIDIOC_ENUM_FRAMEINTERVALS) rates_sent.push_back(*static_cast<v4l2_frmivalenum*>(arg));
    return std::nullopt;
  });
  const std::string text = RunList(ListSettings(1, 1, 1));
  // The hook holds references to the local vectors and stays installed until replaced. It has to
  // be removed before they go out of scope, or a later request would write through dangling
  // references.
  vcam::set_ioctl_hook({});
  EXPECT_EQ(text, kSizesHead +
                      "               {48:16:640}x{32:8:480}@30Hz\n"
                      "     Greyscale (format number : 1, type identifier : 1, FOURCC identifier : 1497715271, "
                      "FOURCC code : GREY, video capture type)\n"
                      "          Supported resolutions : \n"
                      "               640x480@30Hz|15Hz\n"
                      "               320x240@60Hz\n"
                      "\n");

  struct SizeAsked {
    uint32_t pixel_format, index;
  };
  // YUYV is asked once, since its stepwise answer ends the list. GREY is asked three times: two
  // sizes, then index 2, whose refusal ends the list.
  const SizeAsked sizes[] = {
      {V4L2_PIX_FMT_YUYV, 0}, {V4L2_PIX_FMT_GREY, 0}, {V4L2_PIX_FMT_GREY, 1}, {V4L2_PIX_FMT_GREY, 2}};
  ASSERT_EQ(sizes_sent.size(), std::size(sizes));
  for (size_t i = 0; i < sizes_sent.size(); ++i) {
    const v4l2_frmsizeenum& sent = sizes_sent[i];
    const v4l2_frmsize_stepwise& range = sent.stepwise;  // covers the whole union
    EXPECT_EQ(sent.pixel_format, sizes[i].pixel_format) << "size request " << i;
    EXPECT_EQ(sent.index, sizes[i].index) << "size request " << i;
    // Nine unsigned members are added up so that one check covers them all. Values left from the
    // previous answer, such as the 640 and 480 of the size before, would make the sum non-zero.
    EXPECT_EQ(sent.type + range.min_width + range.max_width + range.step_width + range.min_height + range.max_height +
                  range.step_height + sent.reserved[0] + sent.reserved[1],
              0u)
        << "size request " << i << " carries more than its format and index";
  }

  struct RateAsked {
    uint32_t pixel_format, width, height, index;
  };
  // Each rate list takes one request more than it has rates, and the index starts at 0 again for
  // every size. The YUYV rows carry 640x480 because a ranged size asks for its rates at its
  // maximum width and height.
  const RateAsked rates[] = {
      {V4L2_PIX_FMT_YUYV, 640, 480, 0}, {V4L2_PIX_FMT_YUYV, 640, 480, 1}, {V4L2_PIX_FMT_GREY, 640, 480, 0},
      {V4L2_PIX_FMT_GREY, 640, 480, 1}, {V4L2_PIX_FMT_GREY, 640, 480, 2}, {V4L2_PIX_FMT_GREY, 320, 240, 0},
      {V4L2_PIX_FMT_GREY, 320, 240, 1},
  };
  ASSERT_EQ(rates_sent.size(), std::size(rates));
  for (size_t i = 0; i < rates_sent.size(); ++i) {
    const v4l2_frmivalenum& sent = rates_sent[i];
    const v4l2_frmival_stepwise& range = sent.stepwise;  // covers the whole union
    EXPECT_EQ(sent.pixel_format, rates[i].pixel_format) << "rate request " << i;
    EXPECT_EQ(sent.width, rates[i].width) << "rate request " << i;
    EXPECT_EQ(sent.height, rates[i].height) << "rate request " << i;
    EXPECT_EQ(sent.index, rates[i].index) << "rate request " << i;
    EXPECT_EQ(sent.type + range.min.numerator + range.min.denominator + range.max.numerator + range.max.denominator +
                  range.step.numerator + range.step.denominator + sent.reserved[0] + sent.reserved[1],
              0u)
        << "rate request " << i << " carries more than its format, size and index";
  }
}

TEST(FrameSizes, RangedRatesAreAskedAtTheLargestSize)
{
  struct Case {
    vcam::FrameSize size;
    const char* line;
  };
  vcam::FrameSize stepwise = vcam::stepwise_size(16, 1920, 8, 16, 1080, 8);
  stepwise.interval_type = V4L2_FRMIVAL_TYPE_STEPWISE;
  // The order is shortest period, longest period, step. Turning periods into rates swaps the ends:
  // 1/5 s becomes the lower bound of 5Hz and 1/30 s the upper one of 30Hz, while the step is still
  // printed as a period, 1/30s.
  stepwise.interval_range = {{1, 30}, {1, 5}, {1, 30}};
  const Case cases[] = {
      {vcam::continuous_size(16, 1920, 16, 1080, {{1, 30}, {1, 1}, {1, 1}}),
       "               16..1920x16..1080@1..30Hz\n\n"},
      {stepwise, "               {16:8:1920}x{16:8:1080}@{5Hz:1/30s:30Hz}\n\n"},
  };
  for (const Case& c : cases) {
    OpenWithSizes({c.size});
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    vcam::set_ioctl_hook([&](unsigned long request, void* arg) -> std::optional<int> {
      if (request == VIDIOC_ENUM_FRAMEINTERVALS) {
        auto* ival = static_cast<v4l2_frmivalenum*>(arg);
        asked.emplace_back(ival->width, ival->height);
      }
      return std::nullopt;
    });
    const std::string text = RunList(ListSettings(1, 1, 1));
    vcam::set_ioctl_hook({});
    EXPECT_EQ(text, kSizesHead + c.line);
    // A ranged rate ends the rate list after one answer.
    EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, uint32_t>>{{1920, 1080}}));
  }
}

TEST(FrameSizes, UnknownAnswerTypesPrintNothingButKeepTheirPlace)
{
  // An unknown size type prints no size and does not end the list; its rates
  // are asked at 0x0. An unknown rate type prints only its separator.
  OpenWithSizes({vcam::discrete_size(640, 480, {{1, 30}})});
  std::vector<std::pair<uint32_t, uint32_t>> rates_asked;
  // Size index 0 goes through to the camera, index 1 gets a made-up type and index 2 is refused.
  // The rates are answered here for every size, so both sizes see the same list of 30Hz, an
  // unknown type and 15Hz.
  vcam::set_ioctl_hook([&](unsigned long request, void* arg) -> std::optional<int> {
    if (request == VIDIOC_ENUM_FRAMESIZES) {
      auto* size = static_cast<v4l2_frmsizeenum*>(arg);
      if (size->index == 1) {
        size->type = 7;
        // Non-zero numbers are planted in the union so that reading it despite the unknown type
        // would show up, either as printed text or as a rate request at 99x99.
        size->discrete = {99, 99};
        return 0;
      }
      // The comma expression sets errno and then yields -1, the way a failing ioctl reports to its
      // caller.
      if (size->index == 2) return (errno = EINVAL, -1);
    }
    if (request == VIDIOC_ENUM_FRAMEINTERVALS) {
      auto* ival = static_cast<v4l2_frmivalenum*>(arg);
      rates_asked.emplace_back(ival->width, ival->height);
      if (ival->index == 0) {
        ival->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        ival->discrete = {1, 30};
        return 0;
      }
      if (ival->index == 1) {
        ival->type = 9;
        return 0;
      }
      if (ival->index == 2) {
        ival->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        ival->discrete = {1, 15};
        return 0;
      }
      if (ival->index > 2) return (errno = EINVAL, -1);
    }
    return std::nullopt;
  });
  const std::string text = RunList(ListSettings(1, 1, 1));
  vcam::set_ioctl_hook({});
  // The empty place between the two bars is the unknown rate. The second line is the unknown size:
  // no indent and no dimensions, just its rates, and the line break still follows.
  EXPECT_EQ(text, kSizesHead + "               640x480@30Hz||15Hz\n@30Hz||15Hz\n\n");
  // Two sizes with rate indexes 0 to 3 make eight requests, so entry 4 is the first one for the
  // unknown size. The check is an ASSERT because the next line reads that entry.
  ASSERT_EQ(rates_asked.size(), 8u);
  EXPECT_EQ(rates_asked[4], (std::pair<uint32_t, uint32_t>{0, 0}));
}

TEST(FrameSizes, SwitchedOffListsNoSizesAndDriverMethodLeavesTheFormatAlone)
{
  OpenWithSizes({vcam::discrete_size(640, 480, {{1, 30}})});
  RunSettings s = ListSettings(1, 1, 0);
  device.v_fmt.type = 1;
  // A width that no size in this test uses marks the record, so any write to v_fmt by the list
  // would be noticed.
  device.v_fmt.fmt.pix.width = 1234;
  const v4l2_format before = device.v_fmt;
  EXPECT_EQ(RunList(s), kSizesHead + "               640x480\n\n");
  EXPECT_TRUE(stagetest::SameFormat(device.v_fmt, before));
  EXPECT_EQ(
      Count(Steps(), "VIDIOC_S_FMT") + Count(Steps(), "VIDIOC_TRY_FMT") + Count(Steps(), "VIDIOC_ENUM_FRAMEINTERVALS"),
      0u);

  s.bEnumSupportedVideoFrameSizes = 0;
  // Method 2 would probe the grid, but with sizes switched off it has no effect: no probes are
  // sent, and no VIDIOC_S_FMT follows the pause either.
  s.enum_resolutions_method = 2;
  EXPECT_EQ(RunList(s), kListHead + "\n");
  EXPECT_EQ(Steps(), (std::vector<std::string>{"VIDIOC_ENUM_FMT", "VIDIOC_ENUM_FMT", "pause"}));
}

// Probing a 3 x 3 grid (32, 40, 48) against a format offering 32x32 and
// 48x40: every other probe is moved to one of those by the driver.
struct ProbeRun {
  std::string text;
  std::vector<v4l2_format> probes;  // as sent
  std::vector<std::string> steps;
  v4l2_format current;  // the format the stage found in v_fmt
};

// Sets a current format, then runs the list over the 3 x 3 grid. The field argument is the order
// the probes ask for, and driver_field is the order the camera answers with; a test makes them
// differ to have sizes refused.
ProbeRun Probe(int method, int field, uint32_t driver_field = V4L2_FIELD_NONE)
{
  OpenWithSizes({vcam::discrete_size(32, 32), vcam::discrete_size(48, 40)});
  vcam::model().adjust.field = driver_field;
  RunSettings s = ListSettings(1, method);
  s.min_resolution_width = 32;
  s.max_resolution_width = 48;
  s.min_resolution_height = 32;
  s.max_resolution_height = 48;
  s.step = 8;
  s.field = field;

  // What the current-format stage left, a format the driver itself gave:
  // the record the write-back restores.
  v4l2_format& current = device.v_fmt;
  current = {};
  current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  current.fmt.pix.width = 48;
  current.fmt.pix.height = 40;
  current.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  // Goes through the driver so that v_fmt also holds the members the driver fills in. It is sent
  // before the hook is installed and before RunList clears the trace, so it appears in neither
  // probes nor steps.
  EXPECT_EQ(ioctl(device.fd, VIDIOC_S_FMT, &current), 0);
  ProbeRun run;
  run.current = device.v_fmt;
  vcam::set_ioctl_hook([&](unsigned long request, void* arg) -> std::optional<int> {
    // Both requests are recorded, so the write-back lands in probes as well, as the tenth entry
    // after the nine grid probes, whichever method is in use.
    if (request == VIDIOC_S_FMT || request == VIDIOC_TRY_FMT) run.probes.push_back(*static_cast<v4l2_format*>(arg));
    return std::nullopt;
  });
  run.text = RunList(s);
  vcam::set_ioctl_hook({});
  run.steps = Steps();
  return run;
}

TEST(FrameSizeProbing, AcceptsSizesTheDriverKeepsWithAnyFieldOrderForFieldZero)
{
  for (int method : {2, 3}) {
    const ProbeRun run = Probe(method, 0);
    EXPECT_EQ(run.text, kSizesHead +
                            "               32x32\n"
                            "               48x40\n"
                            "\n")
        << "method " << method;
    const char* request = method == 2 ? "VIDIOC_TRY_FMT" : "VIDIOC_S_FMT";
    std::vector<std::string> expected = {"VIDIOC_ENUM_FMT"};
    // Nine probes sit between the request that finds the format and the one that ends the list.
    // The closing VIDIOC_S_FMT is expected for method 2 as well, although VIDIOC_TRY_FMT does not
    // change the device's format.
    expected.insert(expected.end(), 9, request);
    expected.insert(expected.end(), {"VIDIOC_ENUM_FMT", "pause", "VIDIOC_S_FMT"});
    EXPECT_EQ(run.steps, expected) << "method " << method;

    // Heights outer, widths inner; each probe a cleared record with the five fields.
    ASSERT_EQ(run.probes.size(), 10u);
    v4l2_format first{};
    first.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // A field order of 0 is V4L2_FIELD_ANY. The camera answers with V4L2_FIELD_NONE and the sizes
    // are still listed, so with 0 the returned order is not compared.
    first.fmt.pix = {32, 32, V4L2_PIX_FMT_YUYV, 0, 0, 0, 0, 0, 0, {0}, 0, 0};
    EXPECT_TRUE(stagetest::SameFormat(run.probes[0], first));
    EXPECT_EQ(run.probes[1].fmt.pix.width, 40u);
    EXPECT_EQ(run.probes[1].fmt.pix.height, 32u);
    // Entry 3 opens the second row: with three widths per row, row r and column c are entry 3r +
    // c, so the accepted 48x40 is entry 5.
    EXPECT_EQ(run.probes[3].fmt.pix.width, 32u);
    EXPECT_EQ(run.probes[3].fmt.pix.height, 40u);

    // The write-back sends the saved record whole and leaves it in v_fmt.
    EXPECT_TRUE(stagetest::SameFormat(run.probes[9], run.current));
    EXPECT_TRUE(stagetest::SameFormat(device.v_fmt, run.current));
  }
}

TEST(FrameSizeProbing, NonZeroFieldMustComeBackUnchanged)
{
  // A progressive driver answers field NONE to a request for INTERLACED.
  const ProbeRun refused = Probe(2, V4L2_FIELD_INTERLACED);
  // 32x32 and 48x40 do come back at the size asked, so the changed field order alone keeps them
  // off the list.
  EXPECT_EQ(refused.text, kSizesHead + "\n");
  EXPECT_EQ(refused.probes[0].fmt.pix.field, static_cast<uint32_t>(V4L2_FIELD_INTERLACED));

  const ProbeRun kept = Probe(2, V4L2_FIELD_INTERLACED, V4L2_FIELD_INTERLACED);
  EXPECT_EQ(kept.text, kSizesHead + "               32x32\n               48x40\n\n");
}

TEST(FrameSizeProbing, FailedProbesAndOtherTypesOrFormatsAreSilentlyRefused)
{
  OpenWithSizes({vcam::discrete_size(32, 32)});
  RunSettings s = ListSettings(1, 2);
  s.min_resolution_width = s.max_resolution_width = 32;
  // With the width fixed at 32, the heights 32 to 35 give four probes, which meet the cases of the
  // switch in order. The printed 32x35 is therefore the fourth probe, and the first three leave no
  // text behind.
  s.min_resolution_height = 32;
  s.max_resolution_height = 35;
  int probe = 0;
  vcam::set_ioctl_hook([&](unsigned long request, void* arg) -> std::optional<int> {
    if (request != VIDIOC_TRY_FMT) return std::nullopt;
    auto* fmt = static_cast<v4l2_format*>(arg);
    switch (probe++) {
      case 0:
        return (errno = EINVAL, -1);
      case 1:
        // The call succeeds and the size is unchanged, yet the probe must be refused: a return of
        // 0 is not enough, and the type and pixel format have to match the request too.
        fmt->type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        return 0;
      case 2:
        fmt->fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
        return 0;
      default:
        return 0;  // kept exactly as asked
    }
  });
  const std::string text = RunList(s);
  vcam::set_ioctl_hook({});
  EXPECT_EQ(text, kSizesHead + "               32x35\n\n");
}

TEST(FrameSizeProbing, GridWalksEndWhateverTheStep)
{
  struct Case {
    int min_w, max_w, step;
    size_t probes_per_row;
  };
  // Near INT_MAX, adding the step to the current width would overflow, so the walk has to stop
  // without forming the next value. From INT_MAX - 1, a step of 1 still reaches INT_MAX and gives
  // two probes, while a step of INT_MAX gives one.
  const Case cases[] = {
      {32, 34, 0, 3},                // a step below 1 probes as step 1
      {32, 34, -5, 3},               //
      {INT_MAX - 1, INT_MAX, 1, 2},  // the last width is INT_MAX itself
      {INT_MAX - 1, INT_MAX, INT_MAX, 1},
      {40, 32, 1, 0},  // an empty range probes nothing
  };
  for (const Case& c : cases) {
    OpenWithSizes({vcam::discrete_size(32, 32)});
    RunSettings s = ListSettings(1, 2);
    s.min_resolution_width = c.min_w;
    s.max_resolution_width = c.max_w;
    // A single height makes the number of probes per row the total for the run.
    s.min_resolution_height = s.max_resolution_height = 32;
    s.step = c.step;
    RunList(s);
    EXPECT_EQ(Count(Steps(), "VIDIOC_TRY_FMT"), c.probes_per_row) << c.min_w << ".." << c.max_w << " step " << c.step;
  }
}

TEST(FrameSizeProbing, EveryFormatIsProbed)
{
  OpenDevice();
  // Each format keeps a different width of the same grid, 32 for YUYV and 40 for GREY. The listing
  // is right only if the probes of the second format carry its own pixel format and start again at
  // the first width.
  vcam::model().formats = {vcam::make_format(V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {vcam::discrete_size(32, 32)}),
                           vcam::make_format(V4L2_PIX_FMT_GREY, "Greyscale", {vcam::discrete_size(40, 32)})};
  RunSettings s = ListSettings(1, 3);
  s.min_resolution_width = 32;
  s.max_resolution_width = 40;
  s.min_resolution_height = s.max_resolution_height = 32;
  s.step = 8;
  EXPECT_EQ(RunList(s), kSizesHead +
                            "               32x32\n"
                            "     Greyscale (format number : 1, type identifier : 1, FOURCC identifier : 1497715271, "
                            "FOURCC code : GREY, video capture type)\n"
                            "          Supported resolutions : \n"
                            "               40x32\n\n");
}

// Probing a multi-planar device: the probes go out in fmt.pix_mp, the answer
// is read from it, and the format the list began with is set back.
TEST(FrameSizeProbing, MultiplanarProbesUseThePlanarRecord)
{
  for (int method : {2, 3}) {
    SCOPED_TRACE(method == 2 ? "TRY_FMT" : "S_FMT");
    const v4l2_format initial = stagetest::MplaneFormat(V4L2_PIX_FMT_NV12M, 640, 480);
    stagetest::FreshMultiplanar(initial);
    vcam::model().formats = {
        vcam::make_format(V4L2_PIX_FMT_NV12M, "Y/CbCr 4:2:0 (N-C)", {vcam::stepwise_size(16, 1920, 16, 16, 1080, 2)})};
    // Has to be in place before the list runs, because this record is what gets set back at the
    // end.
    device.v_fmt = initial;  // as the current-format stage leaves it
    RunSettings s = ListSettings(1, method);
    s.buffertype = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    // The device rounds widths down to a multiple of 16 and heights to an even
    // number: 320x240 and 336x240 come back unchanged.
    s.min_resolution_width = 312;
    s.max_resolution_width = 336;
    s.min_resolution_height = 239;
    s.max_resolution_height = 241;
    s.field = 0;

    const stagetest::StageResult run = stagetest::Run([&] { enum_video_data_formats(s); });
    EXPECT_EQ(run.out,
              kTitle +
                  "     Y/CbCr 4:2:0 (N-C) (format number : 0, type identifier : 9, FOURCC identifier : 842091854, "
                  "FOURCC code : NM12, video capture multiplanar type)\n"
                  "          Supported resolutions : \n"
                  "               320x240\n"
                  "               336x240\n"
                  "\n");

    const unsigned long request = method == 2 ? VIDIOC_TRY_FMT : VIDIOC_S_FMT;
    std::vector<stagetest::SentRecord> probes = run.sent_with(request);
    // Widths 312 to 336 in steps of 1 are 25 values and heights 239 to 241 are 3, so 75 probes go
    // out. With method 3 the write-back uses the same request and makes it 76.
    ASSERT_EQ(probes.size(), (method == 2 ? 75u : 76u));
    if (method != 2) probes.pop_back();  // the write-back, below
    EXPECT_TRUE(
        stagetest::SameFormat(probes.front().as<v4l2_format>(),
                              vcam::format_request(V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE, 312, 239, V4L2_PIX_FMT_NV12M)));
    EXPECT_EQ(probes.back().as<v4l2_format>().fmt.pix_mp.width, 336u);
    EXPECT_EQ(probes.back().as<v4l2_format>().fmt.pix_mp.height, 241u);

    // The saved format goes back on the device whole, planes included.
    const auto sets = run.sent_with(VIDIOC_S_FMT);
    ASSERT_FALSE(sets.empty());
    EXPECT_TRUE(stagetest::SameFormat(sets.back().as<v4l2_format>(), initial));
    // Checks the camera's own state as well as the request. With method 3 the probes are real
    // VIDIOC_S_FMT calls that change the device, so this holds only if the write-back comes after
    // the last of them.
    EXPECT_TRUE(stagetest::SameFormat(vcam::model().format, initial));
  }
}

}  // namespace
