// The run sequence against the virtual camera: order, fatal paths, exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/RunSettings.h"
#include "run/RunSequence.h"
#include "stages/DeviceState.h"
#include "support/HostQuirks.h"
#include "support/ScratchDir.h"
#include "support/StageSettings.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace {

// Runs in a fresh temporary working directory, so frame files stay out of the tree.
class RunSequenceOnDevice : public ::testing::Test {
 protected:
  // The program's device state and the virtual camera both outlive a single test, so both are put
  // back here. A test that arms a failure or edits the camera model must do so after this, in its
  // own body.
  void SetUp() override
  {
    ResetDeviceState();
    vcam::reset(vcam::Profile::webcam);
  }

  // The capture of stdout has to start before RunVidprobe and end after it, so the status is kept
  // in a local until finish() has filled out_. The calls made on the device are not in out_; tests
  // read them from the camera's trace.
  int Run(const RunSettings& s)
  {
    testsupport::StdoutCapture capture;
    const int status = RunVidprobe(s);
    out_ = capture.finish();
    return status;
  }

  // Built before SetUp and destroyed after the test body, so a relative name such as 00000001.ppm
  // looked up in a test means a file of that test's own run.
  testsupport::ScratchDir dir_;
  std::string out_;
};

TEST_F(RunSequenceOnDevice, EverySwitchOffLeavesOnlyTheCaptureAndOnePauseAfterTheOpen)
{
  RunSettings s = testsupport::EveryStageOff();
  // With no frame asked for the capture still allocates its buffers and prints its summary.
  // Nothing asked for is missing, so the status is 0.
  s.maxcount = 0;
  EXPECT_EQ(Run(s), 0);
  // What the capture prints, then its summary (no frame: no time, no rate,
  // no sequence numbers, no timestamps).
  EXPECT_EQ(out_,
            "Video device buffers allocated : 4. \n"
            "Capture summary : 0 frames captured of 0 asked for, 0 saved, in 0.000 s. \n"
            "Frames dropped by the device : 0. \n"
            "Frames flagged as damaged by the device : 0. \n"
            "Frames shorter than the image size : 0. \n"
            "Frames of one colour : 0. \n");
  const std::string trace = vcam::trace_text();
  // rfind with position 0 can match at the very start and nowhere else, so this checks how the
  // trace begins. It also proves that no request stands between the pause after the open and the
  // buffer request.
  EXPECT_EQ(trace.rfind("open /dev/video0 rdwr -> ok\nusleep 100000\nioctl VIDIOC_REQBUFS", 0), 0u) << trace;
  // The 11 characters are the length of the close line with its newline: the close is the last
  // call, with no pause after it.
  EXPECT_EQ(trace.substr(trace.size() - 11), "close -> 0\n") << trace;
}

// With every stage on, each stage's first request (or, for the forced values,
// their message) comes after the one of the stage before it.
TEST_F(RunSequenceOnDevice, EveryStageOnRunsTheStagesInTheirOrder)
{
  RunSettings s = DefaultRunSettings();
  s.bEnableShowPriority = 1;
  s.bEnablePriorityChoice = 1;
  s.bEnableShowCurrentVideoOutput = 1;
  s.bEnumVideoOutputs = 1;
  s.bEnableVideoOutputChoice = 1;
  s.bEnumSpecificControls = 1;
  s.bEnableStandardControlsChanges = 1;
  s.bForceUserValues = 1;
  s.maxcount = 0;
  vcam::clear_trace();
  EXPECT_EQ(Run(s), 0);
  // The transcript sets the traced calls among the printed text, which is why one marker can be a
  // message while the others are requests. The trailing space in a request marker ends the name,
  // so a longer name with the same beginning does not match.
  const std::string transcript = vcam::transcript(out_);
  const char* const markers[] = {
      "> ioctl VIDIOC_QUERYCAP ",
      "> ioctl VIDIOC_G_PRIORITY ",
      "> ioctl VIDIOC_S_PRIORITY ",
      "> ioctl VIDIOC_G_OUTPUT ",
      "> ioctl VIDIOC_ENUMOUTPUT ",
      "> ioctl VIDIOC_S_OUTPUT ",
      "> ioctl VIDIOC_G_INPUT ",
      "> ioctl VIDIOC_ENUMINPUT ",
      "> ioctl VIDIOC_S_INPUT ",
      "> ioctl VIDIOC_QUERYSTD ",
      "> ioctl VIDIOC_G_STD ",
      "> ioctl VIDIOC_S_STD ",
      "> ioctl VIDIOC_CROPCAP ",
      "> ioctl VIDIOC_G_FMT ",
      "> ioctl VIDIOC_ENUM_FMT ",
      "> ioctl VIDIOC_S_FMT ",
      "> ioctl VIDIOC_QUERYCTRL ",
      "> ioctl VIDIOC_S_CTRL ",
      "Because you selected to force user parameters",
      "> ioctl VIDIOC_REQBUFS ",
  };
  size_t previous = 0;
  const char* previous_marker = "the open";
  for (const char* marker : markers) {
    // find returns the first occurrence. A stage may repeat its request later without harm, but a
    // request of a later stage made too early fails the order check.
    const size_t at = transcript.find(marker);
    // This must stop the test: npos is the largest size_t, so it would pass the comparison below
    // and then make each later marker fail.
    ASSERT_NE(at, std::string::npos) << marker << "\n" << transcript;
    EXPECT_GT(at, previous) << marker << " does not follow " << previous_marker;
    previous = at;
    previous_marker = marker;
  }
}

TEST_F(RunSequenceOnDevice, OtherMemoryKindRequestsBuffersAndClosesWithStatusZero)
{
  RunSettings s = testsupport::EveryStageOff();
  // The number goes into the request unchanged, as memory=3 in the trace shows. The refusal is a
  // warning: no summary is printed, and the run still pauses, closes the device and returns 0.
  s.memorytype = 3;
  EXPECT_EQ(Run(s), 0);
  EXPECT_EQ(out_, "ioctl() VIDIOC_REQBUFS warning : Invalid argument. \n");
  EXPECT_EQ(vcam::trace_text(),
            "open /dev/video0 rdwr -> ok\nusleep 100000\n"
            "ioctl VIDIOC_REQBUFS type=1 memory=3 count=4 -> -1 EINVAL\nusleep 100000\nclose -> 0\n");
}

TEST_F(RunSequenceOnDevice, AFailedFinalCloseTurnsACompleteRunIntoStatusOne)
{
  RunSettings s = testsupport::EveryStageOff();
  s.maxcount = 2;
  vcam::fail_call(vcam::Call::close, EIO);
  EXPECT_EQ(Run(s), 1);
  // File numbers start at 0, so 00000001 is the second and last of the two frames. Both were
  // saved, and the status is 1 because of the close alone.
  EXPECT_TRUE(std::filesystem::exists("00000001.ppm"));
  // The close's error line, then the summary.
  EXPECT_NE(out_.find("close() error : Input/output error. \nCapture summary : 2 frames captured of 2 asked for, "
                      "2 saved, in "),
            std::string::npos)
      << out_;
}

// The trace stops at the failed query, with neither a pause nor a close after it, so the camera's
// descriptor is still a valid one when the run returns.
TEST_F(RunSequenceOnDevice, FatalCapabilityQueryLeavesTheDeviceOpen)
{
  vcam::fail_request(VIDIOC_QUERYCAP, ENOTTY);
  EXPECT_EQ(Run(DefaultRunSettings()), 1);
  EXPECT_EQ(out_, "ioctl() VIDIOC_QUERYCAP error : Inappropriate ioctl for device. \n");
  EXPECT_EQ(vcam::trace_text(), "open /dev/video0 rdwr -> ok\nusleep 100000\nioctl VIDIOC_QUERYCAP -> -1 ENOTTY\n");
  EXPECT_NE(vcam::descriptor(), -1);
}

TEST_F(RunSequenceOnDevice, NonV4l2NodeWithoutTheCapabilityReportRunsOnToTheCapture)
{
  if (const std::string why = testsupport::WhyNullDeviceIsNotPlainLinux(); !why.empty()) GTEST_SKIP() << why;
  RunSettings s = DefaultRunSettings();
  std::snprintf(s.szDevice, sizeof s.szDevice, "%s", "/dev/null");
  // With the report on, this node would end the run at the capability query. With it off, the
  // refusals checked below are warnings and the run goes on as far as taking a frame off the
  // queue.
  s.bEnumCapabilities = 0;
  s.maxcount = 1;
  // The frame asked for never came: status 1.
  EXPECT_EQ(Run(s), 1);
  EXPECT_NE(out_.find("ioctl() VIDIOC_G_INPUT warning : Inappropriate ioctl for device. \n"), std::string::npos)
      << out_;
  EXPECT_NE(out_.find("Video device buffers allocated : 4. \n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("ioctl() VIDIOC_DQBUF warning : Inappropriate ioctl for device. \n"), std::string::npos) << out_;
  EXPECT_FALSE(std::filesystem::exists("00000000.ppm"));
}

// A metadata node (a UVC camera's second node): the notice after the
// capability line, the report stages as usual, no capture request, status 1.
TEST_F(RunSequenceOnDevice, ANodeWithoutVideoCaptureRunsTheReportsButNotTheCapture)
{
  // The driver as a whole has video capture but this node's own device_caps do not.
  // V4L2_CAP_DEVICE_CAPS says that device_caps is filled in, so the node's bits decide.
  vcam::model().cap.device_caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  vcam::model().cap.capabilities =
      V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  EXPECT_EQ(Run(DefaultRunSettings()), 1);
  // Takes the first line with its newline; the expression below cuts out the second line the same
  // way. If there were no second newline, npos + 1 would wrap to 0 and the length would not be
  // that of a line, so the comparison relies on both newlines.
  const std::string first_line = out_.substr(0, out_.find('\n') + 1);
  EXPECT_EQ(out_.substr(first_line.size(), out_.find('\n', first_line.size()) + 1 - first_line.size()),
            "The device is a metadata capture node, not a video capture node : no frames are captured. The camera's "
            "video node is usually the one before it. \n");
  EXPECT_NE(out_.find("Video data format used"), std::string::npos) << out_;
  const std::string trace = vcam::trace_text();
  EXPECT_NE(trace.find("ioctl VIDIOC_QUERYCTRL"), std::string::npos);
  // Every capture begins by requesting buffers, so the absence of this request shows that the
  // capture was skipped, while the close is still made.
  EXPECT_EQ(trace.find("VIDIOC_REQBUFS"), std::string::npos) << trace;
  EXPECT_EQ(trace.substr(trace.size() - 11), "close -> 0\n") << trace;
  EXPECT_FALSE(std::filesystem::exists("00000000.ppm"));
}

}  // namespace
