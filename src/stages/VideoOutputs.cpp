#include "stages/VideoOutputs.h"

#include <cstdio>

#include "base/Console.h"
#include "stages/DeviceQueries.h"
#include "stages/DeviceState.h"
#include "stages/FlagText.h"
#include "stages/SetThenVerify.h"
#include "stages/VideoStandards.h"

namespace {

// Indexed by the type's value: at most one fragment; other types print nothing.
constexpr const char* kOutputTypeFragments[] = {
    "",                              // 0
    ", is an analog TV modulator",   // V4L2_OUTPUT_TYPE_MODULATOR
    ", is analog baseband",          // V4L2_OUTPUT_TYPE_ANALOG
    ", is analog with VGA overlay",  // V4L2_OUTPUT_TYPE_ANALOGVGAOVERLAY
};

// Tested as bits, in this order. The first two masks (presets, custom timings)
// lost their names in the current header, so the numbers are used throughout.
constexpr FlagText kOutputCapabilityFragments[] = {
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
  std::fputs(value_text(kOutputTypeFragments, out.type, ""), stdout);
  print_flags(kOutputCapabilityFragments, out.capabilities);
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
  show_current_number(VIDIOC_G_OUTPUT, "ioctl() VIDIOC_G_OUTPUT", device.videooutputarg,
                      "Video device current output number : %u. \n");
}

void enum_video_outputs(const RunSettings& settings)
{
  list_by_index(VIDIOC_ENUMOUTPUT, device.v_out, print_output_line, settings);
}

// Unverified, the requested output is reported as the one in use.
constexpr SetThenVerify kOutputChoice = {
    .set_request = VIDIOC_S_OUTPUT,
    .set_call = "ioctl() VIDIOC_S_OUTPUT",
    .get_request = VIDIOC_G_OUTPUT,
    .get_call = "ioctl() VIDIOC_G_OUTPUT",
    .notice = "An unsupported video output setting was specified. ",
    .read_back_from_zero = true,
    .unverified_keeps_request = true,
};

void choose_video_output(const RunSettings& settings)
{
  device.videooutputarg = settings.videooutput;
  set_then_verify(kOutputChoice, device.videooutputarg);

  std::printf("Video output used : %d. \n", device.videooutputarg);
}
