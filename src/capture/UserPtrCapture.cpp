// User-pointer streaming capture into page-aligned buffers of the program's own.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Console.h"
#include "capture/FrameLayout.h"
#include "capture/StreamingMethod.h"

namespace {

// The pool has the requested number of buffers, whatever the driver granted.
size_t requested_buffers(const RunSettings& settings)
{
  return static_cast<size_t>(settings.nbframes);
}

void announce_user_buffers(const RunSettings& settings)
{
  std::printf("Video user buffers allocated : %d. \n", settings.nbframes);
}

// A plane's length: its image size rounded up to whole pages (64 bits wide:
// the top page of 32-bit sizes rounds past them).
uint64_t plane_length(uint32_t image_size, size_t page_size)
{
  return (uint64_t{image_size} + page_size - 1) & ~(uint64_t{page_size} - 1);
}

// A length the buffer record cannot carry (above 32 bits) is refused before
// anything is allocated: the queued length would wrap. No request is made,
// so the warning names the capture itself.
bool length_beyond_the_record(const RunSettings& settings)
{
  const FrameLayout layout = frame_layout(settings);
  const size_t page_size = static_cast<size_t>(getpagesize());
  for (uint32_t p = 0; p < layout.num_planes; ++p) {
    if (plane_length(layout.sizeimage[p], page_size) > UINT32_MAX) {
      errno = EOVERFLOW;
      print_warning("capture");
      return true;
    }
  }
  return false;
}

// A zero-filled page-aligned buffer of `image_size` rounded up to whole pages
// in `slot`, so a short frame converts as a zero-padded one does, never showing
// what the heap held. An anonymous mapping: its zero pages are taken only as
// the driver writes them, so memory follows the bytes a frame really carries,
// not the size the driver claims. (A failure keeps the warning's old name.)
void allocate_plane(buffer_t& slot, uint32_t image_size, size_t page_size)
{
  slot.length = static_cast<size_t>(plane_length(image_size, page_size));
  slot.start = mmap(nullptr, slot.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (slot.start == MAP_FAILED) {
    slot.start = nullptr;
    print_warning("memalign()");
  }
}

// One allocation per plane of the format.
void allocate_planes(const RunSettings& settings, uint32_t, buffer_t* buffer)
{
  const FrameLayout layout = frame_layout(settings);
  const size_t page_size = static_cast<size_t>(getpagesize());
  for (uint32_t p = 0; p < layout.num_planes; ++p) allocate_plane(buffer[p], layout.sizeimage[p], page_size);
}

// The buffer is queued by the address and length of each plane.
void give_addresses(const RunSettings& settings, const buffer_t* buffer)
{
  if (!multiplanar_capture(settings)) {
    device.v_buf.m.userptr = reinterpret_cast<unsigned long>(buffer[0].start);
    device.v_buf.length = static_cast<uint32_t>(buffer[0].length);
    return;
  }
  const uint32_t planes = frame_layout(settings).num_planes;
  for (uint32_t p = 0; p < planes; ++p) {
    device.v_planes[p].m.userptr = reinterpret_cast<unsigned long>(buffer[p].start);
    device.v_planes[p].length = static_cast<uint32_t>(buffer[p].length);
  }
}

// The buffer of ours at the address the driver handed back (each plane's, for
// multi-planar buffers), or null when it is none of ours (or one whose
// allocation failed): such memory is never read.
const buffer_t* own_buffer_at(const v4l2_buffer& dequeued, const RunSettings& settings, UnreadableBuffer& why)
{
  why = {kNotOurs, 0};
  const bool multiplanar = multiplanar_capture(settings);
  const uint32_t planes = multiplanar ? frame_layout(settings).num_planes : 1;
  const auto address = [&](uint32_t p) { return multiplanar ? device.v_planes[p].m.userptr : dequeued.m.userptr; };
  if (address(0) == 0) return nullptr;
  for (uint32_t i = 0; i < pool_buffers(); ++i) {
    const buffer_t* buffer = pool_buffer(i);
    if (reinterpret_cast<unsigned long>(buffer[0].start) != address(0)) continue;
    for (uint32_t p = 1; p < planes; ++p) {
      if (buffer[p].start == nullptr || reinterpret_cast<unsigned long>(buffer[p].start) != address(p)) return nullptr;
    }
    why.reason = kReadable;
    return buffer;
  }
  return nullptr;
}

void free_plane(buffer_t& slot)
{
  munmap(slot.start, slot.length);
}

}  // namespace

extern const StreamingMethod kUserPtrStreaming = {
    .memory = V4L2_MEMORY_USERPTR,
    .pool_size = requested_buffers,
    .refuses_format = length_beyond_the_record,
    .announce_pool = nullptr,
    .prepare = allocate_planes,
    .planes_set_up = nullptr,
    .queue = give_addresses,
    .announce_queued = announce_user_buffers,
    .dequeued_buffer = own_buffer_at,
    .release = free_plane,
};
