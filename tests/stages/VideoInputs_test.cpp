// The video input steps: current input, input list, input choice with status.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "stages/VideoInputs.h"

namespace {

using stagetest::Refuse;

// Checks the steps that show the current video input, list the inputs and choose one, by comparing
// printed text, call order and the bytes of sent records. Each test resets the virtual camera,
// edits its model, sets the step switches and hands the steps to the harness, which opens the
// device, runs them and closes it. Some tests layer a driver behaviour on top to force failures or
// serve standards. The steps share the global device state, so several tests fill it with junk
// first to show that records are cleared before they are sent.
void RunInputSteps(const RunSettings& s)
{
  if (s.bEnableShowCurrentVideoInput) show_current_video_input(s);
  if (s.bEnumVideoInputs) enum_video_inputs(s);
  if (s.bEnableVideoInputChoice) choose_video_input(s);
}

// Stops before any line ending because the two uses differ: the list goes on with the supported
// standards, while the status line closes with a full stop.
const char kCameraOpening[] =
    "Device video input number : 0, name : Camera 1, type identifier : 2, associated tuner number (if tuner) : 0, is "
    "analog baseband";

// The defaults switch on all three steps and ask for input 1, which a camera with one input does
// not have. The set fails with EINVAL, the read-back gives 0, and the final lines describe input
// 0.
TEST(VideoInputs, WebcamWithOneInputAndTheDefaults)
{
  stagetest::Fresh(vcam::Profile::webcam);
  vcam::model().inputs = {vcam::make_input("Camera 1", V4L2_INPUT_TYPE_CAMERA)};
  vcam::model().current_input = 0;
  const RunSettings s = DefaultRunSettings();
  // Written after Fresh, which would otherwise zero it again. The values sent with the two reads
  // are later compared with 0, so a leftover 77 would be noticed.
  device.videoinputarg = 77;
  const stagetest::StageResult r = stagetest::Run([&] { RunInputSteps(s); });
  EXPECT_EQ(r.out, std::string("Video device current input number : 0. \n") + kCameraOpening +
                       ", supported standards : \n"
                       "\n"
                       "ioctl() VIDIOC_S_INPUT warning : Invalid argument. \n"
                       "An unsupported video input setting was specified. \n"
                       "Video input used : 0. \n" +
                       kCameraOpening + ". \n");
  // The standard list asks once and finds no standard; no pause follows it.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"VIDIOC_G_INPUT -> 0", "pause", "VIDIOC_ENUMINPUT -> 0", "pause",
                                               "VIDIOC_ENUMSTD -> -1 ENOTTY", "VIDIOC_ENUMINPUT -> -1 EINVAL", "pause",
                                               "VIDIOC_S_INPUT -> -1 EINVAL", "pause", "VIDIOC_G_INPUT -> 0", "pause",
                                               "VIDIOC_ENUMINPUT -> 0", "pause"}));
  ASSERT_EQ(r.sent_with(VIDIOC_S_INPUT).size(), 1u);
  EXPECT_EQ(r.sent_with(VIDIOC_S_INPUT)[0].as<int>(), 1);
  // Both reads of the current input start from 0, not from what the record held.
  const auto gets = r.sent_with(VIDIOC_G_INPUT);
  // Stops the test on a wrong count, because the indexing below would run past the end of the
  // vector.
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].as<int>(), 0);
  EXPECT_EQ(gets[1].as<int>(), 0);
  // The status query asks for the input read back, not the one requested.
  const auto enums = r.sent_with(VIDIOC_ENUMINPUT);
  // The list sends two of these, index 0 and then index 1, whose EINVAL ends it. The third is the
  // status query of the choice step.
  ASSERT_EQ(enums.size(), 3u);
  EXPECT_EQ(enums[2].as<v4l2_input>().index, 0u);
}

// Both reads of the current input fail, once in the show step and once after the set. The show
// step then prints just its warning, while the choice step falls back to the requested input 1 and
// still queries its status, which supplies the missing-signal text.
TEST(VideoInputs, ReadBackFailureReportsTheRequestedInput)
{
  stagetest::Fresh(vcam::Profile::webcam);
  vcam::model().inputs = {vcam::make_input("Camera 1", V4L2_INPUT_TYPE_CAMERA),
                          vcam::make_input("Camera 2", V4L2_INPUT_TYPE_CAMERA, 0, V4L2_IN_ST_NO_SIGNAL)};
  RunSettings s = testsupport::EveryStageOff();
  s.bEnableShowCurrentVideoInput = 1;
  s.bEnableVideoInputChoice = 1;
  s.videoinput = 1;
  // Junk in the shared record, put there after Fresh has zeroed it, makes the byte comparison at
  // the end fail if the step sets the index without clearing the rest.
  std::memset(&device.v_in, 0xAB, sizeof device.v_in);
  const stagetest::StageResult r = stagetest::Run([&] { RunInputSteps(s); },
                                                  [](unsigned long request, void*) -> std::optional<int> {
                                                    if (request == VIDIOC_G_INPUT) return Refuse(EIO);
                                                    return std::nullopt;
                                                  });
  EXPECT_EQ(r.out,
            "ioctl() VIDIOC_G_INPUT warning : Input/output error. \n"
            "ioctl() VIDIOC_G_INPUT warning : Input/output error. \n"
            "Video input used : 1. \n"
            "Device video input number : 1, name : Camera 2, type identifier : 2, associated tuner number (if tuner) "
            ": 0, is analog baseband, does not detect the signal. \n");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"VIDIOC_G_INPUT -> -1 EIO", "pause", "VIDIOC_S_INPUT -> 0", "pause",
                                               "VIDIOC_G_INPUT -> -1 EIO", "pause", "VIDIOC_ENUMINPUT -> 0", "pause"}));
  // The status query goes out on a cleared record holding only the input in use.
  ASSERT_EQ(r.sent_with(VIDIOC_ENUMINPUT).size(), 1u);
  EXPECT_EQ(r.sent_with(VIDIOC_ENUMINPUT)[0].bytes,
            stagetest::ClearedRecord<v4l2_input>([](v4l2_input& in) { in.index = 1; }));
}

// The set and the read-back succeed, so the input used is still printed. Only the description line
// is missing, replaced by the warning, and the pause after the query remains.
TEST(VideoInputs, StatusQueryFailurePrintsItsWarningAndPauses)
{
  stagetest::Fresh(vcam::Profile::webcam);
  vcam::model().inputs = {vcam::make_input("Camera 1", V4L2_INPUT_TYPE_CAMERA)};
  RunSettings s = testsupport::EveryStageOff();
  s.bEnableVideoInputChoice = 1;
  s.videoinput = 0;
  const stagetest::StageResult r = stagetest::Run([&] { choose_video_input(s); },
                                                  [](unsigned long request, void*) -> std::optional<int> {
                                                    if (request == VIDIOC_ENUMINPUT) return Refuse(EINVAL);
                                                    return std::nullopt;
                                                  });
  EXPECT_EQ(r.out, "Video input used : 0. \nioctl() VIDIOC_ENUMINPUT warning : Invalid argument. \n");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"VIDIOC_S_INPUT -> 0", "pause", "VIDIOC_G_INPUT -> 0", "pause",
                                               "VIDIOC_ENUMINPUT -> -1 EINVAL", "pause"}));
}

// The EINVAL at index 0 is the normal end of the list, so no warning is expected. Standards are
// switched on to show that none are requested when there is no input to attach them to.
TEST(VideoInputs, DeviceWithoutInputsListsOnlyTheEmptyLine)
{
  stagetest::Fresh(vcam::Profile::webcam);
  vcam::model().inputs.clear();
  RunSettings s = testsupport::EveryStageOff();
  s.bEnumVideoInputs = 1;
  s.bEnumAllSupportedVideoInputsStandards = 1;
  const stagetest::StageResult r = stagetest::Run([&] { enum_video_inputs(s); });
  EXPECT_EQ(r.out, "\n");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"VIDIOC_ENUMINPUT -> -1 EINVAL", "pause"}));
}

// Type and capabilities are printed as separate bits. Type 3 gives both the tuner and the baseband
// text, whereas 4 and 0 give neither. The 32-letter name fills the whole name field of v4l2_input,
// leaving no room for a terminating zero, so printing has to stop at the field's end.
TEST(VideoInputs, ListFragmentsForTypesAndCapabilities)
{
  stagetest::Fresh(vcam::Profile::tv);
  vcam::Model& m = vcam::model();
  m.inputs = {
      vcam::make_input("Television", V4L2_INPUT_TYPE_TUNER, V4L2_STD_PAL),
      vcam::make_input("Both kinds", 3, V4L2_STD_PAL),
      vcam::make_input("Type four", 4, V4L2_STD_PAL),
      vcam::make_input(std::string(32, 'I'), 0, V4L2_STD_PAL),
  };
  m.inputs[0].tuner = 2;
  // 0x7 sets the three bits that have text; 0x2 below sets just S_DV_TIMINGS, and 0xF8 sets only
  // bits outside those three, which add nothing to the line.
  m.inputs[1].capabilities = 0x7;
  m.inputs[2].capabilities = 0x2;
  m.inputs[3].capabilities = 0xF8;
  m.current_input = 0;
  RunSettings s = testsupport::EveryStageOff();
  s.bEnumVideoInputs = 1;
  // With standards off, each line ends in a full stop and no VIDIOC_ENUMSTD is needed.
  s.bEnumAllSupportedVideoInputsStandards = 0;
  std::memset(&device.v_in, 0xAB, sizeof device.v_in);
  const stagetest::StageResult r = stagetest::Run([&] { enum_video_inputs(s); });
  EXPECT_EQ(r.out,
            "Device video input number : 0, name : Television, type identifier : 1, associated tuner number (if "
            "tuner) : 2, use a tuner, supports S_STD (standard choice). \n"
            "Device video input number : 1, name : Both kinds, type identifier : 3, associated tuner number (if "
            "tuner) : 0, use a tuner, is analog baseband, supports S_DV_PRESET, supports S_DV_TIMINGS, supports "
            "S_STD (standard choice). \n"
            "Device video input number : 2, name : Type four, type identifier : 4, associated tuner number (if "
            "tuner) : 0, supports S_DV_TIMINGS. \n"
            "Device video input number : 3, name : IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII, type identifier : 0, associated "
            "tuner number (if tuner) : 0. \n"
            "\n");
  const auto sent = r.sent_with(VIDIOC_ENUMINPUT);
  // Four inputs plus the request for index 4 that fails and ends the list.
  ASSERT_EQ(sent.size(), 5u);
  for (uint32_t i = 0; i < sent.size(); ++i) {
    // Compares the whole record, so neither the junk nor the camera's answer for the previous
    // input may remain in the next request.
    EXPECT_EQ(sent[i].bytes, stagetest::ClearedRecord<v4l2_input>([i](v4l2_input& in) { in.index = i; }))
        << "index " << i;
  }
}

// The driver serves the same three standards for both inputs, so the step itself must filter them
// by each input's mask: PAL alone for Composite, NTSC and SECAM for S-Video.
TEST(VideoInputs, ListFollowsEachInputWithItsStandards)
{
  stagetest::Fresh(vcam::Profile::tv);
  vcam::model().inputs = {vcam::make_input("Composite", V4L2_INPUT_TYPE_CAMERA, V4L2_STD_PAL),
                          vcam::make_input("S-Video", V4L2_INPUT_TYPE_CAMERA, V4L2_STD_NTSC | V4L2_STD_SECAM)};
  RunSettings s = testsupport::EveryStageOff();
  s.bEnumVideoInputs = 1;
  s.bEnumAllSupportedVideoInputsStandards = 1;
  // The device's standards, the same whichever input is current.
  const stagetest::StageResult r = stagetest::Run(
      [&] { enum_video_inputs(s); },
      stagetest::ServeStandards({vcam::make_standard(V4L2_STD_PAL, "PAL"), vcam::make_standard(V4L2_STD_NTSC, "NTSC"),
                                 vcam::make_standard(V4L2_STD_SECAM, "SECAM")}));
  // Identifiers are the standard masks in decimal, for example 0xB000 as 45056 for NTSC. The rate
  // is cut to a whole number: 30000/1001 is about 29.97 and prints as 29Hz.
  EXPECT_EQ(r.out,
            "Device video input number : 0, name : Composite, type identifier : 2, associated tuner number (if tuner) "
            ": 0, is analog baseband, supports S_STD (standard choice), supported standards : \n"
            "     PAL (identifier : 255, frame period : 1/25s (25Hz), total lines per frame including blanking : 625)\n"
            "Device video input number : 1, name : S-Video, type identifier : 2, associated tuner number (if tuner) "
            ": 0, is analog baseband, supports S_STD (standard choice), supported standards : \n"
            "     NTSC (identifier : 45056, frame period : 1001/30000s (29Hz), total lines per frame including "
            "blanking : 525)\n"
            "     SECAM (identifier : 16711680, frame period : 1/25s (25Hz), total lines per frame including blanking "
            ": 625)\n"
            "\n");
}

struct StatusCase {
  const char* name;
  uint32_t status;
  // Text expected between the input type and the closing full stop; each fragment brings its own
  // leading comma, so an empty string leaves the line intact.
  std::string fragments;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const StatusCase& c, std::ostream* os)
{
  *os << c.name;
}

class InputStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(InputStatus, StatusLineCarriesTheSetBitsInOrder)
{
  const StatusCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::tv);
  vcam::model().inputs = {vcam::make_input("Tuner", V4L2_INPUT_TYPE_TUNER, V4L2_STD_PAL, c.status)};
  // All three printable capabilities are set, yet the expected line names none of them: the status
  // line leaves out what the list would print.
  vcam::model().inputs[0].capabilities = 0x7;
  vcam::model().current_input = 0;
  RunSettings s = testsupport::EveryStageOff();
  s.bEnableVideoInputChoice = 1;
  s.videoinput = 0;
  const stagetest::StageResult r = stagetest::Run([&] { choose_video_input(s); });
  EXPECT_EQ(r.out,
            "Video input used : 0. \n"
            "Device video input number : 0, name : Tuner, type identifier : 1, associated tuner number (if "
            "tuner) : 0, use a tuner" +
                c.fragments + ". \n");
}

// UnknownBitsOnly is the exact complement of the 13 bits that have text, 0x07070337, and so must
// print nothing. Every sets all 32 bits and expects just those 13 fragments, in ascending bit
// order. HighGroup covers the top three, 0x1000000, 0x2000000 and 0x4000000. A newly printed
// status bit needs changes to both UnknownBitsOnly and Every.
INSTANTIATE_TEST_SUITE_P(
    Bits, InputStatus,
    testing::Values(
        StatusCase{"SignalPresent", 0, ""}, StatusCase{"UnknownBitsOnly", 0xF8F8FCC8, ""},
        StatusCase{"NoPowerNoSignal", 0x3, ", has attached device off, does not detect the signal"},
        StatusCase{"Every", 0xFFFFFFFF,
                   ", has attached device off, does not detect the signal, supports color decoding, but does not "
                   "detect color modulation in the signal, has frames flipped horizontally, has frames flipped "
                   "vertically, has no horizontal sync lock, has color killer circuit enabled that has shut off color "
                   "decoding, has no synchronization lock, has no equalizer lock, carrier recovery failed, has "
                   "Macrovision (copy prevention system) detected, conditional access denied, VTR time constant"},
        StatusCase{"HighGroup", 0x7000000,
                   ", has Macrovision (copy prevention system) detected, conditional access denied, VTR time "
                   "constant"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

}  // namespace
