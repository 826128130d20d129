// The run sequence against nodes that need no virtual camera.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/RunSettings.h"
#include "run/RunSequence.h"
#include "stages/DeviceState.h"
#include "support/HostQuirks.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace {

RunSettings SettingsFor(const char* path)
{
  RunSettings s = DefaultRunSettings();
  std::snprintf(s.szDevice, sizeof s.szDevice, "%s", path);
  return s;
}

TEST(RunSequence, MissingDevicePrintsOnlyTheOpenErrorAndTakesNoPause)
{
  ResetDeviceState();
  vcam::reset(vcam::Profile::webcam);
  const RunSettings s = SettingsFor("/nonexistent/video0");
  testsupport::StdoutCapture out;
  const int status = RunVidprobe(s);
  EXPECT_EQ(out.finish(), "open() error : No such file or directory. \n");
  EXPECT_EQ(status, 1);
  // The trace holds every pause of the process: the failed open is followed by none.
  EXPECT_EQ(vcam::trace_text().find("usleep"), std::string::npos) << vcam::trace_text();
}

TEST(RunSequence, NonV4l2NodeEndsAtTheCapabilityQuery)
{
  if (const std::string why = testsupport::WhyNullDeviceIsNotPlainLinux(); !why.empty()) GTEST_SKIP() << why;
  ResetDeviceState();
  const RunSettings s = SettingsFor("/dev/null");
  testsupport::StdoutCapture out;
  const int status = RunVidprobe(s);
  EXPECT_EQ(out.finish(), "ioctl() VIDIOC_QUERYCAP error : Inappropriate ioctl for device. \n");
  EXPECT_EQ(status, 1);
}

}  // namespace
