#include "stages/VideoStandards.h"

#include <sys/ioctl.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "base/StopSignal.h"
#include "stages/DeviceState.h"
#include "stages/FrameRate.h"
#include "stages/SetThenVerify.h"

void print_video_standards(v4l2_std_id std_set)
{
  v4l2_standard v_std;
  // Every standard of the device is requested; the set only picks the lines.
  // The first failed request, whatever its reason, ends the enumeration; so
  // does a stop signal.
  for (int j = 0; stop_signal() == 0; ++j) {
    std::memset(&v_std, 0, sizeof v_std);
    v_std.index = static_cast<uint32_t>(j);
    if (ioctl(device.fd, VIDIOC_ENUMSTD, &v_std) == -1) return;
    if ((v_std.id & std_set) != 0) {
      std::printf("     %.*s (identifier : %" PRIu64
                  ", frame period : %u/%us (%dHz), total lines per frame including blanking : %u)\n",
                  static_cast<int>(sizeof v_std.name), reinterpret_cast<const char*>(v_std.name),
                  static_cast<uint64_t>(v_std.id), v_std.frameperiod.numerator, v_std.frameperiod.denominator,
                  frame_rate_from_period(v_std.frameperiod.numerator, v_std.frameperiod.denominator), v_std.framelines);
    }
  }
}

namespace {

// Asks `request` (VIDIOC_QUERYSTD, VIDIOC_G_STD) for a set of standards and
// lists it under `heading`, or warns as `call`; then the settle pause.
void show_standards(unsigned long request, const char* call, const char* heading)
{
  device.v_std_id = 0;
  if (ioctl(device.fd, request, &device.v_std_id) == -1) {
    print_warning(call);
  } else {
    std::printf("%s", heading);
    print_video_standards(device.v_std_id);
  }
  settle_pause();
}

}  // namespace

void show_sensed_video_standard(const RunSettings& /*settings*/)
{
  show_standards(VIDIOC_QUERYSTD, "ioctl() VIDIOC_QUERYSTD", "Video device possible sensed standards : \n");
}

void show_current_video_standard(const RunSettings& /*settings*/)
{
  show_standards(VIDIOC_G_STD, "ioctl() VIDIOC_G_STD", "Video device current standard : \n");
}

// Any difference in the 64 bits, narrower or wider, draws the notice.
// Unverified, the requested set is reported as the one in use.
constexpr SetThenVerify kStandardChoice = {
    .set_request = VIDIOC_S_STD,
    .set_call = "ioctl() VIDIOC_S_STD",
    .get_request = VIDIOC_G_STD,
    .get_call = "ioctl() VIDIOC_G_STD",
    .notice = "An unsupported video standard setting was specified. ",
    .read_back_from_zero = true,
    .unverified_keeps_request = true,
};

void choose_video_standard(const RunSettings& settings)
{
  device.v_std_id = settings.standard;
  set_then_verify(kStandardChoice, device.v_std_id);

  std::printf("Video standard used : \n");
  print_video_standards(device.v_std_id);
}
