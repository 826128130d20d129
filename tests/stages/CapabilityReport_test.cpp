// The capability report line, against the virtual camera.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "StageHarness.h"
#include "stages/CapabilityReport.h"
#include "stages/DataFormatReport.h"

namespace {

// The part of the line before the capability number, spelled with the values SetIdentity stores.
// The two have to be changed together.
constexpr const char* kLead =
    "Video device name : Card, bus info : usb-1, driver name : drv, driver version : 393728, capabilities identifier "
    ": ";

// Clears the whole structure, capabilities included, so a test has to set its capability bits
// after this call and not before.
void SetIdentity(v4l2_capability& cap)
{
  // The copies below bring letters without a terminator, for example 4 bytes for "Card". The zeros
  // written here are what ends each string.
  std::memset(&cap, 0, sizeof cap);
  std::memcpy(cap.card, "Card", 4);
  std::memcpy(cap.bus_info, "usb-1", 5);
  std::memcpy(cap.driver, "drv", 3);
  // The version packs its three parts into one number: 6 * 65536 + 2 * 256 + 0 = 393728. The
  // report prints that number as it is, in decimal.
  cap.version = 393728;  // 6.2.0
}

struct ReportRun {
  std::string out;
  // What report_capabilities returned; false when the query failed.
  bool ok;
  std::vector<std::string> calls;  // the requests and pauses of the report alone
};

// Calls the report directly, so it runs even with the default settings, in which every stage is
// off. The return value comes out through a captured reference, because the harness result carries
// just the output and the calls.
ReportRun RunReport(const RunSettings& s = testsupport::EveryStageOff())
{
  bool ok = false;
  const stagetest::StageResult result = stagetest::Run([&] { ok = report_capabilities(s); });
  return {result.out, ok, result.calls};
}

struct CapabilityCase {
  // Becomes part of the test's name, for which GoogleTest accepts letters, digits and underscores,
  // and which must be unique within its suite.
  std::string name;
  uint32_t capabilities;
  // What stands between the capability number and the closing ". ", each piece with its leading
  // comma; empty when no set bit has a text.
  std::string fragments;
};

// One row per capability bit the line names, that bit alone, and the bits
// beside them that it does not name (a memory-to-memory device, 0x8000, is no
// "RDS encoder").
std::vector<CapabilityCase> SingleBitCases()
{
  // Each text starts with a comma and a space because the report appends it straight after the
  // number or after the text before it. Bit 0x2 alone gives "2, is a video output device. ".
  const std::pair<uint32_t, const char*> named[] = {
      {0x1, ", is a video capture device"},
      {0x2, ", is a video output device"},
      {0x4, ", can do video overlay"},
      {0x10, ", is a raw VBI capture device (Teletext and Closed Caption data)"},
      {0x20, ", is a raw VBI output device"},
      {0x40, ", is a sliced VBI capture device"},
      {0x80, ", is a sliced VBI output device"},
      {0x100, ", supports RDS data capture"},
      {0x200, ", can do video output overlay (OSD)"},
      {0x400, ", can do hardware frequency seek"},
      {0x800, ", is an RDS encoder"},
      {0x10000, ", has a tuner"},
      {0x20000, ", has audio support"},
      {0x40000, ", is a radio device"},
      {0x80000, ", has a modulator"},
      {0x1000000, ", supports the read() and/or write() I/O methods"},
      {0x2000000, ", supports the asynchronous I/O methods"},
      {0x4000000, ", supports the streaming I/O methods"},
  };
  std::vector<CapabilityCase> cases;
  for (const auto& [bit, text] : named) {
    char name[32];
    // Hexadecimal keeps the bit recognisable in the test's name, for example bit_0x10. The longest
    // name built in this function, unnamed_bit_0x10000000, takes 23 bytes with its terminator and
    // fits the 32.
    std::snprintf(name, sizeof name, "bit_0x%x", bit);
    cases.push_back({name, bit, text});
  }
  // These bits must still count in the printed number but add no words: 0x8000 alone gives "32768.
  // ".
  for (const uint32_t bit : {0x8U, 0x1000U, 0x2000U, 0x4000U, 0x8000U, 0x100000U, 0x200000U, 0x10000000U}) {
    char name[32];
    std::snprintf(name, sizeof name, "unnamed_bit_0x%x", bit);
    cases.push_back({name, bit, ""});
  }
  return cases;
}

class CapabilityLine : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(CapabilityLine, PrintsTheFragmentsOfSetBitsInTableOrder)
{
  const CapabilityCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::webcam);
  SetIdentity(vcam::model().cap);
  // Set after SetIdentity, which zeroes both fields. They get the same bits, so the row does not
  // depend on which of the two the report goes by; every_bit is the one row that also sets
  // V4L2_CAP_DEVICE_CAPS.
  vcam::model().cap.capabilities = c.capabilities;
  vcam::model().cap.device_caps = c.capabilities;

  const ReportRun run = RunReport();
  ASSERT_TRUE(run.ok);
  // The line alone: a node without video capture has a notice after it.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
            std::string(kLead) + std::to_string(c.capabilities) + c.fragments + ". \n");
  // The sequence is the same for any capability word: one query, then one pause. The texts and a
  // notice after the line cost no further request.
  EXPECT_EQ(run.calls, (std::vector<std::string>{"VIDIOC_QUERYCAP -> 0", "pause"}));
}

INSTANTIATE_TEST_SUITE_P(Bits, CapabilityLine, ::testing::ValuesIn(SingleBitCases()),
                         [](const ::testing::TestParamInfo<CapabilityCase>& info) { return info.param.name; });

// Combinations, to show that texts follow each other in table order. The webcam row prints
// 83886081, the sum of its three bits. The every_bit row prints 4294967295, which also proves that
// the number is treated as unsigned.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, CapabilityLine,
    ::testing::Values(
        CapabilityCase{"none", 0, ""},
        CapabilityCase{"webcam", 0x1 | 0x1000000 | 0x4000000,
                       ", is a video capture device, supports the read() and/or write() I/O methods, supports the "
                       "streaming I/O methods"},
        CapabilityCase{"unlisted_bits_only", 0x8 | 0x2000, ""},
        CapabilityCase{"every_bit", 0xFFFFFFFF,
                       ", is a video capture device, is a video output device, can do video overlay, is a raw VBI "
                       "capture device (Teletext and Closed Caption data), is a raw VBI output device, is a sliced VBI "
                       "capture device, is a sliced VBI output device, supports RDS data capture, can do video output "
                       "overlay (OSD), can do hardware frequency seek, is an RDS encoder, has a tuner, has audio "
                       "support, is a radio device, has a modulator, supports the read() and/or write() I/O methods, "
                       "supports the asynchronous I/O methods, supports the streaming I/O methods"}),
    [](const ::testing::TestParamInfo<CapabilityCase>& info) { return info.param.name; });

TEST(CapabilityText, FieldsStopAtTheirTerminatorAndNeverRunPastTheirField)
{
  stagetest::Fresh(vcam::Profile::webcam);
  // A reference into the camera's model, so the edits below are what the next capability query
  // answers.
  v4l2_capability& cap = vcam::model().cap;
  std::memset(&cap, 0, sizeof cap);
  // In v4l2_capability the card field follows the driver field directly. Reading past these 16
  // bytes would therefore add "Cam" to the printed driver name.
  std::memset(cap.driver, 'd', sizeof cap.driver);  // 16 bytes, no terminator
  // The 10 bytes are "Cam", the zero byte and "hidden". The rest of the field is already zero from
  // the memset, so the text must end at the first zero byte.
  std::memcpy(cap.card, "Cam\0hidden", 10);         // text after the terminator stays unseen
  // Full as well, with 32 characters and no terminator. The version number comes next in the
  // structure and is not zero, so running past the field would show up in the output.
  std::memset(cap.bus_info, 'b', sizeof cap.bus_info);
  cap.version = 1;
  cap.capabilities = 0x1;

  const ReportRun run = RunReport();
  EXPECT_EQ(run.out, "Video device name : Cam, bus info : " + std::string(32, 'b') +
                         ", driver name : " + std::string(16, 'd') +
                         ", driver version : 1, capabilities identifier : 1, is a video capture device. \n");
}

TEST(CapabilityText, AFailedQueryPrintsTheErrorAloneAndTakesNoPause)
{
  stagetest::Fresh(vcam::Profile::webcam);
  // Refuses the query with EIO. The report then prints the error, returns false and leaves out the
  // pause that follows a successful query.
  vcam::fail_request(VIDIOC_QUERYCAP, EIO);

  const ReportRun run = RunReport();
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.out, "ioctl() VIDIOC_QUERYCAP error : Input/output error. \n");
  EXPECT_EQ(run.calls, (std::vector<std::string>{"VIDIOC_QUERYCAP -> -1 EIO"}));
}

// ---- the buffer type a multi-planar device gets ----------------------------

constexpr const char* kMultiplanarNotice =
    "The device offers only multi-planar video capture : the video capture multiplanar type is used. \n";
// The wording for a node whose bits name no known kind. It fits the rows of BufferTypeChoice
// because the one row without capture, no_capture, has no bits at all.
constexpr const char* kNoCaptureNotice =
    "The device is a node that offers no video capture, not a video capture node : no frames are captured. \n";
constexpr uint32_t kSingle = V4L2_CAP_VIDEO_CAPTURE;
constexpr uint32_t kMulti = V4L2_CAP_VIDEO_CAPTURE_MPLANE;
// The flag in capabilities that says device_caps is filled in. Without it the driver's
// capabilities stand for the node.
constexpr uint32_t kOwnCaps = V4L2_CAP_DEVICE_CAPS;

struct TypeChoiceCase {
  const char* name;
  uint32_t capabilities;
  uint32_t device_caps;
  // In V4L2 numbering 1 is single-planar video capture, 2 is video output and 9 is multi-planar
  // video capture.
  int buffertype;  // the settings'
  bool chosen;     // multi-planar chosen, with the notice
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const TypeChoiceCase& c, std::ostream* os)
{
  *os << c.name;
}

class BufferTypeChoice : public ::testing::TestWithParam<TypeChoiceCase> {};

// The type is replaced when three things hold together: the node's effective capabilities have
// multi-planar capture, they lack single-planar capture, and the settings ask for type 1.
TEST_P(BufferTypeChoice, OnlyADeviceWithoutSingleplanarCaptureGetsTheMultiplanarType)
{
  const TypeChoiceCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::webcam);
  SetIdentity(vcam::model().cap);
  vcam::model().cap.capabilities = c.capabilities;
  vcam::model().cap.device_caps = c.device_caps;
  RunSettings s = testsupport::EveryStageOff();
  s.bEnumCapabilities = 1;
  s.buffertype = c.buffertype;

  const ReportRun run = RunReport(s);
  // The line is worded from capabilities, never from device_caps. In own_caps_both_kinds the
  // single-planar bit is in device_caps alone, so the line does not call the node a video capture
  // device. The multi-planar bit has no text of its own.
  const std::string line = std::string(kLead) + std::to_string(c.capabilities) +
                           (c.capabilities & kSingle ? ", is a video capture device" : "") + ". \n";
  // The effective word is device_caps when the flag is set and capabilities otherwise. In
  // own_caps_not_flagged device_caps holds the multi-planar bit, but without the flag it is
  // ignored and the single-planar bit counts.
  const bool captures = ((c.capabilities & kOwnCaps) ? c.device_caps : c.capabilities) & (kSingle | kMulti);
  EXPECT_EQ(run.out, line + (c.chosen ? kMultiplanarNotice : "") + (captures ? "" : kNoCaptureNotice));
  // Zero means that no choice was made and the settings' type stands. In settings_multiplanar the
  // type is 9 already, so this stays zero and no notice is printed.
  EXPECT_EQ(device.chosen_buffertype, c.chosen ? uint32_t{V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE} : 0u);
  // BufferType joins the two sources: the chosen type if there is one, otherwise the settings'
  // type, such as 2 in settings_output.
  EXPECT_EQ(BufferType(s), c.chosen ? uint32_t{V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE} : uint32_t(c.buffertype));
  EXPECT_EQ(run.calls, (std::vector<std::string>{"VIDIOC_QUERYCAP -> 0", "pause"}));
}

// The rows with the flag give capabilities and device_caps different bits on purpose. In
// own_caps_multiplanar_only the driver as a whole has both kinds, yet the multi-planar type is
// chosen because the node itself has no other.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, BufferTypeChoice,
    ::testing::Values(TypeChoiceCase{"multiplanar_only", kMulti, 0, 1, true},
                      TypeChoiceCase{"both_kinds", kSingle | kMulti, 0, 1, false},
                      TypeChoiceCase{"singleplanar_only", kSingle, 0, 1, false},
                      TypeChoiceCase{"no_capture", 0, 0, 1, false},
                      // The device's own capabilities count once the driver says it has them...
                      TypeChoiceCase{"own_caps_multiplanar_only", kOwnCaps | kSingle | kMulti, kMulti, 1, true},
                      TypeChoiceCase{"own_caps_both_kinds", kOwnCaps | kMulti, kSingle | kMulti, 1, false},
                      // ...and not before.
                      TypeChoiceCase{"own_caps_not_flagged", kSingle, kMulti, 1, false},
                      // Settings that name a type of their own keep it.
                      TypeChoiceCase{"settings_multiplanar", kMulti, 0, 9, false},
                      TypeChoiceCase{"settings_output", kMulti, 0, 2, false}),
    [](const ::testing::TestParamInfo<TypeChoiceCase>& info) { return std::string(info.param.name); });

// The choice is made by the capability report alone: with the report off the
// next stages ask for the settings' type, which the device refuses.
TEST(BufferTypeChoice, TheCurrentFormatUsesTheTypeTheReportChose)
{
  for (const bool report : {true, false}) {
    SCOPED_TRACE(report ? "report on" : "report off");
    // Set up anew in each pass, because the type chosen with the report on must not carry over
    // into the pass with it off.
    stagetest::FreshMultiplanar(stagetest::MplaneFormat(V4L2_PIX_FMT_NV12M, 320, 240));
    RunSettings s = testsupport::EveryStageOff();
    s.bEnumCapabilities = report ? 1 : 0;
    s.bEnableShowCurrentVideoDataFormat = 1;

    const stagetest::StageResult run = stagetest::Run([&] {
      if (s.bEnumCapabilities) report_capabilities(s);
      show_current_video_data_format(s);
    });
    const auto gets = run.sent_with(VIDIOC_G_FMT);
    ASSERT_EQ(gets.size(), 1u);
    if (report) {
      EXPECT_EQ(gets[0].as<v4l2_format>().type, uint32_t{V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE});
      EXPECT_NE(run.out.find(kMultiplanarNotice), std::string::npos) << run.out;
      // NV12M keeps brightness and colour in two planes: 320 * 240 = 76800 bytes, then half of
      // that, 38400, together 115200. The identifier 842091854 is 0x32314D4E, the letters NM12
      // with the first one in the lowest byte.
      EXPECT_NE(run.out.find("Video device current data format type identifier : 9, video capture multiplanar type, "
                             "image width : 320, image height : 240, FOURCC identifier : 842091854, FOURCC code : "
                             "NM12, bytes per line : 320, image size : 115200 bytes, color space identifier : 8, "
                             "color space : SRGB, field identifier : 1, field : progressive format, planes : 2, plane "
                             "0 : 320 bytes per line, 76800 bytes, plane 1 : 320 bytes per line, 38400 bytes. \n"),
                std::string::npos)
          << run.out;
    } else {
      // Nothing has replaced the settings' type, so the request carries single-planar capture. The
      // camera answers EINVAL and the stage prints a warning without any format.
      EXPECT_EQ(gets[0].as<v4l2_format>().type, uint32_t{V4L2_BUF_TYPE_VIDEO_CAPTURE});
      EXPECT_EQ(run.out, "ioctl() VIDIOC_G_FMT warning : Invalid argument. \n");
    }
  }
}

// ---- nodes that offer no video capture -------------------------------------

struct NodeKindCase {
  const char* name;
  // The node's own capabilities, which the test also merges into those of the whole driver.
  uint32_t device_caps;
  const char* device;  // the settings' node
  // Everything printed after the capability line. The multi-planar row has a text here too,
  // although its node does capture.
  const char* notice;  // "" for a capture node
};

void PrintTo(const NodeKindCase& c, std::ostream* os)
{
  *os << c.name;
}

class NodeKind : public ::testing::TestWithParam<NodeKindCase> {};

TEST_P(NodeKind, ANodeWithoutVideoCaptureGetsOneNoticeNamingWhatItIs)
{
  const NodeKindCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::webcam);
  SetIdentity(vcam::model().cap);
  // Set after SetIdentity, which clears the field. The driver's word filled in next always
  // includes both kinds of video capture, so a report that went by it would print no "not a video
  // capture node" notice in any row.
  vcam::model().cap.device_caps = c.device_caps;
  // The driver's capabilities cover every node: the node's own ones decide.
  vcam::model().cap.capabilities = kOwnCaps | kSingle | kMulti | c.device_caps;
  RunSettings s = testsupport::EveryStageOff();
  // The metadata notice derives a neighbour from this path by lowering its number: /dev/video13
  // gives /dev/video12. Number 0 has nothing before it, so for /dev/video0 the notice ends without
  // a path.
  std::snprintf(s.szDevice, sizeof s.szDevice, "%s", c.device);

  const ReportRun run = RunReport(s);
  ASSERT_TRUE(run.ok);
  const std::string notice = run.out.substr(run.out.find('\n') + 1);
  EXPECT_EQ(notice, c.notice);
  // The expected flag is read off the notice. The refusals begin with "The device is ", while the
  // multi-planar notice begins with "The device offers" and must leave the flag at 0.
  EXPECT_EQ(device.not_capture_node, notice.rfind("The device is ", 0) == 0 ? 1 : 0);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"VIDIOC_QUERYCAP -> 0", "pause"}));
}

// Joins neighbouring string literals at compile time, so kind has to be a literal. The text ends
// with a space and no newline, and each row adds either the newline or the hint about the node
// before it.
#define VIDPROBE_NOT_CAPTURE(kind) "The device is " kind ", not a video capture node : no frames are captured. "

// Some rows carry bits of several kinds and so fix which kind wins. The sdr row has a tuner, as
// the radio row does, but is named an SDR receiver. The touch row has single-planar video capture
// and still counts as a node without capture.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, NodeKind,
    ::testing::Values(
        NodeKindCase{"video_capture", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, "/dev/video0", ""},
        NodeKindCase{"multiplanar_capture", V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_STREAMING, "/dev/video0",
                     "The device offers only multi-planar video capture : the video capture multiplanar type is "
                     "used. \n"},
        NodeKindCase{
            "uvc_metadata", V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING, "/dev/video1",
            VIDPROBE_NOT_CAPTURE(
                "a metadata capture node") "The camera's video node is usually the one before it, /dev/video0. \n"},
        NodeKindCase{
            "metadata_numbered_twelve", V4L2_CAP_META_CAPTURE, "/dev/video13",
            VIDPROBE_NOT_CAPTURE(
                "a metadata capture node") "The camera's video node is usually the one before it, /dev/video12. \n"},
        NodeKindCase{
            "metadata_without_a_node_before", V4L2_CAP_META_CAPTURE, "/dev/video0",
            VIDPROBE_NOT_CAPTURE("a metadata capture node") "The camera's video node is usually the one before it. \n"},
        NodeKindCase{"vbi", V4L2_CAP_VBI_CAPTURE | V4L2_CAP_SLICED_VBI_CAPTURE | V4L2_CAP_READWRITE, "/dev/vbi0",
                     VIDPROBE_NOT_CAPTURE("a VBI capture node") "\n"},
        NodeKindCase{"radio", V4L2_CAP_RADIO | V4L2_CAP_TUNER | V4L2_CAP_RDS_CAPTURE, "/dev/radio0",
                     VIDPROBE_NOT_CAPTURE("a radio receiver node") "\n"},
        NodeKindCase{"radio_transmitter", V4L2_CAP_MODULATOR | V4L2_CAP_RDS_OUTPUT, "/dev/radio1",
                     VIDPROBE_NOT_CAPTURE("a radio transmitter node") "\n"},
        NodeKindCase{"sdr", V4L2_CAP_SDR_CAPTURE | V4L2_CAP_TUNER | V4L2_CAP_READWRITE, "/dev/swradio0",
                     VIDPROBE_NOT_CAPTURE("a software defined radio (SDR) receiver node") "\n"},
        // A touch sensor delivers its readings as video frames, but no picture.
        NodeKindCase{"touch", V4L2_CAP_TOUCH | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, "/dev/v4l-touch0",
                     VIDPROBE_NOT_CAPTURE("a touch sensor node") "\n"},
        NodeKindCase{"video_output", V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING, "/dev/video2",
                     VIDPROBE_NOT_CAPTURE("a video output node") "\n"},
        NodeKindCase{"codec", V4L2_CAP_VIDEO_M2M_MPLANE | V4L2_CAP_STREAMING, "/dev/video3",
                     VIDPROBE_NOT_CAPTURE("a memory-to-memory (codec or converter) node") "\n"},
        NodeKindCase{"nothing_known", V4L2_CAP_STREAMING, "/dev/video4",
                     VIDPROBE_NOT_CAPTURE("a node that offers no video capture") "\n"}),
    [](const ::testing::TestParamInfo<NodeKindCase>& info) { return std::string(info.param.name); });

#undef VIDPROBE_NOT_CAPTURE

}  // namespace
