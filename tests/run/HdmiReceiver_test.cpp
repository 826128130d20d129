// Whole runs on the virtual HDMI receiver: the timings applied before the
// format, no standard request, the compose rectangle mended, and a source
// change or a lost signal during the capture ending it with its cause.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/RunSettings.h"
#include "run/RunSequence.h"
#include "stages/DeviceState.h"
#include "support/ScratchDir.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace {

// Runs the whole program against the virtual camera's HDMI profile and judges each run by its
// status, its printed lines, the request trace and the frame files. Run stores the captured output
// in out_, which Printed searches, so Run has to come first. The device state and the virtual
// camera outlive a single run, so both are reset before each test, and a test adjusts the camera
// model only after that reset.
class HdmiRun : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ResetDeviceState();
    vcam::reset(vcam::Profile::hdmi);
  }

  int Run(const RunSettings& s)
  {
    testsupport::StdoutCapture capture;
    const int status = RunVidprobe(s);
    out_ = capture.finish();
    return status;
  }

  bool Printed(const std::string& line) const { return out_.find(line) != std::string::npos; }

  testsupport::ScratchDir dir_;
  std::string out_;
};

TEST_F(HdmiRun, TheDefaultsCaptureTheSourceAtItsOwnSize)
{
  RunSettings s = DefaultRunSettings();
  s.maxcount = 3;
  EXPECT_EQ(Run(s), 0) << out_;
  EXPECT_TRUE(Printed("DV timings used, 1920 x 1080, progressive, 60.00 Hz, pixel clock : 148500000 Hz. \n")) << out_;
  EXPECT_TRUE(Printed("Video input 0 takes DV timings, not standards : no standard is asked. \n")) << out_;
  EXPECT_TRUE(Printed("Video compose rectangle used : (0, 0) 1920 x 1080. \n")) << out_;
  const std::string trace = vcam::trace_text();
  for (const char* request : {"VIDIOC_QUERYSTD", "VIDIOC_G_STD", "VIDIOC_S_STD"}) {
    EXPECT_EQ(trace.find(request), std::string::npos) << request;
  }
  // The timings come before the format, so the format stages see the new size.
  EXPECT_LT(trace.find("VIDIOC_S_DV_TIMINGS"), trace.find("VIDIOC_S_FMT"));
  EXPECT_NE(trace.find("ioctl VIDIOC_SUBSCRIBE_EVENT -> 0"), std::string::npos);
  // Three frames are numbered 0 to 2, so this is the last one. The assertion stops the test before
  // the file is opened.
  ASSERT_TRUE(std::filesystem::exists("00000002.ppm"));
  std::FILE* f = std::fopen("00000002.ppm", "rb");
  ASSERT_NE(f, nullptr);
  char header[32] = {};
  // The expected header is 17 bytes: 3 for the P6 line and 14 for the line with the width, height
  // and maximum value.
  EXPECT_EQ(std::fread(header, 1, 17, f), 17u);
  std::fclose(f);
  EXPECT_EQ(std::string(header, 17), "P6\n1920 1080 255\n");
}

TEST_F(HdmiRun, ASourceChangeDuringTheCaptureEndsItWithItsCause)
{
  struct Case {
    const char* name;
    v4l2_dv_timings to;
    const char* line;
  };
  // The first row's rate follows from its totals: 1280 + 110 + 40 + 220 = 1650 pixels by 720 + 5 +
  // 5 + 20 = 750 lines, and 74250000 / (1650 x 750) = 60.00 Hz. The second row's zeroed timings
  // stand for a lost signal.
  const Case cases[] = {
      {"new resolution", vcam::make_bt_timings(1280, 720, 74250000, {110, 40, 220}, {5, 5, 20}, 1),
       "Capture ended early : the source changed (now 1280 x 720, progressive, 60.00 Hz). \n"},
      {"signal lost", v4l2_dv_timings{}, "Capture ended early : the signal was lost. \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so each row resets the state itself, before it schedules
    // its source change.
    ResetDeviceState();
    vcam::reset(vcam::Profile::hdmi);
    vcam::model().source_change_after = 2;
    vcam::model().source_change_to = c.to;
    RunSettings s = DefaultRunSettings();
    s.maxcount = 10;
    s.width = 1920;
    s.height = 1080;
    // Only the four code characters are replaced; the rest of the array keeps its default content.
    s.szFourCC[0] = 'R', s.szFourCC[1] = 'G', s.szFourCC[2] = 'B', s.szFourCC[3] = '3';
    EXPECT_EQ(Run(s), 1) << out_;
    EXPECT_TRUE(Printed(c.line)) << out_;
    const std::string trace = vcam::trace_text();
    EXPECT_NE(trace.find("ioctl VIDIOC_DQEVENT -> 0"), std::string::npos);
    EXPECT_NE(trace.find("ioctl VIDIOC_STREAMOFF"), std::string::npos) << "the capture is torn down as usual";
    // Ten frames are asked for and the change is set for after two, so a sixth file would mean the
    // capture ran on. Both rows share one folder, so a file left by the first would fail the
    // second as well.
    EXPECT_FALSE(std::filesystem::exists("00000005.ppm"));
  }
}

// With read() and an unbounded frame wait the events are watched all the same.
TEST_F(HdmiRun, ReadCaptureWithoutTimeOutWatchesTheSourceToo)
{
  // No new timings are set here, and the expected cause is therefore the lost signal, not a new
  // resolution.
  vcam::model().source_change_after = 1;
  RunSettings s = DefaultRunSettings();
  s.maxcount = 10;
  s.bUseOptimizedCaptureLoop = 0;
  s.frametimeout = 0;
  EXPECT_EQ(Run(s), 1) << out_;
  EXPECT_TRUE(Printed("Capture ended early : the signal was lost. \n")) << out_;
}

}  // namespace
