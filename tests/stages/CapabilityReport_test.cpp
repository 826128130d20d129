// The capability report line, against the virtual camera.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "stages/CapabilityReport.h"

namespace {

constexpr const char* kLead =
    "Video device name : Card, bus info : usb-1, driver name : drv, driver version : 393728, capabilities identifier "
    ": ";

void SetIdentity(v4l2_capability& cap)
{
  std::memset(&cap, 0, sizeof cap);
  std::memcpy(cap.card, "Card", 4);
  std::memcpy(cap.bus_info, "usb-1", 5);
  std::memcpy(cap.driver, "drv", 3);
  cap.version = 393728;  // 6.2.0
}

struct ReportRun {
  std::string out;
  bool ok;
  std::vector<std::string> calls;  // the requests and pauses of the report alone
};

ReportRun RunReport(const RunSettings& s = testsupport::EveryStageOff())
{
  bool ok = false;
  const stagetest::StageResult result = stagetest::Run([&] { ok = report_capabilities(s); });
  return {result.out, ok, result.calls};
}

struct CapabilityCase {
  const char* name;
  uint32_t capabilities;
  const char* fragments;
};

class CapabilityLine : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(CapabilityLine, PrintsTheFragmentsOfSetBitsInTableOrder)
{
  const CapabilityCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::webcam);
  SetIdentity(vcam::model().cap);
  vcam::model().cap.capabilities = c.capabilities;
  vcam::model().cap.device_caps = c.capabilities;

  const ReportRun run = RunReport();
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.out, std::string(kLead) + std::to_string(c.capabilities) + c.fragments + ". \n");
  EXPECT_EQ(run.calls, (std::vector<std::string>{"VIDIOC_QUERYCAP -> 0", "pause"}));
}

INSTANTIATE_TEST_SUITE_P(
    Capabilities, CapabilityLine,
    ::testing::Values(
        CapabilityCase{"none", 0, ""},
        CapabilityCase{"webcam", 0x1 | 0x1000000 | 0x4000000,
                       ", is a video capture device, supports the read() and/or write() I/O methods, supports the "
                       "streaming I/O methods"},
        CapabilityCase{"unlisted_bits_only", 0x8 | 0x1000, ""},
        CapabilityCase{"every_bit", 0xFFFFFFFF,
                       ", is a video capture device, is a video output device, can do video overlay, is a raw VBI "
                       "capture device (Teletext and Closed Caption data), is a raw VBI output device, is a sliced VBI "
                       "capture device, is a sliced VBI output device, supports RDS data capture, can do video output "
                       "overlay (OSD), can do hardware frequency seek, is an RDS encoder, has a tuner, has audio "
                       "support, is a radio device, has a modulator, supports the read() and/or write() I/O methods, "
                       "supports the asynchronous I/O methods, supports the streaming I/O methods"}),
    [](const ::testing::TestParamInfo<CapabilityCase>& info) { return std::string(info.param.name); });

TEST(CapabilityText, FieldsStopAtTheirTerminatorAndNeverRunPastTheirField)
{
  stagetest::Fresh(vcam::Profile::webcam);
  v4l2_capability& cap = vcam::model().cap;
  std::memset(&cap, 0, sizeof cap);
  std::memset(cap.driver, 'd', sizeof cap.driver);  // 16 bytes, no terminator
  std::memcpy(cap.card, "Cam\0hidden", 10);         // text after the terminator stays unseen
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
  vcam::fail_request(VIDIOC_QUERYCAP, EIO);

  const ReportRun run = RunReport();
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.out, "ioctl() VIDIOC_QUERYCAP error : Input/output error. \n");
  EXPECT_EQ(run.calls, (std::vector<std::string>{"VIDIOC_QUERYCAP -> -1 EIO"}));
}

}  // namespace
