// The video output steps: current output, output list, output choice.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "stages/VideoOutputs.h"

namespace {

using stagetest::Refuse;

// Builds on settings with each stage switched off, so the requests recorded by a test come from
// these three steps and nothing else.
RunSettings AllOutputSteps()
{
  RunSettings s = testsupport::EveryStageOff();
  s.bEnableShowCurrentVideoOutput = 1;
  s.bEnumVideoOutputs = 1;
  s.bEnableVideoOutputChoice = 1;
  return s;
}

// Keeps a fixed order of show, list, choose, each behind its own flag. The expected call list of
// the first test depends on that order.
void RunOutputSteps(const RunSettings& s)
{
  if (s.bEnableShowCurrentVideoOutput) show_current_video_output(s);
  if (s.bEnumVideoOutputs) enum_video_outputs(s);
  if (s.bEnableVideoOutputChoice) choose_video_output(s);
}

TEST(VideoOutputs, CaptureOnlyDeviceWithEveryStepOn)
{
  // This profile has no outputs, so each output request is answered with ENOTTY and each step has
  // to carry on after a refusal.
  stagetest::Fresh(vcam::Profile::webcam);
  RunSettings s = AllOutputSteps();
  // Asks for standards with each output. With no output to list, the expected calls hold no
  // VIDIOC_ENUMSTD.
  s.bEnumAllSupportedVideoOutputsStandards = 1;
  s.videooutput = 2;
  // A stale value left in the shared record. It would turn up in the first VIDIOC_G_OUTPUT if the
  // step did not start from 0.
  device.videooutputarg = 77;
  const stagetest::StageResult r = stagetest::Run([&] { RunOutputSteps(s); });
  // The bare line end comes from the list step, which prints no warning when its first request
  // fails. The last line shows 2, the setting, because the read-back gave nothing to show.
  EXPECT_EQ(r.out,
            "ioctl() VIDIOC_G_OUTPUT warning : Inappropriate ioctl for device. \n"
            "\n"
            "ioctl() VIDIOC_S_OUTPUT warning : Inappropriate ioctl for device. \n"
            "ioctl() VIDIOC_G_OUTPUT warning : Inappropriate ioctl for device. \n"
            "Video output used : 2. \n");
  EXPECT_EQ(r.calls, (std::vector<std::string>{
                         "VIDIOC_G_OUTPUT -> -1 ENOTTY", "pause", "VIDIOC_ENUMOUTPUT -> -1 ENOTTY", "pause",
                         "VIDIOC_S_OUTPUT -> -1 ENOTTY", "pause", "VIDIOC_G_OUTPUT -> -1 ENOTTY", "pause"}));
  // Both reads of the current output start from 0; the set carries the setting.
  const auto gets = r.sent_with(VIDIOC_G_OUTPUT);
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].as<int>(), 0);
  EXPECT_EQ(gets[1].as<int>(), 0);
  ASSERT_EQ(r.sent_with(VIDIOC_S_OUTPUT).size(), 1u);
  EXPECT_EQ(r.sent_with(VIDIOC_S_OUTPUT)[0].as<int>(), 2);
}

// Five outputs covering every type fragment (and two types without one),
// every capability bit and a name that fills its whole field.
void ModelFiveOutputs()
{
  // Edits the shared model in place, so callers run Fresh first and this second, before the step
  // under test.
  vcam::Model& m = vcam::model();
  m.outputs_supported = true;
  m.outputs = {
      vcam::make_output("RF modulator", 1, V4L2_STD_PAL, 3),
      vcam::make_output("Composite", 2, V4L2_STD_NTSC_M),
      vcam::make_output("VGA overlay", 3, V4L2_STD_PAL | V4L2_STD_NTSC_M),
      vcam::make_output("Type four", 4),
      vcam::make_output(std::string(32, 'N'), 0),
  };
  // Matched against the expected lines, 0x5 gives S_DV_PRESET (bit 0) and S_STD (bit 2), 0x2 gives
  // S_DV_TIMINGS and 0x1 S_DV_PRESET alone. 0xF8 sets the remaining bits of the byte, for which
  // nothing is printed.
  m.outputs[1].capabilities = 0x5;
  m.outputs[2].capabilities = 0x2;
  m.outputs[3].capabilities = 0x1;
  m.outputs[4].capabilities = 0xF8;
  // Differs from 0, the value a cleared record holds, so a step that prints 1 must have used the
  // device's answer.
  m.current_output = 1;
  m.std_supported = true;
  m.standards = {vcam::make_standard(V4L2_STD_PAL, "PAL"), vcam::make_standard(V4L2_STD_NTSC_M, "NTSC-M")};
}

// The lines stop before their ending, because it depends on the run: a full stop without
// standards, a "supported standards" heading with them.
const char* const kOutputLines[] = {
    "Device video output number : 0, name : RF modulator, type identifier : 1, associated modulator number (if "
    "modulator) : 3, is an analog TV modulator, supports S_STD (standard choice)",
    "Device video output number : 1, name : Composite, type identifier : 2, associated modulator number (if "
    "modulator) : 0, is analog baseband, supports S_DV_PRESET, supports S_STD (standard choice)",
    "Device video output number : 2, name : VGA overlay, type identifier : 3, associated modulator number (if "
    "modulator) : 0, is analog with VGA overlay, supports S_DV_TIMINGS",
    "Device video output number : 3, name : Type four, type identifier : 4, associated modulator number (if "
    "modulator) : 0, supports S_DV_PRESET",
    "Device video output number : 4, name : NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN, type identifier : 0, associated "
    "modulator number (if modulator) : 0",
};

TEST(VideoOutputs, ListWithoutStandards)
{
  stagetest::Fresh(vcam::Profile::output);
  ModelFiveOutputs();
  RunSettings s = testsupport::EveryStageOff();
  s.bEnumVideoOutputs = 1;
  // Dirty bytes in the record the step reuses. Any that survive into a request make the byte
  // comparison below fail, reserved fields included.
  std::memset(&device.v_out, 0xAB, sizeof device.v_out);
  const stagetest::StageResult r = stagetest::Run([&] { enum_video_outputs(s); });
  std::string expected;
  for (const char* line : kOutputLines) expected += std::string(line) + ". \n";
  expected += "\n";
  EXPECT_EQ(r.out, expected);
  std::vector<std::string> calls;
  for (int i = 0; i < 5; ++i) calls.insert(calls.end(), {"VIDIOC_ENUMOUTPUT -> 0", "pause"});
  // Index 5 is one past the last output. Its EINVAL is the normal end of the list and prints no
  // warning, but is still followed by a pause.
  calls.insert(calls.end(), {"VIDIOC_ENUMOUTPUT -> -1 EINVAL", "pause"});
  EXPECT_EQ(r.calls, calls);
  // Each request goes out on a cleared record holding only its index.
  const auto sent = r.sent_with(VIDIOC_ENUMOUTPUT);
  ASSERT_EQ(sent.size(), 6u);
  for (uint32_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].bytes, stagetest::ClearedRecord<v4l2_output>([i](v4l2_output& out) { out.index = i; }))
        << "index " << i;
  }
}

TEST(VideoOutputs, ListWithStandards)
{
  stagetest::Fresh(vcam::Profile::output);
  ModelFiveOutputs();
  RunSettings s = testsupport::EveryStageOff();
  s.bEnumVideoOutputs = 1;
  s.bEnumAllSupportedVideoOutputsStandards = 1;
  // The device's standards, the same whichever output is current.
  const stagetest::StageResult r =
      stagetest::Run([&] { enum_video_outputs(s); }, stagetest::ServeStandards(vcam::model().standards));
  const std::string pal =
      "     PAL (identifier : 255, frame period : 1/25s (25Hz), total lines per frame including blanking : 625)\n";
  const std::string ntsc =
      "     NTSC-M (identifier : 4096, frame period : 1001/30000s (29Hz), total lines per frame including blanking : "
      "525)\n";
  const std::string opened = ", supported standards : \n";
  // An output's standards are those sharing a bit with its own set: output 0 gets PAL, output 2
  // both. Outputs 3 and 4 were made without a set, so their heading has no lines under it.
  EXPECT_EQ(r.out, kOutputLines[0] + opened + pal + kOutputLines[1] + opened + ntsc + kOutputLines[2] + opened + pal +
                       ntsc + kOutputLines[3] + opened + kOutputLines[4] + opened + "\n");
  // Every output walks the device's whole standard list, without pauses.
  std::vector<std::string> calls;
  for (int i = 0; i < 5; ++i) {
    calls.insert(calls.end(), {"VIDIOC_ENUMOUTPUT -> 0", "pause", "VIDIOC_ENUMSTD -> 0", "VIDIOC_ENUMSTD -> 0",
                               "VIDIOC_ENUMSTD -> -1 EINVAL"});
  }
  calls.insert(calls.end(), {"VIDIOC_ENUMOUTPUT -> -1 EINVAL", "pause"});
  EXPECT_EQ(r.calls, calls);
}

TEST(VideoOutputs, ShowsTheCurrentOutput)
{
  stagetest::Fresh(vcam::Profile::output);
  ModelFiveOutputs();
  RunSettings s = testsupport::EveryStageOff();
  s.bEnableShowCurrentVideoOutput = 1;
  const stagetest::StageResult r = stagetest::Run([&] { show_current_video_output(s); });
  EXPECT_EQ(r.out, "Video device current output number : 1. \n");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"VIDIOC_G_OUTPUT -> 0", "pause"}));
}

// One run of the choice step: the setting to ask for, how the device behaves, and the exact text
// and calls expected. An empty behaviour leaves each request to the modelled device.
struct ChoiceCase {
  const char* name;
  int videooutput;
  stagetest::Behaviour behaviour;
  std::string out;
  std::vector<std::string> calls;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
  *os << c.name;
}

class VideoOutputChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(VideoOutputChoice, VerifiesByReadingBack)
{
  const ChoiceCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::output);
  ModelFiveOutputs();
  RunSettings s = testsupport::EveryStageOff();
  s.bEnableVideoOutputChoice = 1;
  s.videooutput = c.videooutput;
  const stagetest::StageResult r = stagetest::Run([&] { choose_video_output(s); }, c.behaviour);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.calls, c.calls);
}

// Refuses just the read-back. Returning no value passes a request on to the model, so the set
// itself still succeeds.
std::optional<int> ReadBackRefused(unsigned long request, void* /*arg*/)
{
  if (request == VIDIOC_G_OUTPUT) return Refuse(EIO);
  return std::nullopt;
}

// 3 is accepted and read back as 3. 9 is outside outputs 0 to 4, so the set fails, the device
// stays on 1 and the mismatch adds the unsupported line. When the read-back fails there is nothing
// to compare, so that line is absent and the asked 2 is shown.
INSTANTIATE_TEST_SUITE_P(
    Drivers, VideoOutputChoice,
    testing::Values(ChoiceCase{"Accepted",
                               3,
                               {},
                               "Video output used : 3. \n",
                               {"VIDIOC_S_OUTPUT -> 0", "pause", "VIDIOC_G_OUTPUT -> 0", "pause"}},
                    ChoiceCase{"NoSuchOutput",
                               9,
                               {},
                               "ioctl() VIDIOC_S_OUTPUT warning : Invalid argument. \n"
                               "An unsupported video output setting was specified. \n"
                               "Video output used : 1. \n",
                               {"VIDIOC_S_OUTPUT -> -1 EINVAL", "pause", "VIDIOC_G_OUTPUT -> 0", "pause"}},
                    ChoiceCase{"ReadBackFails",
                               2,
                               ReadBackRefused,
                               "ioctl() VIDIOC_G_OUTPUT warning : Input/output error. \n"
                               "Video output used : 2. \n",
                               {"VIDIOC_S_OUTPUT -> 0", "pause", "VIDIOC_G_OUTPUT -> -1 EIO", "pause"}}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

}  // namespace
