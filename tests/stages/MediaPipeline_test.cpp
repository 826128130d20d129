// The media pipeline stage on the virtual camera's media graph (a vimc-like
// sensor, debayer, scaler and capture node): what it reports, when it sets
// the node's format, and that it never touches a sub-device.
#include <gtest/gtest.h>
#include <linux/media.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

#include "StageHarness.h"
#include "stages/DataFormatReport.h"
#include "stages/FormatChoice.h"
#include "stages/MediaPipeline.h"

namespace {

// Compares the stage's printed text, the ioctls it sent and its mismatch message with exact
// expected values. A test resets the camera with Fresh, edits the graph or capabilities in
// vcam::model(), then lets stagetest::Run open the device, run the calls and close it. The format
// choice comes first, the report next and the format match last. Graph edits rely on the entity
// order 0 sensor, 1 debayer, 2 scaler, 3 capture node. The strings below are the report for the
// unedited graph, and the parameterized test swaps entry 3 when it changes the scaler.
const std::vector<std::string> kPipelineReport = {
    "Media device : /dev/media0, driver : vcam, model : vcam media pipeline, bus info : platform:vcam-media. ",
    "Media entity : Sensor A, function : camera sensor, sub-device : /dev/v4l-subdev0, pad 0 (source) : 640 x 480 "
    "SRGGB8_1X8, field : 1, color space : 8. ",
    "Media entity : Debayer A, function : pixel encoding converter, sub-device : /dev/v4l-subdev1, pad 0 (sink) : 640 "
    "x 480 SRGGB8_1X8, field : 1, color space : 8, pad 1 (source) : 640 x 480 RGB888_1X24, field : 1, color space : "
    "8. ",
    "Media entity : Scaler, function : scaler, sub-device : /dev/v4l-subdev2, pad 0 (sink) : 640 x 480 RGB888_1X24, "
    "field : 1, color space : 8, pad 1 (source) : 640 x 480 RGB888_1X24, field : 1, color space : 8. ",
    "Media entity : RGB/YUV Capture, function : V4L2 I/O, the video node in use. ",
    "Media link : 'Sensor A' pad 0 -> 'Debayer A' pad 0, enabled, immutable. ",
    "Media link : 'Debayer A' pad 1 -> 'Scaler' pad 0, enabled, immutable. ",
    "Media link : 'Scaler' pad 1 -> 'RGB/YUV Capture' pad 0, enabled, immutable. ",
};

// Every line gets its newline, the last one included, so further expected text can be appended
// directly.
std::string Lines(const std::vector<std::string>& lines)
{
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The format choice of the settings, then the pipeline stage.
stagetest::StageResult RunPipeline(const RunSettings& s)
{
  // Does not reset the camera, so the caller must call Fresh and make its model edits first. Run
  // adds the trace of these three calls to the result before it closes the device.
  return stagetest::Run([&] {
    choose_video_data_format(s);
    report_media_pipeline(s);
    match_media_pipeline_format(s);
  });
}

std::string AfterFormatChoice(const std::string& out)
{
  // Cuts at the first occurrence only. When the match stage sets a format it prints a second
  // "Video data format used" line, and that one has to stay in the remainder to be compared.
  // Without the marker the whole output is returned, so a failed format choice shows up in the
  // comparison.
  const size_t used = out.find("Video data format used");
  return used == std::string::npos ? out : out.substr(out.find('\n', used) + 1);
}

// One request against one scaler output. An empty after_report means the match stage prints
// nothing, and sets_format says whether it sends a VIDIOC_S_FMT of its own.
struct PipelineCase {
  const char* name;
  const char* fourcc;
  int width, height;
  uint32_t scaler_code;  // the scaler's source pad code
  std::string after_report;
  bool sets_format;
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of a dump
// of the struct's bytes.
void PrintTo(const PipelineCase& c, std::ostream* os)
{
  *os << c.name;
}

class PipelineFormat : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(PipelineFormat, TheNodeTakesWhatFeedsIt)
{
  const PipelineCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::media);
  // Has to follow Fresh, which resets the model, and precede the run that reads the graph. Entity
  // 2 pad 1 is the scaler's source, the pad that feeds the capture node.
  vcam::model().media.entities[2].pads[1].format.code = c.scaler_code;
  RunSettings s = testsupport::EveryStageOff();
  std::memcpy(s.szFourCC, c.fourcc, 4);
  s.width = c.width;
  s.height = c.height;
  const stagetest::StageResult run = RunPipeline(s);
  std::vector<std::string> report = kPipelineReport;
  // Only the scaler's source pad text changes for a code without a name: it is printed as hex,
  // while the other entities and the links read as before.
  if (c.scaler_code != MEDIA_BUS_FMT_RGB888_1X24) {
    report[3] =
        "Media entity : Scaler, function : scaler, sub-device : /dev/v4l-subdev2, pad 0 (sink) : 640 x 480 "
        "RGB888_1X24, field : 1, color space : 8, pad 1 (source) : 640 x 480 code 0x7777, field : 1, color space : "
        "8. ";
  }
  EXPECT_EQ(AfterFormatChoice(run.out), Lines(report) + c.after_report);
  // The format choice accounts for one VIDIOC_S_FMT in each case, so a second one can only come
  // from the match stage.
  EXPECT_EQ(run.sent_with(VIDIOC_S_FMT).size(), c.sets_format ? 2u : 1u);
  EXPECT_EQ(vcam::trace_text().find("SUBDEV_S_FMT"), std::string::npos) << "a sub-device was changed";
}

// The numbers follow from RGB3 at 640 x 480: 640 * 3 = 1920 bytes per line, 1920 * 480 = 921600
// bytes, and the characters R, G, B, 3 read as a little-endian word are 0x33424752 = 859981650.
const char* const kFormatUsed640 =
    "Video data format used : 1, video capture type, image width : 640, image height : 480, FOURCC identifier : "
    "859981650, FOURCC code : RGB3, bytes per line : 1920, image size : 921600 bytes, color space identifier : 8, "
    "color space : SRGB, field identifier : 1, field : progressive format. \n";

// The cases cover a different size, a different pixel format at the same size, full agreement, and
// a bus code that maps to no pixel format. The last one differs in size too, yet must leave the
// node alone.
INSTANTIATE_TEST_SUITE_P(
    Media, PipelineFormat,
    ::testing::Values(
        // The defaults: YUYV is not offered, the node keeps RGB3 at 320x240.
        PipelineCase{"default_request", "YUYV", 320, 240, MEDIA_BUS_FMT_RGB888_1X24,
                     std::string("The video data format (320 x 240 RGB3) is not what 'Scaler' pad 1 gives (640 x 480 "
                                 "RGB888_1X24) : the format is set to 640 x 480 RGB3. \n") +
                         kFormatUsed640,
                     true},
        PipelineCase{"other_pixel_format_same_size", "BGR3", 640, 480, MEDIA_BUS_FMT_RGB888_1X24,
                     std::string("The video data format (640 x 480 BGR3) is not what 'Scaler' pad 1 gives (640 x 480 "
                                 "RGB888_1X24) : the format is set to 640 x 480 RGB3. \n") +
                         kFormatUsed640,
                     true},
        PipelineCase{"already_matching", "RGB3", 640, 480, MEDIA_BUS_FMT_RGB888_1X24, "", false},
        PipelineCase{"unknown_bus_code", "RGB3", 320, 240, 0x7777,
                     "The video data format (320 x 240 RGB3) is not what 'Scaler' pad 1 gives (640 x 480 code 0x7777) "
                     ": its bus code has no pixel format here, the format is left as it is. \n",
                     false}),
    [](const ::testing::TestParamInfo<PipelineCase>& info) { return std::string(info.param.name); });

// The match stage is left out of these runs, because it would set the node's format and remove the
// disagreement that the last part looks for.
TEST(MediaPipeline, TheFirstDisagreeingLinkIsNamed)
{
  stagetest::Fresh(vcam::Profile::media);
  RunSettings s = testsupport::EveryStageOff();
  std::memcpy(s.szFourCC, "RGB3", 4);
  s.width = 640;
  s.height = 480;
  char text[256] = {};
  stagetest::Run([&] {
    choose_video_data_format(s);
    report_media_pipeline(s);
  });
  EXPECT_FALSE(describe_media_mismatch(text, sizeof text)) << text;

  // The scaler's sink left at another size by hand: the first link from the
  // source that disagrees is the debayer's.
  stagetest::Fresh(vcam::Profile::media);
  // The request is still 640 x 480 RGB3, so the node agrees with the scaler's source and the link
  // into the scaler's sink is the only one that differs.
  vcam::model().media.entities[2].pads[0].format.width = 320;
  vcam::model().media.entities[2].pads[0].format.height = 240;
  stagetest::Run([&] {
    choose_video_data_format(s);
    report_media_pipeline(s);
  });
  ASSERT_TRUE(describe_media_mismatch(text, sizeof text));
  EXPECT_STREQ(text, "'Debayer A' pad 1 gives 640 x 480 RGB888_1X24, 'Scaler' pad 0 asks for 320 x 240 RGB888_1X24");

  // The node alone disagrees.
  stagetest::Fresh(vcam::Profile::media);
  // The second Fresh undid the edit of the scaler's sink, so this smaller request is now the only
  // difference.
  s.width = 320;
  s.height = 240;
  stagetest::Run([&] {
    choose_video_data_format(s);
    report_media_pipeline(s);
  });
  // An assertion that ends the test, since the buffer still holds the previous message and
  // comparing it after a false return would mean nothing.
  ASSERT_TRUE(describe_media_mismatch(text, sizeof text));
  EXPECT_STREQ(text, "'Scaler' pad 1 gives 640 x 480 RGB888_1X24, 'RGB/YUV Capture' asks for 320 x 240 RGB3");
}

// The node fed by the sensor alone (vimc's raw capture) while the sensor also
// feeds the debayer through an enabled link: the report shows the node's own
// pipeline, but the stream start validates the branch too, so a disagreement
// there is the one named.
TEST(MediaPipeline, ABranchOfThePipelineIsValidatedAndNamedToo)
{
  stagetest::Fresh(vcam::Profile::media);
  vcam::MediaGraph& g = vcam::model().media;
  g.entities[0].pads[0].format.code = MEDIA_BUS_FMT_RGB888_1X24;  // the debayer asks for Bayer
  // Entity 0 pad 0 feeds both entity 3 and entity 1. Neither link carries the immutable flag, so
  // the expected link line ends after "enabled".
  g.links = {{0, 0, 3, 0, MEDIA_LNK_FL_ENABLED}, {0, 0, 1, 0, MEDIA_LNK_FL_ENABLED}};
  RunSettings s = testsupport::EveryStageOff();
  std::memcpy(s.szFourCC, "RGB3", 4);
  const stagetest::StageResult run = RunPipeline(s);
  EXPECT_EQ(AfterFormatChoice(run.out),
            Lines({"Media device : /dev/media0, driver : vcam, model : vcam media pipeline, bus info : "
                   "platform:vcam-media. ",
                   "Media entity : Sensor A, function : camera sensor, sub-device : /dev/v4l-subdev0, pad 0 (source) "
                   ": 640 x 480 RGB888_1X24, field : 1, color space : 8. ",
                   "Media entity : RGB/YUV Capture, function : V4L2 I/O, the video node in use. ",
                   "Media link : 'Sensor A' pad 0 -> 'RGB/YUV Capture' pad 0, enabled. "}) +
                "The video data format (320 x 240 RGB3) is not what 'Sensor A' pad 0 gives (640 x 480 RGB888_1X24) : "
                "the format is set to 640 x 480 RGB3. \n" +
                kFormatUsed640);
  char text[256] = {};
  // The match stage has already set the node to 640 x 480 RGB3, so its own link agrees and only
  // the debayer branch, equal in size but not in code, is left to name.
  ASSERT_TRUE(describe_media_mismatch(text, sizeof text));
  EXPECT_STREQ(text, "'Sensor A' pad 0 gives 640 x 480 RGB888_1X24, 'Debayer A' pad 0 asks for 640 x 480 SRGGB8_1X8");
}

// A node of no media device: nothing printed, nothing sent to the node; one
// that says it is driven by a media controller gets one line.
TEST(MediaPipeline, ANodeOfNoMediaDevice)
{
  for (const bool io_mc : {false, true}) {
    SCOPED_TRACE(io_mc ? "with V4L2_CAP_IO_MC" : "a webcam");
    stagetest::Fresh(vcam::Profile::webcam);
    if (io_mc) vcam::model().cap.device_caps |= V4L2_CAP_IO_MC;
    const RunSettings s = testsupport::EveryStageOff();
    const stagetest::StageResult run = stagetest::Run([&] {
      // The capability record is filled by hand because the stage that would query it is not run
      // here.
      std::memset(&device.v_cap, 0, sizeof device.v_cap);
      ioctl(device.fd, VIDIOC_QUERYCAP, &device.v_cap);
      // Drops the query above from the trace, from which run.calls is built, so an empty list
      // proves the two pipeline calls sent nothing. run.sent would still hold the query, as the
      // hook records it separately.
      vcam::clear_trace();
      report_media_pipeline(s);
      match_media_pipeline_format(s);
    });
    EXPECT_TRUE(run.calls.empty());
    EXPECT_EQ(run.out, io_mc ? "The device is controlled through a media controller, but no media device names its "
                               "node. \n"
                             : "");
  }
}

// vivid's node alone in its media device: no pipeline to set up, nothing
// printed, nothing sent to the node.
TEST(MediaPipeline, ANodeAloneInItsMediaDeviceStaysSilent)
{
  stagetest::Fresh(vcam::Profile::media);
  vcam::MediaGraph& g = vcam::model().media;
  // Keeps the capture node alone. The links must go as well, since they refer to entities by
  // index.
  g.entities = {g.entities[3]};
  g.links.clear();
  // The flag is cleared in both capability words. The test above shows that it draws a line of
  // output when no media device is found, and this run must stay silent.
  vcam::model().cap.device_caps &= ~uint32_t{V4L2_CAP_IO_MC};
  vcam::model().cap.capabilities &= ~uint32_t{V4L2_CAP_IO_MC};
  const RunSettings s = testsupport::EveryStageOff();
  const stagetest::StageResult run = stagetest::Run([&] {
    std::memset(&device.v_cap, 0, sizeof device.v_cap);
    ioctl(device.fd, VIDIOC_QUERYCAP, &device.v_cap);
    report_media_pipeline(s);
    match_media_pipeline_format(s);
  });
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.sent.size(), 1u) << "only the capability query reached the node";
  // A media device does hold the node here, but one without a pipeline is reported as not found.
  EXPECT_EQ(device.media.found, 0);
}

// An unknown code gives 0 as its pixel format and a null name. These are the two results behind
// the "unknown_bus_code" case, where the format is left alone and the code is printed as hex.
TEST(MediaPipeline, BusCodeTable)
{
  EXPECT_EQ(pixel_format_of_bus_code(MEDIA_BUS_FMT_RGB888_1X24), uint32_t{V4L2_PIX_FMT_RGB24});
  EXPECT_EQ(pixel_format_of_bus_code(MEDIA_BUS_FMT_UYVY8_1X16), uint32_t{V4L2_PIX_FMT_UYVY});
  EXPECT_EQ(pixel_format_of_bus_code(MEDIA_BUS_FMT_SGRBG10_1X10), uint32_t{V4L2_PIX_FMT_SGRBG10});
  EXPECT_EQ(pixel_format_of_bus_code(0x7777), 0u);
  EXPECT_STREQ(bus_code_name(MEDIA_BUS_FMT_YUYV8_2X8), "YUYV8_2X8");
  EXPECT_EQ(bus_code_name(0x7777), nullptr);
}

}  // namespace
