/*
 * Writes a fixed list of picture controls to the device, one after the other, and prints the value
 * each ends up with. Each row of the table ties a control id to the setting that supplies its
 * value and to its output line. set_control_value() does the request and the read-back for one
 * control and leaves the result in device.v_ctrl, which the loop prints before the next control
 * overwrites it.
 */
#include "stages/ControlChanges.h"

#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "base/StopSignal.h"
#include "stages/DeviceState.h"
#include "stages/SetThenVerify.h"

namespace {

// One row of the table. The value is a pointer to a member, so the table can be constant and is
// applied to whichever settings the stage receives.
struct ControlChange {
  uint32_t id;
  int RunSettings::*value;
  const char* line;  // printf format of the line; nullptr for the power line frequency
};

// Set in this order, which is not the order of the ids.
constexpr ControlChange kControlChanges[] = {
    {V4L2_CID_BRIGHTNESS, &RunSettings::brightness, "Brightness : %d. \n"},
    {V4L2_CID_CONTRAST, &RunSettings::contrast, "Contrast : %d. \n"},
    {V4L2_CID_SATURATION, &RunSettings::saturation, "Saturation : %d. \n"},
    {V4L2_CID_HUE, &RunSettings::hue, "Hue : %d. \n"},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, &RunSettings::whitebalancetemperature, "White balance temperature : %d. \n"},
    {V4L2_CID_RED_BALANCE, &RunSettings::redbalance, "Red balance : %d. \n"},
    {V4L2_CID_BLUE_BALANCE, &RunSettings::bluebalance, "Blue balance : %d. \n"},
    {V4L2_CID_GAMMA, &RunSettings::gamma, "Gamma : %d. \n"},
    {V4L2_CID_GAIN, &RunSettings::gain, "Gain : %d. \n"},
    {V4L2_CID_SHARPNESS, &RunSettings::sharpness, "Sharpness : %d. \n"},
    {V4L2_CID_BACKLIGHT_COMPENSATION, &RunSettings::backlight_compensation, "Backlight compensation : %d. \n"},
    {V4L2_CID_POWER_LINE_FREQUENCY, &RunSettings::powerfreqfilter, nullptr},
    {V4L2_CID_HFLIP, &RunSettings::bHorizontalFlip, "Horizontal flip : %d. \n"},
    {V4L2_CID_VFLIP, &RunSettings::bVerticalFlip, "Vertical flip : %d. \n"},
    {V4L2_CID_HUE_AUTO, &RunSettings::bEnableAutoHue, "Auto hue : %d. \n"},
    {V4L2_CID_AUTO_WHITE_BALANCE, &RunSettings::bEnableAutoWhiteBalance, "Auto white balance : %d. \n"},
    {V4L2_CID_AUTOGAIN, &RunSettings::bEnableAutoGain, "Auto gain : %d. \n"},
};

void print_power_line_frequency(int32_t value)
{
  const char* word = "disabled";
  if (value == V4L2_CID_POWER_LINE_FREQUENCY_50HZ) {
    word = "50Hz";
  } else if (value == V4L2_CID_POWER_LINE_FREQUENCY_60HZ) {
    word = "60Hz";
  }
  std::printf("Power line frequency filter : %s. \n", word);
}

// The read-back asks for the same control with a zero value; unverified, the
// value is what the failed request left.
constexpr SetThenVerify kControlChange = {
    .set_request = VIDIOC_S_CTRL,
    .set_call = "ioctl() VIDIOC_S_CTRL",
    .get_request = VIDIOC_G_CTRL,
    .get_call = "ioctl() VIDIOC_G_CTRL",
    .notice = "An unsupported value was specified. ",
    .read_back_from_zero = true,
    .unverified_keeps_request = false,
};

}  // namespace

// Usable for any control id, not just those in the table. There is no return value: a caller finds
// the outcome in device.v_ctrl, and must read it before the next call.
void set_control_value(uint32_t id, int32_t value)
{
  v4l2_control& ctrl = device.v_ctrl;
  std::memset(&ctrl, 0, sizeof ctrl);
  ctrl.id = id;
  ctrl.value = value;
  // The structure goes in whole for the requests, and its value field again as the part to be
  // verified.
  set_then_verify(kControlChange, ctrl, ctrl.value);
}

void change_standard_controls(const RunSettings& settings)
{
  for (const ControlChange& change : kControlChanges) {
    // Tested before each control, so a stop signal leaves the remaining ones untouched; those
    // already set keep their new values.
    if (stop_signal() != 0) return;
    set_control_value(change.id, settings.*change.value);
    if (change.line == nullptr) {
      // Prints the value in device.v_ctrl, not the setting, because the driver may have settled on
      // another one. The null line must be caught here, as printf() needs a real format.
      print_power_line_frequency(device.v_ctrl.value);
    } else {
      // The format comes from the table, so each line there must hold exactly one %d to match this
      // single argument.
      std::printf(change.line, device.v_ctrl.value);
    }
  }
}
