// The data format report: the fragments of a format record and the
// current-format stage around them.
#include <gtest/gtest.h>

#include <string>

#include "StageHarness.h"
#include "stages/DataFormatReport.h"
#include "stages/FormatText.h"

namespace {

using stagetest::OpenDevice;
using stagetest::Steps;

// print_video_format takes no argument and reads device.v_fmt, so the record is placed there
// first. Each call overwrites the shared device state.
std::string Fragments(const v4l2_format& fmt)
{
  device.v_fmt = fmt;
  testsupport::StdoutCapture out;
  print_video_format();
  return out.finish();
}

// A consistent 320x240 YUYV image at two bytes a pixel: 320 x 2 = 640 bytes per line, and 640 x
// 240 = 153600 bytes. Everything not set here stays zero.
v4l2_format PixFormat(uint32_t type, uint32_t colorspace, uint32_t field)
{
  v4l2_format fmt{};
  fmt.type = type;
  fmt.fmt.pix.width = 320;
  fmt.fmt.pix.height = 240;
  fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  fmt.fmt.pix.bytesperline = 640;
  fmt.fmt.pix.sizeimage = 153600;
  fmt.fmt.pix.colorspace = colorspace;
  fmt.fmt.pix.field = field;
  return fmt;
}

// The identifier is the code read as a little-endian number: Y, U, Y, V are 0x59, 0x55, 0x59,
// 0x56, giving 0x56595559 = 1448695129.
TEST(PrintVideoFormat, CaptureFormatPrintsTheWholeImageBlock)
{
  ResetDeviceState();
  EXPECT_EQ(Fragments(PixFormat(V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_COLORSPACE_SRGB, V4L2_FIELD_NONE)),
            ", video capture type, image width : 320, image height : 240, FOURCC identifier : 1448695129, FOURCC code "
            ": YUYV, bytes per line : 640, image size : 153600 bytes, color space identifier : 8, color space : SRGB, "
            "field identifier : 1, field : progressive format");
}

// Color space and field order come from separate tables, so one row can test an entry of each. The
// color space names end at 8 and the field names at 9, which makes row 9 mix an unknown color
// space with a known field. Field 0 has its own text, "unknown field order", distinct from the
// "unknown" given past the end of the table.
TEST(PrintVideoFormat, EveryColorSpaceAndFieldOrderHasItsFragment)
{
  struct Case {
    uint32_t colorspace;
    uint32_t field;
    const char* tail;
  };
  const Case cases[] = {
      {0, 0, ", color space identifier : 0, color space : unknown, field identifier : 0, field : unknown field order"},
      {1, 1,
       ", color space identifier : 1, color space : NTSC/PAL SMPTE170M, field identifier : 1, field : progressive "
       "format"},
      {2, 2,
       ", color space identifier : 2, color space : HDTV SMPTE240M, field identifier : 2, field : top field only"},
      {3, 3,
       ", color space identifier : 3, color space : HDTV REC709, field identifier : 3, field : bottom field only"},
      {4, 4,
       ", color space identifier : 4, color space : BT878, field identifier : 4, field : images contain both "
       "fields interleaved line by line (M/NTSC transmits the bottom field first, all other standards the top "
       "field first)"},
      {5, 5,
       ", color space identifier : 5, color space : M/NTSC, field identifier : 5, field : images contain both "
       "fields the top field lines stored first immediately followed by the bottom field lines (the older one "
       "first in memory)"},
      {6, 6,
       ", color space identifier : 6, color space : PAL and SECAM BG, field identifier : 6, field : images "
       "contain both fields the bottom field lines stored first immediately followed by the top field lines (the "
       "older one first in memory)"},
      {7, 7,
       ", color space identifier : 7, color space : JPEG, field identifier : 7, field : 2 fields of a frame are "
       "passed in separate buffers (the older one first)"},
      {8, 8,
       ", color space identifier : 8, color space : SRGB, field identifier : 8, field : images contain both "
       "fields interleaved line by line top field first (top field transmitted first)"},
      {9, 9,
       ", color space identifier : 9, color space : unknown, field identifier : 9, field : images contain both "
       "fields interleaved line by line top field first (bottom field transmitted first)"},
      {10, 10, ", color space identifier : 10, color space : unknown, field identifier : 10, field : unknown"},
      // Out of the signed range: identifiers print signed, the tables answer "unknown".
      {0x80000000u, 0xFFFFFFFFu,
       ", color space identifier : -2147483648, color space : unknown, field identifier : -1, field : unknown"},
  };
  ResetDeviceState();
  for (const Case& c : cases) {
    const std::string text = Fragments(PixFormat(V4L2_BUF_TYPE_VIDEO_CAPTURE, c.colorspace, c.field));
    const std::string tail = c.tail;
    // Without this guard a text shorter than the tail would wrap the unsigned subtraction below,
    // and substr would throw instead of failing the check.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << "colorspace " << c.colorspace;
  }
}

// The type picks one of three outcomes: its name with the image block, its name with the window
// block, or its name alone. Types without a name print nothing, even though the record holds a
// filled image.
TEST(PrintVideoFormat, BufferTypeChoosesTheFragments)
{
  const std::string image =
      ", image width : 320, image height : 240, FOURCC identifier : 1448695129, FOURCC code : YUYV, bytes per line : "
      "640, image size : 153600 bytes, color space identifier : 1, color space : NTSC/PAL SMPTE170M, field identifier "
      ": 4, field : images contain both fields interleaved line by line (M/NTSC transmits the bottom field first, all "
      "other standards the top field first)";
  // The x coordinate is set to -10 but printed unsigned: 4294967296 - 10 = 4294967286. The color
  // space and field identifiers, in contrast, print signed.
  const std::string window =
      ", window x coordinate : 4294967286, y coordinate : 20, width : 352, height : 288, pixel value for the chroma "
      "key : 255";
  struct Case {
    uint32_t type;
    std::string expected;
  };
  // 127 and 128 mark the edge where custom types begin, and 0xFFFFFFFF shows that the type is not
  // treated as a negative number. Type 9, the multi-planar capture, has its own test below.
  const Case cases[] = {
      {0, ""},
      {1, ", video capture type" + image},
      {2, ", video output type" + image},
      {3, ", video overlay type" + window},
      {4, ", VBI capture type"},
      {5, ", VBI output type"},
      {6, ", sliced VBI capture type"},
      {7, ", sliced VBI output type"},
      {8, ", video output overlay type" + window},
      {10, ""},
      {127, ""},
      {128, ", custom type"},
      {200, ", custom type"},
      {0xFFFFFFFFu, ", custom type"},
  };
  ResetDeviceState();
  for (const Case& c : cases) {
    v4l2_format fmt{};
    // The image and window members share storage in a union, so only the one the type calls for is
    // filled. The VBI and custom types get an image as well, which proves that they do not print
    // it.
    if (c.type == 3 || c.type == 8) {
      fmt.fmt.win.w = {-10, 20, 352, 288};
      fmt.fmt.win.chromakey = 255;
    } else {
      fmt = PixFormat(c.type, V4L2_COLORSPACE_SMPTE170M, V4L2_FIELD_INTERLACED);
    }
    // Set after the branches because the window branch leaves the type at zero.
    fmt.type = c.type;
    EXPECT_EQ(Fragments(fmt), c.expected) << "type " << c.type;
  }
}

TEST(PrintVideoFormat, FourccBytesPrintRawEvenZeroAndTopBit)
{
  ResetDeviceState();
  v4l2_format fmt = PixFormat(V4L2_BUF_TYPE_VIDEO_CAPTURE, 0, 0);
  // The bytes are Y, 0, 0xE9 and V from the lowest up, so the number is 0x56E90059 = 1458110553.
  fmt.fmt.pix.pixelformat = 'Y' | (0u << 8) | (0xE9u << 16) | ('V' << 24);
  std::string code = "FOURCC code : Y";
  // The zero is appended as a character, since a string literal converted to std::string would end
  // at it. Printing the code as a C string would lose everything from this byte on.
  code += '\0';
  code += "\xE9V, bytes per line : 640";
  const std::string text = Fragments(fmt);
  EXPECT_NE(text.find("FOURCC identifier : 1458110553, " + code), std::string::npos);
}

// A multi-planar format: the image block of the single-planar form with
// plane 0's bytes per line and the size of all planes, then the planes.
TEST(PrintVideoFormat, MultiplanarFormatGivesTheImageBlockAndItsPlanes)
{
  const std::string tail =
      ", color space identifier : 8, color space : SRGB, field identifier : 1, field : progressive format";
  struct Case {
    const char* name;
    v4l2_format fmt;
    std::string expected;
  };
  // With a count of 0 the total size is 0, yet the bytes per line are still read from plane 0 of
  // the table, which keeps its 640.
  v4l2_format no_planes = stagetest::MplaneFormat(V4L2_PIX_FMT_YUYV, 320, 240);
  no_planes.fmt.pix_mp.num_planes = 0;
  // A count past the plane table: the table's planes are the ones shown.
  v4l2_format too_many = stagetest::MplaneFormat(V4L2_PIX_FMT_YUYV, 16, 16);
  // The printed count stays 12, but only the 8 entries of the table are listed and summed: 8 x 2 =
  // 16 bytes. Reading on to the count would run past the end of the array.
  too_many.fmt.pix_mp.num_planes = 12;
  for (v4l2_plane_pix_format& plane : too_many.fmt.pix_mp.plane_fmt) {
    plane.bytesperline = 1;
    plane.sizeimage = 2;
  }
  std::string eight_planes;
  for (int i = 0; i < VIDEO_MAX_PLANES; ++i) {
    eight_planes += ", plane " + std::to_string(i) + " : 1 bytes per line, 2 bytes";
  }
  // In the padded case each line grows by 64 bytes. Plane 0 has 320 + 64 = 384 bytes per line and
  // 384 x 240 = 92160 bytes; the two half-size planes have 160 + 64 = 224 and 224 x 120 = 26880.
  // The total is 92160 + 2 x 26880 = 145920.
  const Case cases[] = {
      {"one plane", stagetest::MplaneFormat(V4L2_PIX_FMT_YUYV, 320, 240),
       ", image width : 320, image height : 240, FOURCC identifier : 1448695129, FOURCC code : YUYV, bytes per line : "
       "640, image size : 153600 bytes" +
           tail + ", planes : 1, plane 0 : 640 bytes per line, 153600 bytes"},
      {"three padded planes", stagetest::MplaneFormat(V4L2_PIX_FMT_YUV420M, 320, 240, 64),
       ", image width : 320, image height : 240, FOURCC identifier : 842091865, FOURCC code : YM12, bytes per line : "
       "384, image size : 145920 bytes" +
           tail +
           ", planes : 3, plane 0 : 384 bytes per line, 92160 bytes, plane 1 : 224 bytes per line, 26880 bytes, plane "
           "2 : 224 bytes per line, 26880 bytes"},
      {"no planes", no_planes,
       ", image width : 320, image height : 240, FOURCC identifier : 1448695129, FOURCC code : YUYV, bytes per line : "
       "640, image size : 0 bytes" +
           tail + ", planes : 0"},
      {"count past the table", too_many,
       ", image width : 16, image height : 16, FOURCC identifier : 1448695129, FOURCC code : YUYV, bytes per line : "
       "1, image size : 16 bytes" +
           tail + ", planes : 12" + eight_planes},
  };
  ResetDeviceState();
  for (const Case& c : cases) {
    EXPECT_EQ(Fragments(c.fmt), ", video capture multiplanar type" + c.expected) << c.name;
  }
}

TEST(CurrentDataFormat, ReportsTheDriverFormatBetweenTwoPauses)
{
  OpenDevice();
  // A reference into the camera's model, so the edits below change what VIDIOC_G_FMT answers. The
  // size differs from PixFormat's 320x240 but stays consistent: 640 x 2 = 1280 and 1280 x 480 =
  // 614400.
  v4l2_format& current = vcam::model().format;
  current = PixFormat(V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_COLORSPACE_SRGB, V4L2_FIELD_NONE);
  current.fmt.pix.width = 640;
  current.fmt.pix.height = 480;
  current.fmt.pix.bytesperline = 1280;
  current.fmt.pix.sizeimage = 614400;
  RunSettings s = testsupport::EveryStageOff();
  s.bEnableShowCurrentVideoDataFormat = 1;

  testsupport::StdoutCapture out;
  show_current_video_data_format(s);
  EXPECT_EQ(out.finish(),
            "Video device current data format type identifier : 1, video capture type, image width : 640, image "
            "height : 480, FOURCC identifier : 1448695129, FOURCC code : YUYV, bytes per line : 1280, image size : "
            "614400 bytes, color space identifier : 8, color space : SRGB, field identifier : 1, field : progressive "
            "format. \n");
  // One pause belongs to the request and the other closes the stage.
  EXPECT_EQ(Steps(), (std::vector<std::string>{"VIDIOC_G_FMT", "pause", "pause"}));
  // The answer must also remain in device.v_fmt after the report is printed.
  EXPECT_EQ(device.v_fmt.fmt.pix.width, 640u);
  EXPECT_EQ(device.v_fmt.fmt.pix.sizeimage, 614400u);
}

TEST(CurrentDataFormat, AsksForTheConfiguredBufferType)
{
  OpenDevice();
  uint32_t asked_type = 0;
  // The hook only notes the type on its way out; returning std::nullopt leaves the answer to the
  // camera.
  vcam::set_ioctl_hook([&](unsigned long request, void* arg) -> std::optional<int> {
    if (request == VIDIOC_G_FMT) asked_type = static_cast<v4l2_format*>(arg)->type;
    return std::nullopt;
  });
  RunSettings s = testsupport::EveryStageOff();
  s.buffertype = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  testsupport::StdoutCapture out;
  // No stage flag is on here, so this also shows that the format is requested whether or not it is
  // to be reported.
  show_current_video_data_format(s);
  // Called only to end the capture; the text is not compared.
  out.finish();
  // The hook refers to the local asked_type, so it must be removed before this test returns.
  vcam::set_ioctl_hook({});
  EXPECT_EQ(asked_type, static_cast<uint32_t>(V4L2_BUF_TYPE_VIDEO_OUTPUT));
}

TEST(CurrentDataFormat, FailedRequestWarnsTakesOnePauseAndListsNothing)
{
  OpenDevice();
  // What an earlier request left in the record is cleared before the request,
  // so after the failure only the type remains.
  device.v_fmt = PixFormat(V4L2_BUF_TYPE_VIDEO_OUTPUT, V4L2_COLORSPACE_SRGB, V4L2_FIELD_NONE);
  vcam::fail_request(VIDIOC_G_FMT, EINVAL);
  RunSettings s = testsupport::EveryStageOff();
  // The list is switched on so that its absence from the output and trace is due to the failure,
  // not to the setting.
  s.bEnumSupportedVideoDataFormats = 1;
  testsupport::StdoutCapture out;
  show_current_video_data_format(s);
  EXPECT_EQ(out.finish(), "ioctl() VIDIOC_G_FMT warning : Invalid argument. \n");
  EXPECT_EQ(Steps(), (std::vector<std::string>{"VIDIOC_G_FMT", "pause"}));
  // The type is capture although the old record said output, because the stage fills it from the
  // settings after clearing.
  v4l2_format cleared{};
  cleared.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  EXPECT_TRUE(stagetest::SameFormat(device.v_fmt, cleared));
}

TEST(CurrentDataFormat, FormatListRunsBeforeTheFinalPause)
{
  OpenDevice();
  RunSettings s = testsupport::EveryStageOff();
  s.bEnumSupportedVideoDataFormats = 1;
  testsupport::StdoutCapture out;
  show_current_video_data_format(s);
  const std::string text = out.finish();
  EXPECT_NE(text.find(". \nVideo device supported data formats : \n"), std::string::npos);
  const std::vector<std::string> steps = Steps();
  // Five is the shortest valid trace: the format request, its pause, one VIDIOC_ENUM_FMT and two
  // pauses. The number of enumeration requests depends on the camera's formats, so the steps are
  // checked from both ends; with exactly five, steps[2] and steps[size - 3] are the same entry.
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(steps[0], "VIDIOC_G_FMT");
  EXPECT_EQ(steps[1], "pause");
  EXPECT_EQ(steps[2], "VIDIOC_ENUM_FMT");
  EXPECT_EQ(steps[steps.size() - 3], "VIDIOC_ENUM_FMT");
  EXPECT_EQ(steps[steps.size() - 2], "pause");
  EXPECT_EQ(steps[steps.size() - 1], "pause");
}

}  // namespace
