#include "stages/CapabilityReport.h"

#include <sys/ioctl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Console.h"
#include "stages/DeviceState.h"
#include "stages/FlagText.h"

namespace {

// Tested in this order; bits not listed print nothing.
constexpr FlagText kCapabilityFragments[] = {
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

// What a node that offers no video capture is, tested in this order (a node
// may show several of these bits; the first names it).
constexpr FlagText kNodeKinds[] = {
    {V4L2_CAP_META_CAPTURE, "a metadata capture node"},
    {V4L2_CAP_VBI_CAPTURE | V4L2_CAP_SLICED_VBI_CAPTURE, "a VBI capture node"},
    {V4L2_CAP_SDR_CAPTURE, "a software defined radio (SDR) receiver node"},
    {V4L2_CAP_TOUCH, "a touch sensor node"},
    {V4L2_CAP_RADIO, "a radio receiver node"},
    {V4L2_CAP_VIDEO_M2M | V4L2_CAP_VIDEO_M2M_MPLANE, "a memory-to-memory (codec or converter) node"},
    {V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_OUTPUT_MPLANE, "a video output node"},
    {V4L2_CAP_VBI_OUTPUT | V4L2_CAP_SLICED_VBI_OUTPUT, "a VBI output node"},
    {V4L2_CAP_SDR_OUTPUT, "a software defined radio (SDR) transmitter node"},
    {V4L2_CAP_MODULATOR, "a radio transmitter node"},
    {V4L2_CAP_META_OUTPUT, "a metadata output node"},
    {V4L2_CAP_IO_MC, "a node of a media controller pipeline that offers no video capture"},
};

// The node one number below `path` ("/dev/video1" gives "/dev/video0"), or an
// empty text when the path does not end in a number above 0.
void previous_node(const char* path, char* previous, size_t size)
{
  previous[0] = '\0';
  const size_t length = std::strlen(path);
  size_t digits = length;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(path[digits - 1]))) --digits;
  if (digits == length || length - digits > 9) return;
  const long number = std::strtol(path + digits, nullptr, 10);
  if (number <= 0) return;
  std::snprintf(previous, size, "%.*s%ld", static_cast<int>(digits), path, number - 1);
}

// A node that offers neither video capture type gets one notice naming what
// it is; the capture is then left out and the run ends with status 1. The
// node's own capabilities count, as for the buffer type. A touch sensor
// counts too: it delivers its readings as video capture frames, not a picture.
void notice_node_kind(const RunSettings& settings, const v4l2_capability& cap)
{
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if ((caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) && !(caps & V4L2_CAP_TOUCH)) return;
  device.not_capture_node = 1;
  const char* kind = first_flag_text(kNodeKinds, caps, "a node that offers no video capture");
  std::printf("The device is %s, not a video capture node : no frames are captured. ", kind);
  if (caps & V4L2_CAP_META_CAPTURE) {
    char previous[sizeof settings.szDevice + 12];
    previous_node(settings.szDevice, previous, sizeof previous);
    if (previous[0] != '\0') {
      std::printf("The camera's video node is usually the one before it, %s. ", previous);
    } else {
      std::printf("The camera's video node is usually the one before it. ");
    }
  }
  std::printf("\n");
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
  print_flags(kCapabilityFragments, cap.capabilities);
  std::printf(". \n");
  notice_node_kind(settings, cap);
  choose_buffer_type(settings, cap);
  settle_pause();
  return true;
}
