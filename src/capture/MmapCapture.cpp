#include "capture/MmapCapture.h"

#include <sys/ioctl.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/StreamingLoop.h"
#include "run/Console.h"
#include "stages/DeviceState.h"

namespace {

// Returns how many buffers were queued.
uint32_t map_and_queue_buffers(const RunSettings& settings, uint32_t nb_buffers)
{
  uint32_t queued = 0;
  for (int i = 0; i < static_cast<int>(nb_buffers); ++i) {
    clear_buffer_record(settings);
    device.v_buf.index = static_cast<uint32_t>(i);
    if (ioctl(device.fd, VIDIOC_QUERYBUF, &device.v_buf) == -1) print_warning("ioctl() VIDIOC_QUERYBUF");
    device.buffers[i].length = device.v_buf.length;
    device.buffers[i].start = mmap(nullptr, device.v_buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, device.fd,
                                   static_cast<off_t>(device.v_buf.m.offset));
    if (device.buffers[i].start == MAP_FAILED) print_warning("mmap()");

    clear_buffer_record(settings);
    device.v_buf.index = static_cast<uint32_t>(i);
    if (queue_buffer()) ++queued;
  }
  return queued;
}

// The mapping the dequeued buffer names, or null when there is nothing that may
// be read: an index outside the list, a failed mapping, or an entry never
// mapped (a granted count too large for the signed mapping loop).
const buffer_t* readable_buffer(const v4l2_buffer& dequeued, const RunSettings& /*settings*/)
{
  if (dequeued.index >= device.v_reqbuf.count) return nullptr;
  const buffer_t* buffer = &device.buffers[dequeued.index];
  if (buffer->start == MAP_FAILED || buffer->start == nullptr) return nullptr;
  return buffer;
}

}  // namespace

CaptureEnd capture_with_mmap(const RunSettings& settings)
{
  const uint32_t nb_buffers = device.v_reqbuf.count;
  std::printf("Video device buffers allocated : %u. \n", nb_buffers);
  device.buffers = static_cast<buffer_t*>(std::calloc(nb_buffers, sizeof(buffer_t)));
  if (device.buffers == nullptr) {
    print_error("calloc()");
    CleanUpWithoutMem();
    return kCaptureFatal;
  }

  const uint32_t queued = map_and_queue_buffers(settings, nb_buffers);

  const bool streaming = switch_stream(settings, VIDIOC_STREAMON, "ioctl() VIDIOC_STREAMON");
  const CaptureEnd end = capture_streamed_frames(settings, readable_buffer, streaming, queued);
  switch_stream(settings, VIDIOC_STREAMOFF, "ioctl() VIDIOC_STREAMOFF");

  // Every entry is unmapped, a failed mapping included (which then warns).
  for (int i = 0; i < static_cast<int>(nb_buffers); ++i) {
    if (munmap(device.buffers[i].start, device.buffers[i].length) != 0) print_warning("munmap()");
  }
  std::free(device.buffers);
  device.buffers = nullptr;
  return end;
}
