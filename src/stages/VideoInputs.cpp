#include "stages/VideoInputs.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "stages/DeviceQueries.h"
#include "stages/DeviceState.h"
#include "stages/FlagText.h"
#include "stages/SetThenVerify.h"
#include "stages/VideoStandards.h"

namespace {

// Input types are tested as bits, not values: a type of 3 prints both.
constexpr FlagText kInputTypeFragments[] = {
    {0x1, ", use a tuner"},
    {0x2, ", is analog baseband"},
};

// Tested in this order. The first two masks (presets, custom timings) lost
// their names in the current header, so the numbers are used throughout.
constexpr FlagText kInputCapabilityFragments[] = {
    {0x1, ", supports S_DV_PRESET"},
    {0x2, ", supports S_DV_TIMINGS"},
    {0x4, ", supports S_STD (standard choice)"},
};

// Signal status of the selected input; other bits print nothing.
constexpr FlagText kInputStatusFragments[] = {
    {0x1, ", has attached device off"},
    {0x2, ", does not detect the signal"},
    {0x4, ", supports color decoding, but does not detect color modulation in the signal"},
    {0x10, ", has frames flipped horizontally"},
    {0x20, ", has frames flipped vertically"},
    {0x100, ", has no horizontal sync lock"},
    {0x200, ", has color killer circuit enabled that has shut off color decoding"},
    {0x10000, ", has no synchronization lock"},
    {0x20000, ", has no equalizer lock"},
    {0x40000, ", carrier recovery failed"},
    {0x1000000, ", has Macrovision (copy prevention system) detected"},
    {0x2000000, ", conditional access denied"},
    {0x4000000, ", VTR time constant"},
};

// The opening of every input line: number, name, type, tuner, type fragments.
void print_input_line_opening()
{
  const v4l2_input& in = device.v_in;
  std::printf(
      "Device video input number : %u, name : %.*s, type identifier : %u, associated tuner number (if tuner) : %u",
      in.index, static_cast<int>(sizeof in.name), reinterpret_cast<const char*>(in.name), in.type, in.tuner);
  print_flags(kInputTypeFragments, in.type);
}

}  // namespace

void show_current_video_input(const RunSettings& /*settings*/)
{
  show_current_number(VIDIOC_G_INPUT, "ioctl() VIDIOC_G_INPUT", device.videoinputarg,
                      "Video device current input number : %u. \n");
}

namespace {

void print_listed_input(const RunSettings& settings)
{
  print_input_line_opening();
  print_flags(kInputCapabilityFragments, device.v_in.capabilities);
  if (settings.bEnumAllSupportedVideoInputsStandards) {
    std::printf(", supported standards : \n");
    print_video_standards(device.v_in.std);
  } else {
    std::printf(". \n");
  }
}

}  // namespace

void enum_video_inputs(const RunSettings& settings)
{
  list_by_index(VIDIOC_ENUMINPUT, device.v_in, print_listed_input, settings);
}

// Unverified, the requested input is reported as the one in use.
constexpr SetThenVerify kInputChoice = {
    .set_request = VIDIOC_S_INPUT,
    .set_call = "ioctl() VIDIOC_S_INPUT",
    .get_request = VIDIOC_G_INPUT,
    .get_call = "ioctl() VIDIOC_G_INPUT",
    .notice = "An unsupported video input setting was specified. ",
    .read_back_from_zero = true,
    .unverified_keeps_request = true,
};

void choose_video_input(const RunSettings& settings)
{
  device.videoinputarg = settings.videoinput;
  set_then_verify(kInputChoice, device.videoinputarg);

  std::printf("Video input used : %d. \n", device.videoinputarg);

  // The signal status of the input in use: no capabilities, no standards.
  std::memset(&device.v_in, 0, sizeof device.v_in);
  device.v_in.index = static_cast<uint32_t>(device.videoinputarg);
  if (ioctl(device.fd, VIDIOC_ENUMINPUT, &device.v_in) == -1) {
    print_warning("ioctl() VIDIOC_ENUMINPUT");
  } else {
    print_input_line_opening();
    print_flags(kInputStatusFragments, device.v_in.status);
    std::printf(". \n");
    device.input_in_use_caps = device.v_in.capabilities;
    device.input_in_use_known = 1;
  }
  settle_pause();
}
