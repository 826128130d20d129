#include "capture/UserPtrCapture.h"

#include <malloc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Console.h"
#include "capture/FrameLayout.h"
#include "capture/StreamingLoop.h"
#include "stages/DeviceState.h"

namespace {

// A zero-filled page-aligned buffer of `image_size` rounded up to whole pages
// in `slot`, so a short frame converts as a zero-padded one does, never showing
// what the heap held.
void allocate_plane(buffer_t& slot, uint32_t image_size, size_t page_size)
{
  slot.length = (size_t{image_size} + page_size - 1) & -page_size;
  slot.start = memalign(page_size, slot.length);
  if (slot.start == nullptr) {
    print_warning("memalign()");
  } else {
    std::memset(slot.start, 0, slot.length);
  }
}

// One buffer per plane of each of the `nbframes` buffers, each queued by
// address. Returns how many buffers were queued.
uint32_t allocate_and_queue_buffers(const RunSettings& settings)
{
  const bool multiplanar = multiplanar_capture(settings);
  const FrameLayout layout = frame_layout(settings);
  const uint32_t slots = plane_slots(settings);
  const size_t page_size = static_cast<size_t>(getpagesize());
  uint32_t queued = 0;
  for (int i = 0; i < settings.nbframes; ++i) {
    buffer_t* buffer = &device.buffers[size_t{static_cast<uint32_t>(i)} * slots];
    for (uint32_t p = 0; p < layout.num_planes; ++p) allocate_plane(buffer[p], layout.sizeimage[p], page_size);

    clear_buffer_record(settings);
    device.v_buf.index = static_cast<uint32_t>(i);
    if (!multiplanar) {
      device.v_buf.m.userptr = reinterpret_cast<unsigned long>(buffer[0].start);
      device.v_buf.length = static_cast<uint32_t>(buffer[0].length);
    } else {
      for (uint32_t p = 0; p < layout.num_planes; ++p) {
        device.v_planes[p].m.userptr = reinterpret_cast<unsigned long>(buffer[p].start);
        device.v_planes[p].length = static_cast<uint32_t>(buffer[p].length);
      }
    }
    if (queue_buffer()) ++queued;
  }
  return queued;
}

// The buffer of ours at the address the driver handed back (each plane's, for
// multi-planar buffers), or null when it is none of ours (or one whose
// allocation failed): such memory is never read.
const buffer_t* own_buffer_at(const v4l2_buffer& dequeued, const RunSettings& settings)
{
  const bool multiplanar = multiplanar_capture(settings);
  const uint32_t slots = plane_slots(settings);
  const uint32_t planes = multiplanar ? frame_layout(settings).num_planes : 1;
  const auto address = [&](uint32_t p) { return multiplanar ? device.v_planes[p].m.userptr : dequeued.m.userptr; };
  if (address(0) == 0) return nullptr;
  for (int i = 0; i < settings.nbframes; ++i) {
    const buffer_t* buffer = &device.buffers[size_t{static_cast<uint32_t>(i)} * slots];
    if (reinterpret_cast<unsigned long>(buffer[0].start) != address(0)) continue;
    for (uint32_t p = 1; p < planes; ++p) {
      if (buffer[p].start == nullptr || reinterpret_cast<unsigned long>(buffer[p].start) != address(p)) return nullptr;
    }
    return buffer;
  }
  return nullptr;
}

}  // namespace

CaptureEnd capture_with_userptr(const RunSettings& settings)
{
  // The list has the requested number of entries, whatever the driver granted.
  device.buffers = static_cast<buffer_t*>(
      std::calloc(static_cast<size_t>(settings.nbframes), plane_slots(settings) * sizeof(buffer_t)));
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

  const uint32_t slots = plane_slots(settings);
  for (int i = 0; i < settings.nbframes; ++i) {
    for (uint32_t p = 0; p < slots; ++p) std::free(device.buffers[size_t{static_cast<uint32_t>(i)} * slots + p].start);
  }
  std::free(device.buffers);
  device.buffers = nullptr;
  return end;
}
