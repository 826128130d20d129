// The seventeen control changes, each set, read back and reported.
#include <gtest/gtest.h>

#include <string>

#include "StageHarness.h"
#include "stages/ControlChanges.h"

namespace {

using stagetest::OpenDevice;
using stagetest::Steps;

// The ids in the order the stage sets them.
const std::vector<uint32_t> kOrder = {
    V4L2_CID_BRIGHTNESS,
    V4L2_CID_CONTRAST,
    V4L2_CID_SATURATION,
    V4L2_CID_HUE,
    V4L2_CID_WHITE_BALANCE_TEMPERATURE,
    V4L2_CID_RED_BALANCE,
    V4L2_CID_BLUE_BALANCE,
    V4L2_CID_GAMMA,
    V4L2_CID_GAIN,
    V4L2_CID_SHARPNESS,
    V4L2_CID_BACKLIGHT_COMPENSATION,
    V4L2_CID_POWER_LINE_FREQUENCY,
    V4L2_CID_HFLIP,
    V4L2_CID_VFLIP,
    V4L2_CID_HUE_AUTO,
    V4L2_CID_AUTO_WHITE_BALANCE,
    V4L2_CID_AUTOGAIN,
};

// A device with all seventeen controls, each taking any value from -1000 to 1000.
void OpenWithAllControls()
{
  OpenDevice();
  // Drops the controls of the opened profile, so that the list holds kOrder alone and position i
  // is kOrder[i]. A case below removes hue by its position.
  vcam::model().controls.clear();
  for (uint32_t id : kOrder) {
    // The range is wide enough for the default of 128 and for the values from -30 to 130 used
    // below, so a value is clamped only where a test narrows the range.
    vcam::model().controls.push_back(vcam::make_control(id, V4L2_CTRL_TYPE_INTEGER, "Control", -1000, 1000, 1, 0));
  }
}

// Gives a pointer into the model's own list, so writing through it changes the device. Adding or
// erasing controls can invalidate it. The callers use the result unchecked, which holds because
// OpenWithAllControls has added each id they ask for.
vcam::Control* Find(uint32_t id)
{
  for (vcam::Control& c : vcam::model().controls) {
    if (c.query.id == id) return &c;
  }
  return nullptr;
}

// What one pass of the stage printed, which requests and pauses it made, and which values it sent.
struct ChangeRun {
  std::string text;
  std::vector<std::string> steps;
  std::vector<v4l2_control> sets;  // as sent
};

ChangeRun Change(const RunSettings& s)
{
  ChangeRun run;
  // Leaves the steps of this pass alone in the trace, without those of the setup.
  vcam::clear_trace();
  vcam::set_ioctl_hook([&](unsigned long request, void* arg) -> std::optional<int> {
    // The structure is copied during the call, before the camera answers, so it keeps the value
    // asked for even if the device then clamps it.
    if (request == VIDIOC_S_CTRL) run.sets.push_back(*static_cast<v4l2_control*>(arg));
    // An empty result lets the virtual camera handle the request as usual; the hook only watches.
    return std::nullopt;
  });
  testsupport::StdoutCapture out;
  change_standard_controls(s);
  run.text = out.finish();
  // The hook refers to the local run, so it has to be removed before this function returns.
  vcam::set_ioctl_hook({});
  run.steps = Steps();
  return run;
}

TEST(ControlChanges, DefaultsAcceptedSetsEveryControlInOrder)
{
  OpenWithAllControls();
  const ChangeRun run = Change(testsupport::EveryStageOff());
  EXPECT_EQ(run.text,
            "Brightness : 128. \n"
            "Contrast : 128. \n"
            "Saturation : 128. \n"
            "Hue : 128. \n"
            "White balance temperature : 128. \n"
            "Red balance : 128. \n"
            "Blue balance : 128. \n"
            "Gamma : 128. \n"
            "Gain : 128. \n"
            "Sharpness : 128. \n"
            "Backlight compensation : 0. \n"
            "Power line frequency filter : disabled. \n"
            "Horizontal flip : 0. \n"
            "Vertical flip : 0. \n"
            "Auto hue : 1. \n"
            "Auto white balance : 1. \n"
            "Auto gain : 1. \n");
  // Guards the indexing in the loop below.
  ASSERT_EQ(run.sets.size(), kOrder.size());
  for (size_t i = 0; i < kOrder.size(); ++i) EXPECT_EQ(run.sets[i].id, kOrder[i]) << i;
  std::vector<std::string> expected;
  for (size_t i = 0; i < kOrder.size(); ++i) {
    // Each control takes four steps, so seventeen controls make 68.
    expected.insert(expected.end(), {"VIDIOC_S_CTRL", "pause", "VIDIOC_G_CTRL", "pause"});
  }
  EXPECT_EQ(run.steps, expected);
}

TEST(ControlChanges, EachSettingGoesToItsControlAsItIs)
{
  OpenWithAllControls();
  RunSettings s = testsupport::EveryStageOff();
  // Members in the same order as kOrder, so that settings[i] belongs to kOrder[i]. A control added
  // to one list needs its setting at the same place in the other.
  int RunSettings::*const settings[] = {
      &RunSettings::brightness,
      &RunSettings::contrast,
      &RunSettings::saturation,
      &RunSettings::hue,
      &RunSettings::whitebalancetemperature,
      &RunSettings::redbalance,
      &RunSettings::bluebalance,
      &RunSettings::gamma,
      &RunSettings::gain,
      &RunSettings::sharpness,
      &RunSettings::backlight_compensation,
      &RunSettings::powerfreqfilter,
      &RunSettings::bHorizontalFlip,
      &RunSettings::bVerticalFlip,
      &RunSettings::bEnableAutoHue,
      &RunSettings::bEnableAutoWhiteBalance,
      &RunSettings::bEnableAutoGain,
  };
  // Distinct values, negative ones and a switch-like setting of 2 included:
  // each goes out as the number it holds.
  for (size_t i = 0; i < kOrder.size(); ++i) s.*settings[i] = static_cast<int>(i) * 10 - 30;
  // Replaces the 80 that the formula gives at index 11. That is no known filter value and would
  // print as disabled, while 2 prints as 60Hz.
  s.powerfreqfilter = 2;
  // Replaces 90; a stage that reduced switches to 0 or 1 would send 1 here.
  s.bHorizontalFlip = 2;
  const ChangeRun run = Change(s);
  ASSERT_EQ(run.sets.size(), kOrder.size());
  for (size_t i = 0; i < kOrder.size(); ++i) EXPECT_EQ(run.sets[i].value, s.*settings[i]) << i;
  EXPECT_EQ(run.text,
            "Brightness : -30. \n"
            "Contrast : -20. \n"
            "Saturation : -10. \n"
            "Hue : 0. \n"
            "White balance temperature : 10. \n"
            "Red balance : 20. \n"
            "Blue balance : 30. \n"
            "Gamma : 40. \n"
            "Gain : 50. \n"
            "Sharpness : 60. \n"
            "Backlight compensation : 70. \n"
            "Power line frequency filter : 60Hz. \n"
            "Horizontal flip : 2. \n"
            "Vertical flip : 100. \n"
            "Auto hue : 110. \n"
            "Auto white balance : 120. \n"
            "Auto gain : 130. \n");
}

TEST(ControlChanges, DeviceAnswers)
{
  // The setup may change the settings, the device or both. The expected lines are only a part of
  // the output, enough to cover the control concerned.
  struct Case {
    const char* what;
    std::function<void(RunSettings&)> setup;
    const char* lines;  // printed for the control, in order
  };
  // In the clamped case brightness is asked for as 128, the device holds it at its maximum of 100,
  // and the read back of 100 differs from the request, which brings the message. The printed value
  // is the one read back, not the one asked for.
  const Case cases[] = {
      {"clamped", [](RunSettings&) { Find(V4L2_CID_BRIGHTNESS)->query.maximum = 100; },
       "An unsupported value was specified. \nBrightness : 100. \n"},
      {"missing control",
       [](RunSettings&) {
         auto& controls = vcam::model().controls;
         // With hue gone, both the set and the read fail. The value then prints as 0 without the
         // message about an unsupported value, and "White" shows that the stage goes on to the
         // next control.
         controls.erase(controls.begin() + 3);  // hue
       },
       "Saturation : 128. \nioctl() VIDIOC_S_CTRL warning : Invalid argument. \nioctl() VIDIOC_G_CTRL warning : "
       "Invalid argument. \nHue : 0. \nWhite"},
      {"set refused, read back differs",
       [](RunSettings&) {
         // The refused set leaves the 90 in place. The read still works, and since 90 is not the
         // 128 asked for, the unsupported value message follows the warning.
         Find(V4L2_CID_GAMMA)->set_error = EBUSY;
         Find(V4L2_CID_GAMMA)->value = 90;
       },
       "ioctl() VIDIOC_S_CTRL warning : Device or resource busy. \nAn unsupported value was specified. \nGamma : 90. "
       "\n"},
      {"unreadable", [](RunSettings&) { Find(V4L2_CID_GAIN)->get_error = EIO; },
       "Gamma : 128. \nioctl() VIDIOC_G_CTRL warning : Input/output error. \nGain : 0. \n"},
      {"50 Hz", [](RunSettings& s) { s.powerfreqfilter = 1; }, "Power line frequency filter : 50Hz. \n"},
      {"60 Hz", [](RunSettings& s) { s.powerfreqfilter = 2; }, "Power line frequency filter : 60Hz. \n"},
      {"unknown filter", [](RunSettings& s) { s.powerfreqfilter = 3; }, "Power line frequency filter : disabled. \n"},
      {"unreadable filter",
       [](RunSettings& s) {
         // The filter name comes from the value read back, so a failed read prints "disabled"
         // although 50Hz was asked for.
         s.powerfreqfilter = 1;
         Find(V4L2_CID_POWER_LINE_FREQUENCY)->get_error = EIO;
       },
       "ioctl() VIDIOC_G_CTRL warning : Input/output error. \nPower line frequency filter : disabled. \n"},
  };
  for (const Case& c : cases) {
    // The device is rebuilt for each case, and before the setup, which edits controls that must
    // already exist.
    OpenWithAllControls();
    RunSettings s = testsupport::EveryStageOff();
    c.setup(s);
    const ChangeRun run = Change(s);
    EXPECT_NE(run.text.find(c.lines), std::string::npos) << c.what << ":\n" << run.text;
    // Failures shorten nothing: a refused set is still followed by its pause and its read, and the
    // remaining controls are still changed.
    EXPECT_EQ(run.steps.size(), 4 * kOrder.size()) << c.what;
  }
}

TEST(ControlChanges, SetControlValueLeavesTheReadBackInTheRecord)
{
  OpenWithAllControls();
  Find(V4L2_CID_CONTRAST)->query.minimum = 10;
  testsupport::StdoutCapture out;
  // The request of 3 lies below the minimum of 10, so the device stores 10. The function leaves
  // that read back value in device.v_ctrl, where its caller finds it.
  set_control_value(V4L2_CID_CONTRAST, 3);
  EXPECT_EQ(out.finish(), "An unsupported value was specified. \n");
  EXPECT_EQ(device.v_ctrl.id, static_cast<uint32_t>(V4L2_CID_CONTRAST));
  EXPECT_EQ(device.v_ctrl.value, 10);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"VIDIOC_S_CTRL", "pause", "VIDIOC_G_CTRL", "pause"}));
}

}  // namespace
