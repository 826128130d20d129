// The forced values: written over the device state, printed, nothing sent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "StageHarness.h"
#include "stages/ForcedUserValues.h"

namespace {

using stagetest::OpenDevice;

std::string Force(const RunSettings& s)
{
  vcam::clear_trace();
  testsupport::StdoutCapture out;
  force_user_values(s);
  return out.finish();
}

TEST(ForcedUserValues, DefaultsGiveFourBytesPerPixel)
{
  OpenDevice();
  RunSettings s = testsupport::EveryStageOff();
  s.bForceUserValues = 1;
  EXPECT_EQ(Force(s),
            "Because you selected to force user parameters instead of driver values, the following values will be used "
            "\npriority : 2, video output number : 0, video input number : 1, standard identifier : 255, format type "
            "identifier : 1, width : 320, height : 240, FOURCC identifier : 1448695129, FOURCC code : YUYV, field "
            "identifier : 0, image size : 307200. \n\n");
  EXPECT_TRUE(vcam::trace().empty());
  EXPECT_EQ(device.v_prio, 2u);
  EXPECT_EQ(device.videooutputarg, 0);
  EXPECT_EQ(device.videoinputarg, 1);
  EXPECT_EQ(device.v_std_id, 255u);
  EXPECT_EQ(device.v_fmt.type, 1u);
  EXPECT_EQ(device.v_fmt.fmt.pix.width, 320u);
  EXPECT_EQ(device.v_fmt.fmt.pix.height, 240u);
  EXPECT_EQ(device.v_fmt.fmt.pix.pixelformat, static_cast<uint32_t>(V4L2_PIX_FMT_YUYV));
  EXPECT_EQ(device.v_fmt.fmt.pix.sizeimage, 307200u);
}

TEST(ForcedUserValues, MembersNotForcedKeepWhatTheDriverLeft)
{
  OpenDevice();
  device.v_fmt.type = 1;
  device.v_fmt.fmt.pix = {
      640, 480, V4L2_PIX_FMT_MJPEG, V4L2_FIELD_NONE, 1280, 614400, V4L2_COLORSPACE_JPEG, 0xBEEF, 0, {0}, 0, 0};
  RunSettings s = testsupport::EveryStageOff();
  Force(s);
  EXPECT_EQ(device.v_fmt.fmt.pix.bytesperline, 1280u);  // no longer fits 320, kept all the same
  EXPECT_EQ(device.v_fmt.fmt.pix.colorspace, static_cast<uint32_t>(V4L2_COLORSPACE_JPEG));
  EXPECT_EQ(device.v_fmt.fmt.pix.priv, 0xBEEFu);
  EXPECT_EQ(device.v_fmt.fmt.pix.field, 0u);  // the setting, even 0
  EXPECT_EQ(device.v_fmt.fmt.pix.sizeimage, 307200u);
}

TEST(ForcedUserValues, WholeValuesAndRawCharacters)
{
  OpenDevice();
  RunSettings s = testsupport::EveryStageOff();
  s.priority = 3;
  s.videooutput = -1;
  s.videoinput = 7;
  s.standard = 0x100000000FFull;  // a bit above bit 31 stays
  s.buffertype = 2;
  s.width = 65536;
  s.height = 16384;  // 65536 x 16384 x 4 wraps to 0 in 32 bits
  std::memcpy(s.szFourCC,
              "\xE9"
              "ABC",
              5);
  s.field = V4L2_FIELD_INTERLACED;
  const std::string text = Force(s);
  EXPECT_NE(text.find("\npriority : 3, video output number : -1, video input number : 7, standard identifier : "
                      "1099511628031, format type identifier : 2, width : 65536, height : 16384, FOURCC identifier : "
                      "1128415721, FOURCC code : \xE9"
                      "ABC, field identifier : 4, image size : 0. \n\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(device.v_std_id, 0x100000000FFull);
  EXPECT_TRUE(vcam::trace().empty());
}

// On a multi-planar record the same members are forced in fmt.pix_mp and the
// four-bytes-a-pixel size goes to plane 0; the other planes stay as the
// driver gave them, and the message ends with the planes.
TEST(ForcedUserValues, MultiplanarFormatGetsTheSizeOnPlaneZero)
{
  OpenDevice();
  device.v_fmt = stagetest::MplaneFormat(V4L2_PIX_FMT_NV12M, 320, 240);
  device.chosen_buffertype = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;  // the settings keep type 1
  RunSettings s = testsupport::EveryStageOff();
  s.width = 640;
  s.height = 480;
  std::memcpy(s.szFourCC, "YM12", 5);
  EXPECT_EQ(Force(s),
            "Because you selected to force user parameters instead of driver values, the following values will be used "
            "\npriority : 2, video output number : 0, video input number : 1, standard identifier : 255, format type "
            "identifier : 9, width : 640, height : 480, FOURCC identifier : 842091865, FOURCC code : YM12, field "
            "identifier : 0, image size : 1228800, planes : 2, plane 0 : 320 bytes per line, 1228800 bytes, plane 1 "
            ": 320 bytes per line, 38400 bytes. \n\n");
  v4l2_format expected = stagetest::MplaneFormat(V4L2_PIX_FMT_NV12M, 320, 240);
  expected.fmt.pix_mp.width = 640;
  expected.fmt.pix_mp.height = 480;
  expected.fmt.pix_mp.pixelformat = V4L2_PIX_FMT_YUV420M;
  expected.fmt.pix_mp.field = 0;
  expected.fmt.pix_mp.plane_fmt[0].sizeimage = 1228800;
  EXPECT_TRUE(stagetest::SameFormat(device.v_fmt, expected));
  EXPECT_TRUE(vcam::trace().empty());
}

// With no format stage before it the record holds no plane: the forced one
// becomes its only plane, so that the capture has one to size.
TEST(ForcedUserValues, MultiplanarRecordWithoutPlanesGetsOne)
{
  OpenDevice();
  RunSettings s = stagetest::MultiplanarSettings();
  const std::string text = Force(s);
  EXPECT_NE(text.find("format type identifier : 9, width : 320, height : 240, FOURCC identifier : 1448695129, FOURCC "
                      "code : YUYV, field identifier : 0, image size : 307200, planes : 1, plane 0 : 0 bytes per "
                      "line, 307200 bytes. \n\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(device.v_fmt.fmt.pix_mp.num_planes, 1u);
  EXPECT_EQ(device.v_fmt.fmt.pix_mp.plane_fmt[0].sizeimage, 307200u);
}

}  // namespace
