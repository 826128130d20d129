#include "stages/CapabilityReport.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "stages/DeviceState.h"

namespace {

struct CapabilityFragment {
  uint32_t mask;
  const char* text;
};

// Tested in this order; bits not listed print nothing.
constexpr CapabilityFragment kCapabilityFragments[] = {
    {0x1, ", is a video capture device"},
    {0x2, ", is a video output device"},
    {0x4, ", can do video overlay"},
    {0x10, ", is a raw VBI capture device (Teletext and Closed Caption data)"},
    {0x20, ", is a raw VBI output device"},
    {0x40, ", is a sliced VBI capture device"},
    {0x80, ", is a sliced VBI output device"},
    {0x100, ", supports RDS data capture"},
    {0x200, ", can do video output overlay (OSD)"},
    {0x400, ", can do hardware frequency seek"},
    {0x800, ", is an RDS encoder"},
    {0x10000, ", has a tuner"},
    {0x20000, ", has audio support"},
    {0x40000, ", is a radio device"},
    {0x80000, ", has a modulator"},
    {0x1000000, ", supports the read() and/or write() I/O methods"},
    {0x2000000, ", supports the asynchronous I/O methods"},
    {0x4000000, ", supports the streaming I/O methods"},
};

// A device that captures only through the multi-planar interface gets its
// requests with that type when the settings ask for the single-planar one,
// which it would refuse. The device's own capabilities count when the driver
// reports them apart from those of the whole driver.
void choose_buffer_type(const RunSettings& settings, const v4l2_capability& cap)
{
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (settings.buffertype == V4L2_BUF_TYPE_VIDEO_CAPTURE && (caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) &&
      !(caps & V4L2_CAP_VIDEO_CAPTURE)) {
    device.chosen_buffertype = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    print_notice("The device offers only multi-planar video capture : the video capture multiplanar type is used. ");
  }
}

}  // namespace

bool report_capabilities(const RunSettings& settings)
{
  v4l2_capability& cap = device.v_cap;
  std::memset(&cap, 0, sizeof cap);
  if (ioctl(device.fd, VIDIOC_QUERYCAP, &cap) == -1) {
    print_error("ioctl() VIDIOC_QUERYCAP");
    return false;
  }
  std::printf(
      "Video device name : %.*s, bus info : %.*s, driver name : %.*s, driver version : %u, capabilities identifier : "
      "%u",
      static_cast<int>(sizeof cap.card), reinterpret_cast<const char*>(cap.card), static_cast<int>(sizeof cap.bus_info),
      reinterpret_cast<const char*>(cap.bus_info), static_cast<int>(sizeof cap.driver),
      reinterpret_cast<const char*>(cap.driver), cap.version, cap.capabilities);
  for (const CapabilityFragment& fragment : kCapabilityFragments) {
    if (cap.capabilities & fragment.mask) {
      std::fputs(fragment.text, stdout);
    }
  }
  std::printf(". \n");
  choose_buffer_type(settings, cap);
  settle_pause();
  return true;
}
