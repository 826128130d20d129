#include "stages/FormatChoice.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

#include "run/Console.h"
#include "stages/FormatText.h"
#include "stages/DeviceState.h"

void choose_video_data_format(const RunSettings& settings)
{
  v4l2_format& fmt = device.v_fmt;
  const auto buffertype = BufferType(settings);
  const auto width = static_cast<uint32_t>(settings.width);
  const auto height = static_cast<uint32_t>(settings.height);
  const auto field = static_cast<uint32_t>(settings.field);
  // Characters with the top bit set count as unsigned bytes, so each one lands
  // in its own byte of the code and never spills into the others.
  const uint32_t pixelformat = PixelFormatFromFourCC(settings.szFourCC);

  // Start from the driver's current format, so that the members not set here
  // keep the driver's values.
  std::memset(&fmt, 0, sizeof fmt);
  fmt.type = buffertype;
  if (ioctl(device.fd, VIDIOC_G_FMT, &fmt) == -1) {
    print_warning("ioctl() VIDIOC_G_FMT");
    std::memset(&fmt, 0, sizeof fmt);
  }

  fmt.type = buffertype;
  fmt.fmt.pix.width = width;
  fmt.fmt.pix.height = height;
  fmt.fmt.pix.pixelformat = pixelformat;
  if (field != V4L2_FIELD_ANY) {
    fmt.fmt.pix.field = field;
  }
  if (ioctl(device.fd, VIDIOC_S_FMT, &fmt) == -1) {
    print_warning("ioctl() VIDIOC_S_FMT");
  }
  settle_pause();

  std::memset(&fmt, 0, sizeof fmt);
  fmt.type = buffertype;
  if (ioctl(device.fd, VIDIOC_G_FMT, &fmt) == -1) {
    print_warning("ioctl() VIDIOC_G_FMT");
    // The requested format stands in for the one the driver would not tell.
    fmt.type = buffertype;
    fmt.fmt.pix.width = width;
    fmt.fmt.pix.height = height;
    fmt.fmt.pix.pixelformat = pixelformat;
    fmt.fmt.pix.field = field;
  } else if (fmt.type != buffertype || fmt.fmt.pix.width != width || fmt.fmt.pix.height != height ||
             fmt.fmt.pix.pixelformat != pixelformat || (field != V4L2_FIELD_ANY && fmt.fmt.pix.field != field)) {
    print_notice("An unsupported video data format setting was specified. ");
  }
  settle_pause();

  std::printf("Video data format used : %d", static_cast<int>(fmt.type));
  print_video_format();
  std::printf(". \n");
}
