#include "stages/FormatChoice.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "stages/DeviceState.h"
#include "stages/FormatRecord.h"
#include "stages/FormatText.h"

void choose_video_data_format(const RunSettings& settings)
{
  v4l2_format& fmt = device.v_fmt;
  const auto buffertype = BufferType(settings);
  // Characters with the top bit set count as unsigned bytes, so each one lands
  // in its own byte of the code and never spills into the others.
  const ImageGeometry requested = {static_cast<uint32_t>(settings.width), static_cast<uint32_t>(settings.height),
                                   PixelFormatFromFourCC(settings.szFourCC), static_cast<uint32_t>(settings.field)};

  // Start from the driver's current format, so that the members not set here
  // keep the driver's values.
  std::memset(&fmt, 0, sizeof fmt);
  fmt.type = buffertype;
  if (ioctl(device.fd, VIDIOC_G_FMT, &fmt) == -1) {
    print_warning("ioctl() VIDIOC_G_FMT");
    std::memset(&fmt, 0, sizeof fmt);
  }

  // Field 0 leaves the field order the driver gave in the request.
  fmt.type = buffertype;
  set_format_geometry(fmt, requested, requested.field != V4L2_FIELD_ANY);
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
    set_format_geometry(fmt, requested, true);
  } else if (fmt.type != buffertype || !geometry_matches(format_geometry(fmt), requested)) {
    print_notice("An unsupported video data format setting was specified. ");
  }
  settle_pause();

  std::printf("Video data format used : %d", static_cast<int>(fmt.type));
  print_video_format();
  std::printf(". \n");
}
