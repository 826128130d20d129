#include "capture/ReadCapture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "capture/FrameFileWriter.h"
#include "run/Console.h"
#include "run/StopSignal.h"
#include "stages/DeviceState.h"

namespace {

void free_frame_buffer()
{
  std::free(device.mem);
  device.mem = nullptr;
}

}  // namespace

CaptureEnd capture_with_read(const RunSettings& settings)
{
  const size_t size = device.v_fmt.fmt.pix.sizeimage;
  device.mem = static_cast<unsigned char*>(std::calloc(size, 1));
  if (device.mem == nullptr) {
    print_error("calloc()");
    CleanUpWithoutMem();
    return kCaptureFatal;
  }

  char szFilename[256];
  for (uint32_t count = 0; count < settings.maxcount && stop_signal() == 0; ++count) {
    const FrameWait wait = wait_for_frame(settings);
    if (wait == kFrameTimedOut) {
      free_frame_buffer();
      return kCaptureEndedEarly;
    }
    if (wait == kFrameWaitStopped) break;
    if (read_retrying(device.fd, device.mem, size) == -1) {
      if (stop_signal() != 0) break;
      // A device that is gone ends the capture like a time-out; any other
      // failure ends the run.
      if (errno == ENODEV) {
        print_warning("read()");
        free_frame_buffer();
        return kCaptureEndedEarly;
      }
      print_error("read()");
      free_frame_buffer();
      CleanUpWithoutMem();
      return kCaptureFatal;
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

  free_frame_buffer();
  return kCaptureComplete;
}
