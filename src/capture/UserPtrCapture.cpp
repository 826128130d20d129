#include "capture/UserPtrCapture.h"

#include <malloc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/StreamingLoop.h"
#include "run/Console.h"
#include "stages/DeviceState.h"

namespace {

// Returns how many buffers were queued.
uint32_t allocate_and_queue_buffers(const RunSettings& settings)
{
  uint32_t queued = 0;
  const size_t page_size = static_cast<size_t>(getpagesize());
  const size_t size = (size_t{device.v_fmt.fmt.pix.sizeimage} + page_size - 1) & -page_size;
  for (int i = 0; i < settings.nbframes; ++i) {
    device.buffers[i].length = size;
    device.buffers[i].start = memalign(page_size, size);
    if (device.buffers[i].start == nullptr) {
      print_warning("memalign()");
    } else {
      // Zero-filled, so a short frame converts as a zero-padded one does,
      // never showing what the heap held.
      std::memset(device.buffers[i].start, 0, size);
    }

    clear_buffer_record(settings);
    device.v_buf.index = static_cast<uint32_t>(i);
    device.v_buf.m.userptr = reinterpret_cast<unsigned long>(device.buffers[i].start);
    device.v_buf.length = static_cast<uint32_t>(device.buffers[i].length);
    if (queue_buffer()) ++queued;
  }
  return queued;
}

// The entry of ours at the address the driver handed back, or null when it is
// none of ours (or one whose allocation failed): such memory is never read.
const buffer_t* own_buffer_at(const v4l2_buffer& dequeued, const RunSettings& settings)
{
  if (dequeued.m.userptr == 0) return nullptr;
  for (int i = 0; i < settings.nbframes; ++i) {
    if (reinterpret_cast<unsigned long>(device.buffers[i].start) == dequeued.m.userptr) return &device.buffers[i];
  }
  return nullptr;
}

}  // namespace

CaptureEnd capture_with_userptr(const RunSettings& settings)
{
  // The list has the requested number of entries, whatever the driver granted.
  device.buffers = static_cast<buffer_t*>(std::calloc(static_cast<size_t>(settings.nbframes), sizeof(buffer_t)));
  if (device.buffers == nullptr) {
    print_error("calloc()");
    CleanUpWithoutMem();
    return kCaptureFatal;
  }

  const uint32_t queued = allocate_and_queue_buffers(settings);
  std::printf("Video user buffers allocated : %d. \n", settings.nbframes);

  const bool streaming = switch_stream(settings, VIDIOC_STREAMON, "ioctl() VIDIOC_STREAMON");
  // The frame is read at the address the driver hands back, found among ours.
  const CaptureEnd end = capture_streamed_frames(settings, own_buffer_at, streaming, queued);
  switch_stream(settings, VIDIOC_STREAMOFF, "ioctl() VIDIOC_STREAMOFF");

  for (int i = 0; i < settings.nbframes; ++i) std::free(device.buffers[i].start);
  std::free(device.buffers);
  device.buffers = nullptr;
  return end;
}
