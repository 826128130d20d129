/*
 * Reads the format in force into the shared `v_fmt` record and prints it, with the supported
 * formats listed in the same report when the settings ask for them; if the query is refused, a
 * warning replaces both.
 */
#include "stages/DataFormatReport.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "stages/DeviceState.h"
#include "stages/FormatEnumeration.h"
#include "stages/FormatText.h"

void show_current_video_data_format(const RunSettings& settings)
{
  std::memset(&device.v_fmt, 0, sizeof device.v_fmt);
  device.v_fmt.type = BufferType(settings);
  if (ioctl(device.fd, VIDIOC_G_FMT, &device.v_fmt) == -1) {
    print_warning("ioctl() VIDIOC_G_FMT");
  } else {
    settle_pause();
    std::printf("Video device current data format type identifier : %d", static_cast<int>(device.v_fmt.type));
    print_video_format();
    std::printf(". \n");
    if (settings.bEnumSupportedVideoDataFormats) {
      enum_video_data_formats(settings);
    }
  }
  settle_pause();
}
