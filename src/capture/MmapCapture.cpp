#include "capture/MmapCapture.h"

#include <sys/ioctl.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Console.h"
#include "capture/FrameLayout.h"
#include "capture/StreamingLoop.h"
#include "stages/DeviceState.h"

namespace {

void map_plane(buffer_t& slot, size_t length, off_t offset)
{
  slot.length = length;
  slot.start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, device.fd, offset);
  if (slot.start == MAP_FAILED) print_warning("mmap()");
}

// Maps every plane of every buffer by its own offset and queues the buffer.
// Returns how many buffers were queued.
uint32_t map_and_queue_buffers(const RunSettings& settings, uint32_t nb_buffers)
{
  const bool multiplanar = multiplanar_capture(settings);
  const uint32_t slots = plane_slots(settings);
  const uint32_t format_planes = frame_layout(settings).num_planes;
  uint32_t queued = 0;
  for (int i = 0; i < static_cast<int>(nb_buffers); ++i) {
    clear_buffer_record(settings);
    device.v_buf.index = static_cast<uint32_t>(i);
    const bool queried = ioctl(device.fd, VIDIOC_QUERYBUF, &device.v_buf) != -1;
    if (!queried) print_warning("ioctl() VIDIOC_QUERYBUF");
    buffer_t* buffer = &device.buffers[size_t{static_cast<uint32_t>(i)} * slots];
    if (!multiplanar) {
      map_plane(buffer[0], device.v_buf.length, static_cast<off_t>(device.v_buf.m.offset));
    } else {
      // The planes the driver reports (those of the format after a failed
      // query, whose zero lengths and offsets then fail to map, as a
      // single-planar buffer does).
      uint32_t planes = queried ? device.v_buf.length : format_planes;
      if (planes > VIDEO_MAX_PLANES) planes = VIDEO_MAX_PLANES;
      for (uint32_t p = 0; p < planes; ++p) {
        map_plane(buffer[p], device.v_planes[p].length, static_cast<off_t>(device.v_planes[p].m.mem_offset));
      }
    }

    clear_buffer_record(settings);
    device.v_buf.index = static_cast<uint32_t>(i);
    if (queue_buffer()) ++queued;
  }
  return queued;
}

bool mapped(const buffer_t& slot)
{
  return slot.start != MAP_FAILED && slot.start != nullptr;
}

// The mappings the dequeued buffer names, or null when there is nothing that
// may be read: an index outside the list, a failed mapping of any plane the
// format has, or an entry never mapped (a granted count too large for the
// signed mapping loop, a plane the driver did not report).
const buffer_t* readable_buffer(const v4l2_buffer& dequeued, const RunSettings& settings)
{
  if (dequeued.index >= device.v_reqbuf.count) return nullptr;
  const buffer_t* buffer = &device.buffers[size_t{dequeued.index} * plane_slots(settings)];
  const uint32_t planes = multiplanar_capture(settings) ? frame_layout(settings).num_planes : 1;
  for (uint32_t p = 0; p < planes; ++p) {
    if (!mapped(buffer[p])) return nullptr;
  }
  return buffer;
}

}  // namespace

CaptureEnd capture_with_mmap(const RunSettings& settings)
{
  const uint32_t nb_buffers = device.v_reqbuf.count;
  const uint32_t slots = plane_slots(settings);
  std::printf("Video device buffers allocated : %u. \n", nb_buffers);
  device.buffers = static_cast<buffer_t*>(std::calloc(nb_buffers, slots * sizeof(buffer_t)));
  if (device.buffers == nullptr) {
    print_error("calloc()");
    CleanUpWithoutMem();
    return kCaptureFatal;
  }

  const uint32_t queued = map_and_queue_buffers(settings, nb_buffers);

  const bool streaming = switch_stream(settings, VIDIOC_STREAMON, "ioctl() VIDIOC_STREAMON");
  const CaptureEnd end = capture_streamed_frames(settings, readable_buffer, streaming, queued);
  switch_stream(settings, VIDIOC_STREAMOFF, "ioctl() VIDIOC_STREAMOFF");

  // Every entry is unmapped, a failed mapping included (which then warns);
  // plane slots a multi-planar buffer never used were never mapped.
  for (int i = 0; i < static_cast<int>(nb_buffers); ++i) {
    for (uint32_t p = 0; p < slots; ++p) {
      buffer_t& slot = device.buffers[size_t{static_cast<uint32_t>(i)} * slots + p];
      if (slots > 1 && slot.start == nullptr) continue;
      if (munmap(slot.start, slot.length) != 0) print_warning("munmap()");
    }
  }
  std::free(device.buffers);
  device.buffers = nullptr;
  return end;
}
