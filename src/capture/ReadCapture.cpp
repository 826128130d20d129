#include "capture/ReadCapture.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "capture/FrameFileWriter.h"
#include "capture/FrameLayout.h"
#include "convert/JpegDecoder.h"
#include "run/Console.h"
#include "run/StopSignal.h"
#include "stages/DeviceState.h"

namespace {

void free_frame_buffer()
{
  std::free(device.mem);
  device.mem = nullptr;
}

// The planes of a frame read into `mem`: one after another, each its own
// format size (the last one cut at the buffer's end), with its row stride.
void read_planes(const FrameLayout& layout, size_t size, FramePlane (&planes)[VIDEO_MAX_PLANES])
{
  size_t offset = 0;
  for (uint32_t p = 0; p < layout.num_planes; ++p) {
    const size_t length = layout.num_planes == 1 ? size : std::min<size_t>(layout.sizeimage[p], size - offset);
    planes[p] = {device.mem + offset, length, layout.bytesperline[p]};
    offset += length;
  }
}

}  // namespace

CaptureEnd capture_with_read(const RunSettings& settings)
{
  // A multi-planar format's frame is the sum of its planes' sizes.
  const FrameLayout layout = frame_layout(settings);
  const uint64_t wanted = frame_size(layout);
  const size_t size = wanted <= SIZE_MAX ? static_cast<size_t>(wanted) : SIZE_MAX;
  device.mem = static_cast<unsigned char*>(std::calloc(size, 1));
  if (device.mem == nullptr) {
    print_error("calloc()");
    CleanUpWithoutMem();
    return kCaptureFatal;
  }

  char szFilename[256];
  reset_jpeg_frame_tally();
  for (uint32_t count = 0; count < settings.maxcount && stop_signal() == 0; ++count) {
    const FrameWait wait = wait_for_frame(settings);
    if (wait == kFrameTimedOut) {
      free_frame_buffer();
      return kCaptureEndedEarly;
    }
    if (wait == kFrameWaitStopped) break;
    const ssize_t got = read_retrying(device.fd, device.mem, size);
    if (got == -1) {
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
    FramePlane planes[VIDEO_MAX_PLANES];
    read_planes(layout, size, planes);
    // A compressed frame is only the bytes read.
    if (is_jpeg_format(layout.pixelformat)) planes[0].length = static_cast<size_t>(got);
    ConvertPlanesAndSaveToPPM(szFilename, planes, layout.num_planes, layout.width, layout.height, layout.pixelformat,
                              byte_count);
  }

  free_frame_buffer();
  return kCaptureComplete;
}
