// Whole runs on the virtual media pipeline: the defaults capture frames once
// the node's format follows the scaler; a pipeline made inconsistent by hand
// names its first disagreeing link when STREAMON fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/RunSettings.h"
#include "run/RunSequence.h"
#include "stages/DeviceState.h"
#include "support/ScratchDir.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace {

std::string RunDefaults(int* status)
{
  RunSettings s = DefaultRunSettings();
  s.maxcount = 3;
  testsupport::StdoutCapture capture;
  *status = RunVidprobe(s);
  return capture.finish();
}

TEST(MediaPipelineRun, TheDefaultsCaptureAfterTheNodeFollowsThePipeline)
{
  testsupport::ScratchDir dir;
  ResetDeviceState();
  vcam::reset(vcam::Profile::media);
  int status = -1;
  const std::string out = RunDefaults(&status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("the format is set to 640 x 480 RGB3. \n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Broken pipe"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists("00000002.ppm"));
  EXPECT_EQ(std::filesystem::file_size("00000002.ppm"), std::string("P6\n640 480 255\n").size() + 640 * 480 * 3);
}

TEST(MediaPipelineRun, AnInconsistentPipelineNamesItsFirstDisagreeingLink)
{
  testsupport::ScratchDir dir;
  ResetDeviceState();
  vcam::reset(vcam::Profile::media);
  vcam::model().media.entities[2].pads[0].format.width = 320;
  vcam::model().media.entities[2].pads[0].format.height = 240;
  int status = -1;
  const std::string out = RunDefaults(&status);
  EXPECT_NE(out.find("ioctl() VIDIOC_STREAMON warning : Broken pipe. \n"), std::string::npos) << out;
  // The capture summary names the first link whose ends disagree.
  EXPECT_NE(out.find("Capture ended early : the formats along the device's media pipeline do not match: 'Debayer A' "
                     "pad 1 gives 640 x 480 RGB888_1X24, 'Scaler' pad 0 asks for 320 x 240 RGB888_1X24. \n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(std::filesystem::exists("00000000.ppm"));
}

}  // namespace
