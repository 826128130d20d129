#include "stages/VideoOutputs.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "stages/DeviceState.h"
#include "stages/VideoStandards.h"

namespace {

struct OutputTypeFragment {
  uint32_t type;
  const char* text;
};

// Matched by value: at most one fragment; other types print nothing.
constexpr OutputTypeFragment kOutputTypeFragments[] = {
    {1, ", is an analog TV modulator"},
    {2, ", is analog baseband"},
    {3, ", is analog with VGA overlay"},
};

struct OutputCapabilityFragment {
  uint32_t mask;
  const char* text;
};

// Tested as bits, in this order. The first two masks (presets, custom timings)
// lost their names in the current header, so the numbers are used throughout.
constexpr OutputCapabilityFragment kOutputCapabilityFragments[] = {
    {0x1, ", supports S_DV_PRESET"},
    {0x2, ", supports S_DV_TIMINGS"},
    {0x4, ", supports S_STD (standard choice)"},
};

void print_output_line(const RunSettings& settings)
{
  const v4l2_output& out = device.v_out;
  std::printf(
      "Device video output number : %u, name : %.*s, type identifier : %u, associated modulator number (if modulator) "
      ": %u",
      out.index, static_cast<int>(sizeof out.name), reinterpret_cast<const char*>(out.name), out.type, out.modulator);
  for (const OutputTypeFragment& fragment : kOutputTypeFragments) {
    if (out.type == fragment.type) {
      std::fputs(fragment.text, stdout);
    }
  }
  for (const OutputCapabilityFragment& fragment : kOutputCapabilityFragments) {
    if (out.capabilities & fragment.mask) {
      std::fputs(fragment.text, stdout);
    }
  }
  if (settings.bEnumAllSupportedVideoOutputsStandards) {
    std::printf(", supported standards : \n");
    print_video_standards(out.std);
  } else {
    std::printf(". \n");
  }
}

}  // namespace

void show_current_video_output(const RunSettings& /*settings*/)
{
  device.videooutputarg = 0;
  if (ioctl(device.fd, VIDIOC_G_OUTPUT, &device.videooutputarg) == -1) {
    print_warning("ioctl() VIDIOC_G_OUTPUT");
  } else {
    std::printf("Video device current output number : %u. \n", static_cast<unsigned>(device.videooutputarg));
  }
  settle_pause();
}

void enum_video_outputs(const RunSettings& settings)
{
  // The first failed request, whatever its reason, is the end of the list.
  for (int i = 0;; ++i) {
    std::memset(&device.v_out, 0, sizeof device.v_out);
    device.v_out.index = static_cast<uint32_t>(i);
    if (ioctl(device.fd, VIDIOC_ENUMOUTPUT, &device.v_out) == -1) {
      settle_pause();
      std::printf("\n");
      return;
    }
    settle_pause();
    print_output_line(settings);
  }
}

void choose_video_output(const RunSettings& settings)
{
  device.videooutputarg = settings.videooutput;
  if (ioctl(device.fd, VIDIOC_S_OUTPUT, &device.videooutputarg) == -1) {
    print_warning("ioctl() VIDIOC_S_OUTPUT");
  }
  settle_pause();

  device.videooutputarg = 0;
  if (ioctl(device.fd, VIDIOC_G_OUTPUT, &device.videooutputarg) == -1) {
    print_warning("ioctl() VIDIOC_G_OUTPUT");
    // Unverified: the requested output is reported as the one in use.
    device.videooutputarg = settings.videooutput;
  } else if (device.videooutputarg != settings.videooutput) {
    print_notice("An unsupported video output setting was specified. ");
  }
  settle_pause();

  std::printf("Video output used : %d. \n", device.videooutputarg);
}
