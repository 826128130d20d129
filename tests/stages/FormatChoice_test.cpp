// The format choice: set from the settings, read back, verified and reported.
#include <gtest/gtest.h>

#include <string>

#include "StageHarness.h"
#include "stages/FormatChoice.h"

namespace {

using stagetest::OpenDevice;
using stagetest::Steps;

// Exercises choose_video_data_format, which reads the current format, changes the requested
// members, sets the result, reads it back and reports what the driver settled on. The
// single-planar tests build a camera with OpenCamera and run the stage through Choose, which keeps
// the records sent; the multi-planar ones go through stagetest::Run after FreshMultiplanar. This
// notice is what the stage prints ahead of its report when the answer differs from the request.
// Many tests only check how the text begins, so the order of warning, notice and report matters.
constexpr const char* kNotice = "An unsupported video data format setting was specified. \n";

// A device offering YUYV and MJPG at 640x480 and 320x240, currently at
// 640x480 YUYV with the given field order. It computes the line length from
// the width alone, so the 1280 bytes the request inherits from the current
// format do not come back for 320 pixels.
void OpenCamera(uint32_t field = V4L2_FIELD_NONE)
{
  OpenDevice();
  const std::vector<vcam::FrameSize> sizes = {vcam::discrete_size(640, 480), vcam::discrete_size(320, 240)};
  // YUYV has to stay first: the camera replaces an unknown code with the first format listed, and
  // the "unknown format" case expects YUYV.
  vcam::model().formats = {vcam::make_format(V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", sizes),
                           vcam::make_format(V4L2_PIX_FMT_MJPEG, "Motion-JPEG", sizes, V4L2_FMT_FLAG_COMPRESSED)};
  // The field order the driver answers with, whatever was asked for. The current format below gets
  // the same value.
  vcam::model().adjust.field = field;
  vcam::model().adjust.honour_bytesperline = false;
  v4l2_format& current = vcam::model().format;
  current = {};
  current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The members are given by position, following v4l2_pix_format. 640 pixels at 2 bytes give a
  // line of 1280, and 1280 x 480 lines give 614400.
  current.fmt.pix = {640, 480, V4L2_PIX_FMT_YUYV, field, 1280, 614400, V4L2_COLORSPACE_SRGB, 0, 0, {0}, 0, 0};
}

// What one run of the stage left behind: its text, the names of its steps without their results,
// and the formats it tried to set.
struct ChoiceRun {
  std::string text;
  std::vector<std::string> steps;
  std::vector<v4l2_format> sets;  // the S_FMT records as sent
};

// Runs the stage on the device opened before it, with a hook that records but does not answer. The
// trace is cleared first so that the steps belong to this run alone.
ChoiceRun Choose(const RunSettings& s)
{
  ChoiceRun run;
  vcam::clear_trace();
  vcam::set_ioctl_hook([&](unsigned long request, void* arg) -> std::optional<int> {
    // The copy is made before the camera answers, because the driver writes its own choice into
    // the same record.
    if (request == VIDIOC_S_FMT) run.sets.push_back(*static_cast<v4l2_format*>(arg));
    return std::nullopt;
  });
  testsupport::StdoutCapture out;
  choose_video_data_format(s);
  run.text = out.finish();
  // The hook refers to the local run, so it has to go before this function returns.
  vcam::set_ioctl_hook({});
  run.steps = Steps();
  return run;
}

// Settings with just the format choice switched on. A field of 0 asks for no particular order, so
// the stage keeps the current one and does not treat the answer as a mismatch.
RunSettings Request(int width, int height, const char* fourcc = "YUYV", int field = 0)
{
  RunSettings s = testsupport::EveryStageOff();
  s.bEnableVideoDataFormatChoice = 1;
  s.width = width;
  s.height = height;
  // Copies four characters and the terminating zero, so fourcc must be exactly four characters
  // long.
  std::memcpy(s.szFourCC, fourcc, 5);
  s.field = field;
  return s;
}

TEST(FormatChoice, AcceptedRequestIsReportedWithoutNotice)
{
  OpenCamera();
  const ChoiceRun run = Choose(Request(320, 240));
  // The expected sizes are the driver's, computed for 320 pixels: 320 x 2 = 640 bytes per line and
  // 640 x 240 = 153600 bytes. The identifier is the code read as a little-endian number,
  // 0x56595559 for YUYV.
  EXPECT_EQ(run.text,
            "Video data format used : 1, video capture type, image width : 320, image height : 240, FOURCC identifier "
            ": 1448695129, FOURCC code : YUYV, bytes per line : 640, image size : 153600 bytes, color space "
            "identifier : 8, color space : SRGB, field identifier : 1, field : progressive format. \n");
  // The read before the set has no pause after it; the set and the read-back each have one.
  EXPECT_EQ(run.steps, (std::vector<std::string>{"VIDIOC_G_FMT", "VIDIOC_S_FMT", "pause", "VIDIOC_G_FMT", "pause"}));
  EXPECT_EQ(device.v_fmt.fmt.pix.width, 320u);
  EXPECT_EQ(device.v_fmt.fmt.pix.sizeimage, 153600u);
}

TEST(FormatChoice, RequestStartsFromTheCurrentFormat)
{
  // With field 0 the field order and every member the stage does not set go
  // out as the first read answered them.
  OpenCamera(V4L2_FIELD_INTERLACED);
  // A recognizable value in a member the stage does not set, to show that it is passed on.
  vcam::model().format.fmt.pix.priv = 0x1234;
  ChoiceRun run = Choose(Request(320, 240));
  ASSERT_EQ(run.sets.size(), 1u);
  // 1280 and 614400 still describe 640x480: the stage replaces width, height and code and leaves
  // it to the driver to work out the sizes again.
  v4l2_pix_format expected = {
      320, 240, V4L2_PIX_FMT_YUYV, V4L2_FIELD_INTERLACED, 1280, 614400, V4L2_COLORSPACE_SRGB, 0x1234, 0, {0}, 0, 0};
  EXPECT_EQ(std::memcmp(&run.sets[0].fmt.pix, &expected, sizeof expected), 0);

  // A failed first read: warning, and the request starts from zero.
  OpenCamera(V4L2_FIELD_INTERLACED);
  // The last argument picks which matching request fails: 1 is the read before the set, while 2,
  // used further down, is the read-back.
  vcam::fail_request(VIDIOC_G_FMT, EIO, 1);
  run = Choose(Request(320, 240));
  // The report follows the warning directly, so a failed first read does not bring the notice.
  EXPECT_EQ(run.text.rfind("ioctl() VIDIOC_G_FMT warning : Input/output error. \nVideo data format used : 1", 0), 0u)
      << run.text;
  ASSERT_EQ(run.sets.size(), 1u);
  // Without a first read there is nothing to inherit: field order, line length, image size and
  // colour space go out as 0.
  v4l2_format zero_based{};
  zero_based.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  zero_based.fmt.pix.width = 320;
  zero_based.fmt.pix.height = 240;
  zero_based.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  EXPECT_TRUE(stagetest::SameFormat(run.sets[0], zero_based));
}

TEST(FormatChoice, DriverAnswerAgainstTheRequest)
{
  struct Case {
    const char* what;
    int width, height;
    const char* fourcc;
    int field;
    uint32_t driver_field;
    bool notice;
    const char* report;  // part of the report line
  };
  // A changed size, code or explicitly requested field order brings the notice. For 321x241 the
  // camera answers 320x240, so it appears; with field 0 an answer of 1 is accepted without it.
  const Case cases[] = {
      {"rounded size", 321, 241, "YUYV", 0, V4L2_FIELD_NONE, true, "image width : 320, image height : 240, "},
      {"any field order", 320, 240, "YUYV", 0, V4L2_FIELD_NONE, false, "field identifier : 1, "},
      {"field order not kept", 320, 240, "YUYV", V4L2_FIELD_INTERLACED, V4L2_FIELD_NONE, true,
       "field identifier : 1, "},
      {"field order kept", 320, 240, "YUYV", V4L2_FIELD_INTERLACED, V4L2_FIELD_INTERLACED, false,
       "field identifier : 4, "},
      {"other format", 320, 240, "MJPG", 0, V4L2_FIELD_NONE, false, "FOURCC code : MJPG, "},
      // An unknown code is replaced by the first format the driver lists.
      {"unknown format", 320, 240, "ABCD", 0, V4L2_FIELD_NONE, true, "FOURCC code : YUYV, "},
  };
  for (const Case& c : cases) {
    OpenCamera(c.driver_field);
    const ChoiceRun run = Choose(Request(c.width, c.height, c.fourcc, c.field));
    // Compares in both directions: the notice must open the text where it is expected and must not
    // where it is not.
    EXPECT_EQ(run.text.rfind(kNotice, 0) == 0, c.notice) << c.what << ": " << run.text;
    EXPECT_NE(run.text.find(c.report), std::string::npos) << c.what << ": " << run.text;
  }
}

TEST(FormatChoice, OtherBufferTypeInTheAnswerIsUnsupported)
{
  OpenCamera();
  const RunSettings s = Request(320, 240);
  testsupport::StdoutCapture out;
  // Both reads are answered here, while the set goes through to the camera.
  vcam::set_ioctl_hook([](unsigned long request, void* arg) -> std::optional<int> {
    if (request != VIDIOC_G_FMT) return std::nullopt;
    auto* fmt = static_cast<v4l2_format*>(arg);
    *fmt = vcam::model().format;
    // The stage asked for type 1, video capture. The answer is the camera's own format with the
    // type turned into 2, which is enough for the notice.
    fmt->type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    return 0;
  });
  choose_video_data_format(s);
  const std::string text = out.finish();
  vcam::set_ioctl_hook({});
  EXPECT_EQ(text.rfind(std::string(kNotice) + "Video data format used : 2, video output type", 0), 0u) << text;
}

TEST(FormatChoice, RefusedSetLeavesTheDriverFormat)
{
  OpenCamera();
  vcam::fail_request(VIDIOC_S_FMT, EBUSY);
  const ChoiceRun run = Choose(Request(320, 240));
  // The order is the warning for the refused set, the notice because 640x480 is not 320x240, then
  // the format really in force.
  EXPECT_EQ(run.text.rfind(std::string("ioctl() VIDIOC_S_FMT warning : Device or resource busy. \n") + kNotice +
                               "Video data format used : 1, video capture type, image width : 640, image height : 480",
                           0),
            0u)
      << run.text;
  // The same steps as for an accepted set: the read-back is made even after a refusal, and the
  // report depends on it.
  EXPECT_EQ(run.steps, (std::vector<std::string>{"VIDIOC_G_FMT", "VIDIOC_S_FMT", "pause", "VIDIOC_G_FMT", "pause"}));
  EXPECT_EQ(device.v_fmt.fmt.pix.width, 640u);
}

TEST(FormatChoice, FailedReadBackReportsTheRequestedValues)
{
  OpenCamera();
  vcam::fail_request(VIDIOC_G_FMT, EIO, 2);
  const ChoiceRun run = Choose(Request(320, 240, "YUYV", V4L2_FIELD_INTERLACED));
  // With no answer to compare there is no notice. Line length, image size and colour space are
  // reported as 0, although the record sent carried the inherited 1280 and 614400.
  EXPECT_EQ(run.text,
            "ioctl() VIDIOC_G_FMT warning : Input/output error. \n"
            "Video data format used : 1, video capture type, image width : 320, image height : 240, FOURCC identifier "
            ": 1448695129, FOURCC code : YUYV, bytes per line : 0, image size : 0 bytes, color space identifier : 0, "
            "color space : unknown, field identifier : 4, field : images contain both fields interleaved line by line "
            "(M/NTSC transmits the bottom field first, all other standards the top field first). \n");
  EXPECT_TRUE(stagetest::SameFormat(device.v_fmt, vcam::format_request(V4L2_BUF_TYPE_VIDEO_CAPTURE, 320, 240,
                                                                       V4L2_PIX_FMT_YUYV, V4L2_FIELD_INTERLACED)));
}

TEST(FormatChoice, FailedReadBackWithFieldZeroReportsFieldZero)
{
  OpenCamera();
  vcam::fail_request(VIDIOC_G_FMT, EIO, 2);
  const ChoiceRun run = Choose(Request(320, 240));
  // The record sent held the current order, 1, but the fallback report is built from the settings
  // and shows their 0.
  EXPECT_NE(run.text.find("field identifier : 0, field : unknown field order. \n"), std::string::npos);
  EXPECT_EQ(device.v_fmt.fmt.pix.field, 0u);
}

// ---- a multi-planar device -------------------------------------------------

struct MplaneChoice {
  // The run together with the format the device ended on, so that a test can compare the stage's
  // stored format with the camera's.
  stagetest::StageResult run;
  v4l2_format current;  // the device's format afterwards
};

// Chooses on a multi-planar device whose current format is 640x480 YUYV with
// a colour space of its own and a flag, so that the members
// the stage must keep are told apart from the ones the device would fill in.
MplaneChoice ChooseMultiplanar(const RunSettings& s)
{
  v4l2_format current = stagetest::MplaneFormat(V4L2_PIX_FMT_YUYV, 640, 480);
  // Differs from the SRGB that the camera answers with after a set, so an inherited colour space
  // can be told from one filled in by the device.
  current.fmt.pix_mp.colorspace = V4L2_COLORSPACE_REC709;
  current.fmt.pix_mp.flags = V4L2_PIX_FMT_FLAG_PREMUL_ALPHA;
  stagetest::FreshMultiplanar(current);
  MplaneChoice choice;
  choice.run = stagetest::Run([&] { choose_video_data_format(s); });
  // Taken after the run, when the set has already changed the model.
  choice.current = vcam::model().format;
  return choice;
}

RunSettings MultiplanarRequest(int width, int height, const char* fourcc, int field = 0)
{
  RunSettings s = Request(width, height, fourcc, field);
  // The buffer type makes the stage work on fmt.pix_mp and add the planes to its report.
  s.buffertype = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  return s;
}

TEST(MultiplanarFormatChoice, AcceptedRequestKeepsTheCurrentMembersAndReportsThePlanes)
{
  const MplaneChoice choice = ChooseMultiplanar(MultiplanarRequest(320, 240, "NM12"));
  // Plane 0 holds 320 x 240 = 76800 bytes and plane 1 half of that, 38400, which add up to the
  // image size of 115200. The bytes per line are those of plane 0.
  EXPECT_EQ(choice.run.out,
            "Video data format used : 9, video capture multiplanar type, image width : 320, image height : 240, "
            "FOURCC identifier : 842091854, FOURCC code : NM12, bytes per line : 320, image size : 115200 bytes, "
            "color space identifier : 8, color space : SRGB, field identifier : 1, field : progressive format, "
            "planes : 2, plane 0 : 320 bytes per line, 76800 bytes, plane 1 : 320 bytes per line, 38400 bytes. \n");
  EXPECT_EQ(choice.run.calls, (std::vector<std::string>{"VIDIOC_G_FMT -> 0", "VIDIOC_S_FMT -> 0", "pause",
                                                        "VIDIOC_G_FMT -> 0", "pause"}));
  // The request is the current format with the size and code replaced: its
  // field order, planes, colour space and flags go out as the device gave them.
  const auto sets = choice.run.sent_with(VIDIOC_S_FMT);
  ASSERT_EQ(sets.size(), 1u);
  // Starts from the YUYV format on purpose: its plane layout goes out unchanged under the new
  // two-plane code, and the driver supplies the right planes in its answer.
  v4l2_format expected = stagetest::MplaneFormat(V4L2_PIX_FMT_YUYV, 640, 480);
  expected.fmt.pix_mp.colorspace = V4L2_COLORSPACE_REC709;
  expected.fmt.pix_mp.flags = V4L2_PIX_FMT_FLAG_PREMUL_ALPHA;
  expected.fmt.pix_mp.width = 320;
  expected.fmt.pix_mp.height = 240;
  expected.fmt.pix_mp.pixelformat = V4L2_PIX_FMT_NV12M;
  EXPECT_TRUE(stagetest::SameFormat(sets[0].as<v4l2_format>(), expected));
  EXPECT_TRUE(stagetest::SameFormat(device.v_fmt, choice.current));
}

TEST(MultiplanarFormatChoice, DriverAnswerAgainstTheRequest)
{
  struct Case {
    const char* what;
    int width, height;
    const char* fourcc;
    int field;
    bool notice;
    const char* report;  // part of the report line
  };
  const Case cases[] = {
      {"rounded size", 321, 241, "YM12", 0, true,
       "image width : 320, image height : 240, FOURCC identifier : 842091865, FOURCC code : YM12, bytes per line : "
       "320, image size : 115200 bytes"},
      {"unknown format", 320, 240, "ABCD", 0, true, "FOURCC code : YUYV, "},
      {"field order not kept", 320, 240, "NM12", V4L2_FIELD_INTERLACED, true, "field identifier : 1, "},
      {"any field order", 320, 240, "NM12", 0, false, "field identifier : 1, "},
  };
  // For YM12 at 320x240 the image size is the sum over three planes: 76800 + 19200 + 19200 =
  // 115200.
  for (const Case& c : cases) {
    const MplaneChoice choice = ChooseMultiplanar(MultiplanarRequest(c.width, c.height, c.fourcc, c.field));
    EXPECT_EQ(choice.run.out.rfind(kNotice, 0) == 0, c.notice) << c.what << ": " << choice.run.out;
    EXPECT_NE(choice.run.out.find(c.report), std::string::npos) << c.what << ": " << choice.run.out;
    const auto sets = choice.run.sent_with(VIDIOC_S_FMT);
    ASSERT_EQ(sets.size(), 1u) << c.what;
    // The record carries the requested order if there is one, otherwise the progressive order of
    // the current format.
    EXPECT_EQ(sets[0].as<v4l2_format>().fmt.pix_mp.field, c.field ? uint32_t(c.field) : uint32_t{V4L2_FIELD_NONE})
        << c.what;
  }
}

TEST(MultiplanarFormatChoice, RefusedSetLeavesTheDriverFormat)
{
  const v4l2_format current = stagetest::MplaneFormat(V4L2_PIX_FMT_YUYV, 640, 480);
  stagetest::FreshMultiplanar(current);
  const RunSettings s = MultiplanarRequest(320, 240, "NM12");
  vcam::fail_request(VIDIOC_S_FMT, EBUSY);
  const stagetest::StageResult run = stagetest::Run([&] { choose_video_data_format(s); });
  EXPECT_EQ(run.out.rfind(std::string("ioctl() VIDIOC_S_FMT warning : Device or resource busy. \n") + kNotice +
                              "Video data format used : 9, video capture multiplanar type, image width : 640, image "
                              "height : 480",
                          0),
            0u)
      << run.out;
  // The planes also come from the format still in force: one YUYV plane of 640 x 2 = 1280 bytes
  // per line and 1280 x 480 = 614400 bytes.
  EXPECT_NE(run.out.find(", planes : 1, plane 0 : 1280 bytes per line, 614400 bytes. \n"), std::string::npos)
      << run.out;
  // Stage state and camera are compared separately, since a refused set must leave neither holding
  // the requested 320x240.
  EXPECT_TRUE(stagetest::SameFormat(device.v_fmt, current));
  EXPECT_TRUE(stagetest::SameFormat(vcam::model().format, current));
}

TEST(MultiplanarFormatChoice, FailedReadBackReportsTheRequestedValuesWithoutPlanes)
{
  const v4l2_format current = stagetest::MplaneFormat(V4L2_PIX_FMT_YUYV, 640, 480);
  stagetest::FreshMultiplanar(current);
  const RunSettings s = MultiplanarRequest(320, 240, "YM12", V4L2_FIELD_TOP);
  vcam::fail_request(VIDIOC_G_FMT, EIO, 2);
  const stagetest::StageResult run = stagetest::Run([&] { choose_video_data_format(s); });
  // The settings contain no planes, so the fallback reports "planes : 0" and zero sizes rather
  // than the planes of the earlier format.
  EXPECT_EQ(run.out,
            "ioctl() VIDIOC_G_FMT warning : Input/output error. \n"
            "Video data format used : 9, video capture multiplanar type, image width : 320, image height : 240, "
            "FOURCC identifier : 842091865, FOURCC code : YM12, bytes per line : 0, image size : 0 bytes, color "
            "space identifier : 0, color space : unknown, field identifier : 2, field : top field only, planes : 0. "
            "\n");
  // The stored format is the bare request too, so code that uses it after a failed read-back finds
  // no plane sizes there.
  EXPECT_TRUE(stagetest::SameFormat(device.v_fmt, vcam::format_request(V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE, 320, 240,
                                                                       V4L2_PIX_FMT_YUV420M, V4L2_FIELD_TOP)));
}

}  // namespace
