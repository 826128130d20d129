// Memory-mapped streaming capture: the driver's buffers, mapped into the program.
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <cstdio>

#include "base/Console.h"
#include "capture/FrameLayout.h"
#include "capture/StreamingMethod.h"

namespace {

// The pool has as many buffers as the driver granted.
size_t granted_buffers(const RunSettings&)
{
  return device.v_reqbuf.count;
}

void announce_granted_buffers(const RunSettings&)
{
  std::printf("Video device buffers allocated : %u. \n", device.v_reqbuf.count);
}

void map_plane(buffer_t& slot, size_t length, off_t offset)
{
  slot.length = length;
  slot.start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, device.fd, offset);
  if (slot.start == MAP_FAILED) print_warning("mmap()");
}

// Maps every plane of the buffer by its own offset.
void query_and_map(const RunSettings& settings, uint32_t index, buffer_t* buffer)
{
  clear_buffer_record(settings);
  device.v_buf.index = index;
  const bool queried = ioctl(device.fd, VIDIOC_QUERYBUF, &device.v_buf) != -1;
  if (!queried) print_warning("ioctl() VIDIOC_QUERYBUF");
  if (!multiplanar_capture(settings)) {
    map_plane(buffer[0], device.v_buf.length, static_cast<off_t>(device.v_buf.m.offset));
    return;
  }
  // The planes the driver reports (those of the format after a failed query,
  // whose zero lengths and offsets then fail to map, as a single-planar
  // buffer does).
  uint32_t planes = queried ? device.v_buf.length : frame_layout(settings).num_planes;
  if (planes > VIDEO_MAX_PLANES) planes = VIDEO_MAX_PLANES;
  for (uint32_t p = 0; p < planes; ++p) {
    map_plane(buffer[p], device.v_planes[p].length, static_cast<off_t>(device.v_planes[p].m.mem_offset));
  }
}

bool mapped(const buffer_t& slot)
{
  return slot.start != MAP_FAILED && slot.start != nullptr;
}

// The planes the query reported for the buffer: its leading slots that were
// mapped or tried (a failed mapping still counts: it warns per frame).
uint32_t reported_planes(const RunSettings& settings, const buffer_t* buffer)
{
  if (!multiplanar_capture(settings)) return 1;
  uint32_t planes = 0;
  while (planes < VIDEO_MAX_PLANES && buffer[planes].start != nullptr) ++planes;
  return planes;
}

// The mappings the dequeued buffer names, or null when there is nothing that
// may be read: an index outside the pool (not one of ours), a failed mapping
// of any plane the format has, or an entry never mapped (a plane the driver
// did not report).
const buffer_t* mapping_at_index(const v4l2_buffer& dequeued, const RunSettings& settings, UnreadableBuffer& why)
{
  why = {kReadable, 0};
  if (dequeued.index >= pool_buffers()) {
    why.reason = kNotOurs;
    return nullptr;
  }
  const buffer_t* buffer = pool_buffer(dequeued.index);
  const uint32_t planes = multiplanar_capture(settings) ? frame_layout(settings).num_planes : 1;
  for (uint32_t p = 0; p < planes; ++p) {
    if (!mapped(buffer[p])) {
      why = {buffer[p].start == nullptr ? kPlaneNotSetUp : kMappingFailed, p};
      return nullptr;
    }
  }
  return buffer;
}

// A failed mapping is unmapped too (which then warns).
void unmap_plane(buffer_t& slot)
{
  if (munmap(slot.start, slot.length) != 0) print_warning("munmap()");
}

}  // namespace

extern const StreamingMethod kMmapStreaming = {
    .memory = V4L2_MEMORY_MMAP,
    .pool_size = granted_buffers,
    .refuses_format = nullptr,
    .announce_pool = announce_granted_buffers,
    .prepare = query_and_map,
    .planes_set_up = reported_planes,
    .queue = nullptr,
    .announce_queued = nullptr,
    .dequeued_buffer = mapping_at_index,
    .release = unmap_plane,
};
