#include "capture/ReadCapture.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "base/Console.h"
#include "base/StopSignal.h"
#include "capture/CaptureRecord.h"
#include "capture/FrameFileWriter.h"
#include "capture/FrameLayout.h"
#include "capture/FrameSaving.h"
#include "convert/JpegDecoder.h"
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

// Reads and saves `maxcount` frames into the buffer `mem` of `size` bytes.
CaptureFinish read_frames(const RunSettings& settings, const FrameLayout& layout, size_t size)
{
  reset_jpeg_frame_tally(layout.pixelformat);
  for (uint32_t count = 0; count < settings.maxcount && stop_signal() == 0; ++count) {
    const FrameWait wait = wait_for_frame(settings);
    if (wait == kFrameTimedOut) return {kCaptureEndedEarly, ETIME};
    if (wait == kFrameSourceChanged) return {kCaptureEndedEarly, 0};
    if (wait == kFrameWaitStopped) break;
    const ssize_t got = read_retrying(device.fd, device.mem, size);
    if (got == -1) {
      if (stop_signal() != 0) break;
      // A device that is gone ends the capture like a time-out; any other
      // failure ends the run.
      const int error = errno;
      if (error == ENODEV) {
        print_warning("read()");
        return {kCaptureEndedEarly, error};
      }
      print_error("read()");
      return {kCaptureFatal, error};
    }
    // A short read is not examined: the frame is the whole buffer, its tail
    // whatever earlier reads left there. The buffer's own size bounds every
    // conversion, so an image size smaller than the format needs (0 after a
    // failed read-back) is never read past.
    CapturedFrame frame = {};
    frame.sequence = count;
    frame.bytesused = static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(got), UINT32_MAX));
    FramePlane planes[VIDEO_MAX_PLANES];
    read_planes(layout, size, planes);
    // A compressed frame is only the bytes read.
    if (layout.num_planes == 1 && is_jpeg_format(layout.pixelformat)) planes[0].length = static_cast<size_t>(got);
    save_frame(settings, count, layout, planes, layout.num_planes, static_cast<uint32_t>(size >> 8), frame);
  }
  return {kCaptureComplete, 0};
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

  capture_started(settings, {0, 0, 0});
  const CaptureFinish finish = read_frames(settings, layout, size);
  free_frame_buffer();
  if (finish.end == kCaptureFatal) CleanUpWithoutMem();
  capture_finished(settings, finish);
  return finish.end;
}
