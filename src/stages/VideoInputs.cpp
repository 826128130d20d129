#include "stages/VideoInputs.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "stages/DeviceState.h"
#include "stages/VideoStandards.h"

namespace {

struct BitFragment {
  uint32_t mask;
  const char* text;
};

// Input types are tested as bits, not values: a type of 3 prints both.
constexpr BitFragment kInputTypeFragments[] = {
    {0x1, ", use a tuner"},
    {0x2, ", is analog baseband"},
};

// Tested in this order. The first two masks (presets, custom timings) lost
// their names in the current header, so the numbers are used throughout.
constexpr BitFragment kInputCapabilityFragments[] = {
    {0x1, ", supports S_DV_PRESET"},
    {0x2, ", supports S_DV_TIMINGS"},
    {0x4, ", supports S_STD (standard choice)"},
};

// Signal status of the selected input; other bits print nothing.
constexpr BitFragment kInputStatusFragments[] = {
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

template <size_t N>
void print_bit_fragments(const BitFragment (&table)[N], uint32_t bits)
{
  for (const BitFragment& fragment : table) {
    if (bits & fragment.mask) {
      std::fputs(fragment.text, stdout);
    }
  }
}

// The opening of every input line: number, name, type, tuner, type fragments.
void print_input_line_opening()
{
  const v4l2_input& in = device.v_in;
  std::printf(
      "Device video input number : %u, name : %.*s, type identifier : %u, associated tuner number (if tuner) : %u",
      in.index, static_cast<int>(sizeof in.name), reinterpret_cast<const char*>(in.name), in.type, in.tuner);
  print_bit_fragments(kInputTypeFragments, in.type);
}

}  // namespace

void show_current_video_input(const RunSettings& /*settings*/)
{
  device.videoinputarg = 0;
  if (ioctl(device.fd, VIDIOC_G_INPUT, &device.videoinputarg) == -1) {
    print_warning("ioctl() VIDIOC_G_INPUT");
  } else {
    std::printf("Video device current input number : %u. \n", static_cast<unsigned>(device.videoinputarg));
  }
  settle_pause();
}

void enum_video_inputs(const RunSettings& settings)
{
  // The first failed request, whatever its reason, is the end of the list.
  for (int i = 0;; ++i) {
    std::memset(&device.v_in, 0, sizeof device.v_in);
    device.v_in.index = static_cast<uint32_t>(i);
    if (ioctl(device.fd, VIDIOC_ENUMINPUT, &device.v_in) == -1) {
      settle_pause();
      std::printf("\n");
      return;
    }
    settle_pause();
    print_input_line_opening();
    print_bit_fragments(kInputCapabilityFragments, device.v_in.capabilities);
    if (settings.bEnumAllSupportedVideoInputsStandards) {
      std::printf(", supported standards : \n");
      print_video_standards(device.v_in.std);
    } else {
      std::printf(". \n");
    }
  }
}

void choose_video_input(const RunSettings& settings)
{
  device.videoinputarg = settings.videoinput;
  if (ioctl(device.fd, VIDIOC_S_INPUT, &device.videoinputarg) == -1) {
    print_warning("ioctl() VIDIOC_S_INPUT");
  }
  settle_pause();

  device.videoinputarg = 0;
  if (ioctl(device.fd, VIDIOC_G_INPUT, &device.videoinputarg) == -1) {
    print_warning("ioctl() VIDIOC_G_INPUT");
    // Unverified: the requested input is reported as the one in use.
    device.videoinputarg = settings.videoinput;
  } else if (device.videoinputarg != settings.videoinput) {
    print_notice("An unsupported video input setting was specified. ");
  }
  settle_pause();

  std::printf("Video input used : %d. \n", device.videoinputarg);

  // The signal status of the input in use: no capabilities, no standards.
  std::memset(&device.v_in, 0, sizeof device.v_in);
  device.v_in.index = static_cast<uint32_t>(device.videoinputarg);
  if (ioctl(device.fd, VIDIOC_ENUMINPUT, &device.v_in) == -1) {
    print_warning("ioctl() VIDIOC_ENUMINPUT");
  } else {
    print_input_line_opening();
    print_bit_fragments(kInputStatusFragments, device.v_in.status);
    std::printf(". \n");
  }
  settle_pause();
}
