// The frame wait's bound is in milliseconds: a device that delivers nothing
// ends the wait after `frametimeout` ms (not seconds, not microseconds), with
// the time-out warning.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "capture/FrameWait.h"
#include "stages/DeviceState.h"
#include "support/StageSettings.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace {

// A streaming descriptor on a camera whose frames never come, the wait
// really sleeping (no fast mode).
int OpenStalledStream()
{
  vcam::reset(vcam::Profile::webcam);
  vcam::set_fast_mode(false);
  const int fd = open("/dev/video0", O_RDWR);
  v4l2_requestbuffers request{};
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  request.count = 2;
  ioctl(fd, VIDIOC_REQBUFS, &request);
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    ioctl(fd, VIDIOC_QBUF, &buffer);
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ioctl(fd, VIDIOC_STREAMON, &type);
  vcam::set_frames_stalled(true);
  return fd;
}

class FrameWaitBound : public ::testing::TestWithParam<unsigned> {};

TEST_P(FrameWaitBound, EndsAfterThatManyMilliseconds)
{
  const unsigned bound_ms = GetParam();
  ResetDeviceState();
  device.fd = OpenStalledStream();
  ASSERT_NE(device.fd, -1);
  RunSettings s = testsupport::EveryStageOff();
  s.frametimeout = bound_ms;

  testsupport::StdoutCapture out;
  const auto start = std::chrono::steady_clock::now();
  const FrameWait wait = wait_for_frame(s);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(out.finish(), "poll() warning : Timer expired. \n");
  EXPECT_EQ(wait, kFrameTimedOut);
  EXPECT_GE(elapsed, static_cast<long>(bound_ms));
  // A second of slack for a busy machine; a bound read as seconds would wait
  // a thousand times longer.
  EXPECT_LT(elapsed, static_cast<long>(bound_ms) + 1000);
  close(device.fd);
  vcam::reset(vcam::Profile::webcam);
}

INSTANTIATE_TEST_SUITE_P(Capture, FrameWaitBound, ::testing::Values(20U, 150U));

}  // namespace
