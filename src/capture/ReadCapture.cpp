#include "capture/ReadCapture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "capture/FrameFileWriter.h"
#include "run/Console.h"
#include "stages/DeviceState.h"

bool capture_with_read(const RunSettings& settings)
{
  const size_t size = device.v_fmt.fmt.pix.sizeimage;
  device.mem = static_cast<unsigned char*>(std::calloc(size, 1));
  if (device.mem == nullptr) {
    print_error("calloc()");
    CleanUpWithoutMem();
    return false;
  }

  char szFilename[256];
  for (uint32_t count = 0; count < settings.maxcount; ++count) {
    if (read(device.fd, device.mem, size) == -1) {
      print_error("read()");
      std::free(device.mem);
      device.mem = nullptr;
      CleanUpWithoutMem();
      return false;
    }
    // A short read is not examined: the frame is the whole buffer, its tail
    // whatever earlier reads left there.
    std::snprintf(szFilename, sizeof szFilename, "%.8d.ppm", static_cast<int>(count));
    const uint32_t byte_count = settings.minbuffersize != 0 ? settings.minbuffersize : static_cast<uint32_t>(size >> 8);
    // The buffer's own size bounds every conversion, so an image size smaller
    // than the format needs (0 after a failed read-back) is never read past.
    ConvertAndSaveToPPM(szFilename, device.mem, device.v_fmt.fmt.pix.width, device.v_fmt.fmt.pix.height,
                        device.v_fmt.fmt.pix.pixelformat, byte_count, size);
  }

  std::free(device.mem);
  device.mem = nullptr;
  return true;
}
