// Buffers: their memory, their records, REQBUFS, QUERYBUF and QBUF, the
// client's mappings, and the frames filled into them.
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vcam/Device.h"

namespace vcam::detail {
namespace {

size_t PageSize()
{
  // The static is set on the first call and kept, so the system is asked for the page size only
  // once.
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Whether [addr, addr + n) lies in writable mappings of this process, as
// pinning user pages for a user-pointer buffer requires.
bool RangeWritable(uintptr_t addr, uint64_t n)
{
  // Address zero is refused even for an empty range, so QueueBuffer answers EFAULT for a null user
  // pointer whatever the plane's length.
  if (addr == 0 || n == 0) return addr != 0;
  int fd = real().open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // cannot tell: the copies still check
  std::string text;
  char chunk[8192];
  for (ssize_t r; (r = real().read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(r));
  real().close(fd);
  // need is the first byte not yet covered. The kernel lists mappings in ascending order, so one
  // pass is enough: for 0x1800 to 0x3800 over mappings 1000-3000 and 3000-4000 it moves to 0x3000,
  // then 0x4000, which is past the end. At a gap no later line contains need, so it stays put and
  // the result is false.
  uintptr_t need = addr;
  const uintptr_t end = addr + n;
  size_t pos = 0;
  while (pos < text.size() && need < end) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    unsigned long lo = 0, hi = 0;
    char perms[5] = {};
    if (std::sscanf(text.c_str() + pos, "%lx-%lx %4s", &lo, &hi, perms) == 3) {
      if (lo <= need && need < hi) {
        if (perms[1] != 'w') return false;
        need = hi;
      }
    }
    pos = eol + 1;
  }
  return need >= end;
}

// Gives an MMAP buffer's plane its memory, on first use.
bool EnsureMemory(Device& d, BufferPlane& plane, uint32_t length)
{
  // kmap doubles as the mark that the plane has memory. Both device_mmap and FillBuffer come here,
  // and whichever is second gets the same pages.
  if (plane.kmap) return true;
  const uint64_t size = PageAlign(length);
  // All planes of the device together may take 2 GiB; a plane of length zero gets no memory and
  // counts as a failure.
  if (size == 0 || d.allocated_bytes + size > (uint64_t{2} << 30)) return false;
  // A memfd can be mapped twice: here for the device's own writes, and in device_mmap for the
  // client. Both mappings must be shared for the client to see the frames.
  int fd = memfd_create("vcam-buffer", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    real().close(fd);
    return false;
  }
  void* p = real().mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    real().close(fd);
    return false;
  }
  // The plane is changed only after every step has succeeded, so a failure leaves it without
  // memory and a later call can try again.
  plane.memfd = fd;
  plane.kmap = static_cast<uint8_t*>(p);
  d.allocated_bytes += size;
  return true;
}

bool EnsureMemory(Device& d, Buffer& b)
{
  // Planes served before a failing one keep their memory until FreeBuffers.
  for (uint32_t p = 0; p < d.planes; ++p)
    if (!EnsureMemory(d, b.planes[p], d.plane_length[p])) return false;
  return true;
}

// The room of the offsets of one plane: buffers' planes follow each other
// at this distance (for single-planar buffers the page-aligned length).
uint64_t OffsetStep(const Device& d)
{
  // One step for all planes, taken from the longest, lets device_mmap turn an offset back into
  // buffer and plane by division. With 4096-byte pages, planes of 6000 and 3000 bytes both get a
  // step of 8192.
  uint32_t longest = 0;
  for (uint32_t p = 0; p < d.planes; ++p) longest = std::max(longest, d.plane_length[p]);
  return PageAlign(longest);
}

// Frames of absurd sizes (set up to make the client's allocations fail)
// are not drawn: they arrive as zeros, as many as fit where they go.
constexpr uint64_t kLargestDrawnFrame = uint64_t{1} << 28;

}  // namespace

uint64_t PageAlign(uint64_t n)
{
  // Rounds up to whole pages: with 4096-byte pages 5000 becomes 8192, while 4096 and 0 stay as
  // they are.
  return (n + PageSize() - 1) / PageSize() * PageSize();
}

// Must run while d.planes and d.plane_length still describe the old buffers, because the size to
// unmap is worked out from them. RequestBuffers therefore calls it before it stores the new
// layout.
void FreeBuffers(Device& d)
{
  for (auto& [index, b] : d.bufs) {
    for (uint32_t p = 0; p < d.planes; ++p) {
      // Only the device's own mapping and descriptor go here. Pages the client still has mapped
      // live on until it unmaps them.
      if (b.planes[p].kmap) real().munmap(b.planes[p].kmap, PageAlign(d.plane_length[p]));
      if (b.planes[p].memfd >= 0) real().close(b.planes[p].memfd);
    }
  }
  d.bufs.clear();
  d.queue.clear();
  // No buffer can have this index, since indices stay below a 32-bit count. A later unmapping of
  // an orphan thus cannot lower user_maps of a new buffer with the old number.
  for (Mapping& m : d.maps) m.index = UINT32_MAX;  // orphaned
  d.count = 0;
  d.memory = 0;
  d.allocated_bytes = 0;
  // With no owner, any descriptor may request buffers next; a request for zero buffers is how a
  // client gives the device up.
  d.owner = -1;
}

uint32_t OffsetOf(const Device& d, uint32_t index, uint32_t plane)
{
  // Planes are numbered through all buffers. With two planes and a step of 8192, plane 1 of buffer
  // 3 is slot 7, at offset 57344.
  return static_cast<uint32_t>((uint64_t{index} * d.planes + plane) * OffsetStep(d));
}

namespace {

// The offset the buffer records answer for a buffer's plane: the driver's
// own, or the foreign ones of the fault.
uint32_t MappingOffset(const Device& d, uint32_t index, uint32_t plane)
{
  if (const std::optional<ForeignOffsets>& foreign = d.faults.foreign_offsets) {
    // Base 1000, buffer step 100 and plane step 10 give 1210 for plane 1 of buffer 2. Only the
    // answered records carry these offsets; device_mmap still reckons with OffsetStep.
    return foreign->base + index * foreign->buffer_step + plane * foreign->plane_step;
  }
  return OffsetOf(d, index, plane);
}

}  // namespace

void DescribeBuffer(const Device& d, uint32_t index, BufferRecord& record)
{
  v4l2_buffer& r = record.buffer;
  // Saved before the record is reset, because store_planes needs the client's array address to
  // copy the planes back.
  v4l2_plane* const client_planes = r.m.planes;
  const uint32_t type = d.model.buffer_type;
  r = v4l2_buffer{};
  r.index = index;
  r.type = type;
  r.memory = d.memory;
  r.field = CurrentFormat(d.model).field;
  r.flags = d.stream.timestamp_type | d.stream.timestamp_source;
  // A buffer gets its entry in bufs only when first queued, mapped or filled. Until then it is
  // described from a default Buffer, and looking it up here must not create one.
  auto it = d.bufs.find(index);
  const Buffer empty;
  const Buffer& b = it == d.bufs.end() ? empty : it->second;
  if (b.queued) r.flags |= V4L2_BUF_FLAG_QUEUED;
  if (b.user_maps > 0) r.flags |= V4L2_BUF_FLAG_MAPPED;
  if (b.error) r.flags |= V4L2_BUF_FLAG_ERROR;
  r.sequence = b.sequence;
  r.timestamp = b.timestamp;
  const bool userptr = d.memory == V4L2_MEMORY_USERPTR;
  if (!Multiplanar(type)) {
    const BufferPlane& p = b.planes[0];
    r.bytesused = p.bytesused;
    // A user-pointer buffer shows the length the client queued it with; before that, the length
    // the format needs.
    r.length = userptr && p.ulength ? p.ulength : d.plane_length[0];
    if (userptr) {
      r.m.userptr = p.userptr;
    } else {
      r.m.offset = MappingOffset(d, index, 0);
    }
    return;
  }
  r.m.planes = client_planes;
  r.length = d.planes;
  for (uint32_t i = 0; i < VIDEO_MAX_PLANES; ++i) {
    v4l2_plane& out = record.planes[i];
    out = v4l2_plane{};
    // Entries beyond the format's planes go back zeroed, so nothing the client passed in them
    // survives.
    if (i >= d.planes) continue;
    const BufferPlane& p = b.planes[i];
    out.bytesused = p.bytesused;
    out.length = userptr && p.ulength ? p.ulength : d.plane_length[i];
    out.data_offset = d.model.data_offset[i];
    if (userptr) {
      out.m.userptr = p.userptr;
    } else {
      out.m.mem_offset = MappingOffset(d, index, i);
    }
  }
}

// The bytes of one frame: the cached encoding (valid until the next call).
std::span<const uint8_t> FrameBytes(Device& d, uint32_t frame, uint64_t room)
{
  const FrameFormat f = CurrentFormat(d.model);
  // A rough measure of the drawing work, four bytes a pixel plus the encoded lines: 1920x1080 with
  // 3840 bytes per line gives 12441600, far below the limit of 268435456.
  const uint64_t drawn = uint64_t{f.width} * f.height * 4 + uint64_t{f.bytesperline} * f.height;
  if (drawn > kLargestDrawnFrame) {
    d.zero_frame.assign(static_cast<size_t>(std::min({room, kLargestDrawnFrame, uint64_t{f.sizeimage}})), 0);
    return d.zero_frame;
  }
  std::span<const uint8_t> bytes;
  if (is_jpeg(f.pixfmt) && jpeg_encoder_built()) {
    d.jpeg_frame = encode_jpeg(frame, f.width, f.height, d.faults.jpeg);
    bytes = d.jpeg_frame;
  } else if (f.planes > 1 && !has_encoder(f.pixfmt)) {
    // Planes of a layout the camera does not know: the filler runs through all of them.
    d.filler_frame = encode_frame(f.pixfmt, frame, f.width, f.height, f.bytesperline, f.sizeimage);
    bytes = d.filler_frame;
  } else {
    bytes = cached_frame(d.frame_cache, f.pixfmt, frame, f.width, f.height, f.bytesperline);
  }
  // Multi-planar formats are cut short plane by plane (FillBuffer).
  if (d.faults.frame_bytes && f.planes == 1 && *d.faults.frame_bytes < bytes.size()) {
    bytes = bytes.first(*d.faults.frame_bytes);
  }
  if (frame < d.stream.zero_frames) {
    // The zeros keep the length the frame would have had, after any cut by frame_bytes.
    d.zero_frame.assign(bytes.size(), 0);
    bytes = d.zero_frame;
  }
  return bytes;
}

namespace {

bool Every(uint32_t n, uint32_t frame)
{
  // Counts from one: n = 3 picks frames 2, 5 and 8, and n = 0 switches the fault off.
  return n != 0 && (frame + 1) % n == 0;
}

// The sequence number and timestamp of the frame-th buffer since STREAMON,
// after the stream faults.
void StampBuffer(Device& d, Buffer& b, uint32_t frame)
{
  const StreamFaults& f = d.stream;
  // Frame 0 restarts the numbering, so each new stream begins at first_sequence.
  if (frame == 0) d.next_sequence = f.first_sequence;
  b.sequence = d.next_sequence;
  uint32_t skip = 0;
  // A gap after 4 with skip 2 makes 7 follow 4; several gaps after the same number add up.
  for (const SequenceGap& gap : f.gaps) {
    if (gap.after == b.sequence) skip += gap.skip;
  }
  d.next_sequence = b.sequence + 1 + skip;

  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t us = int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
  // In real time a frame is complete when it is due, however late the client
  // takes it (the steady clock is CLOCK_MONOTONIC).
  if (!d.fast) {
    const int64_t due = std::chrono::duration_cast<std::chrono::microseconds>(d.next_frame.time_since_epoch()).count();
    us = std::min(us, due);
  }
  if (f.paced_timestamps) {
    if (frame == 0) d.paced_base_us = us;
    const v4l2_fract& t = d.model.time_per_frame;
    // Time follows the sequence number, not the frame count, so skipped numbers take up their time
    // too. At 1/30 s per frame, three steps add 100000 microseconds to the base taken at frame 0.
    const uint64_t steps = b.sequence - f.first_sequence;
    us = d.paced_base_us +
         (t.denominator == 0 ? 0 : static_cast<int64_t>(steps * 1000000ULL * t.numerator / t.denominator));
  }
  if (f.jitter_us != 0) us += frame % 2 == 1 ? f.jitter_us : -f.jitter_us;
  // The order of these lines decides which fault wins: a repeated timestamp replaces a backwards
  // one, and zero replaces both. Frame 0 has no predecessor to go back to or repeat.
  if (frame > 0 && Every(f.backwards_every, frame)) us = d.last_timestamp_us - 1000;
  if (frame > 0 && Every(f.repeat_every, frame)) us = d.last_timestamp_us;
  if (f.zero_timestamps) us = 0;
  d.last_timestamp_us = us;
  b.timestamp = {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

}  // namespace

void FillBuffer(Device& d, uint32_t index)
{
  Buffer& b = d.bufs[index];
  // The frame number is used up before anything can fail, so a buffer returned with an error still
  // has its own sequence number and timestamp.
  const uint32_t frame = d.sequence++;
  b.frame = frame;
  b.error = 0;
  StampBuffer(d, b, frame);
  ++d.delivered;
  FrameDelivered(d);
  if (d.model.buffer_type != V4L2_BUF_TYPE_VIDEO_CAPTURE && d.model.buffer_type != V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE) {
    return;  // shown, not filled
  }
  const bool mmap = d.memory == V4L2_MEMORY_MMAP;
  if (mmap && !EnsureMemory(d, b)) {
    b.error = 1;
    for (BufferPlane& p : b.planes) p.bytesused = 0;
    return;
  }
  uint64_t room = 0;
  // For user pointers the room is what the client offered, not what the format needs; it bounds
  // the zeros made for frames too large to draw.
  for (uint32_t p = 0; p < d.planes; ++p) room += mmap ? d.plane_length[p] : b.planes[p].ulength;
  const std::span<const uint8_t> bytes = FrameBytes(d, frame, room);
  // Each plane gets its part of the frame: the planes of the format follow
  // each other in the frame's bytes.
  const FrameFormat f = CurrentFormat(d.model);
  const bool multi = Multiplanar(d.model.buffer_type);
  size_t from = 0;
  for (uint32_t i = 0; i < d.planes; ++i) {
    BufferPlane& p = b.planes[i];
    const size_t part = d.planes == 1 ? bytes.size() : f.plane_size[i];
    const size_t length = mmap ? d.plane_length[i] : p.ulength;
    // Kept within the plane's length so that length - at below cannot wrap around.
    const size_t at = multi ? std::min<size_t>(d.model.data_offset[i], length) : 0;
    // Once the frame's bytes are used up, the remaining planes get nothing instead of a wrapped,
    // huge count.
    size_t n = std::min(part, from < bytes.size() ? bytes.size() - from : 0);
    if (d.planes > 1 && d.faults.frame_bytes) n = std::min<size_t>(n, *d.faults.frame_bytes);
    n = std::min(n, length - at);
    if (mmap) {
      if (n != 0) std::memcpy(p.kmap + at, bytes.data() + from, n);  // an empty frame may have no bytes at all
      // The client may have freed its memory since queueing it.
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the client's address, checked by the copy
    } else if (!copy_to_client(reinterpret_cast<void*>(p.userptr + at), bytes.data() + from, n)) {
      b.error = 1;
      for (BufferPlane& q : b.planes) q.bytesused = 0;
      return;
    }
    // The count includes the data offset: with offset 64, length 1000 and a part of 1200, 936
    // bytes are copied and bytesused is 1000.
    p.bytesused = static_cast<uint32_t>(at + n);
    if (d.faults.bytesused) p.bytesused = *d.faults.bytesused;
    // Advances by the whole part even when less was copied, so a shortened plane does not shift
    // the start of the next.
    from += part;
  }
  if (Every(d.stream.error_every, frame)) b.error = 1;
}

int RequestBuffers(RequestContext& c, v4l2_requestbuffers& r)
{
  Device& d = c.d;
  const int fd = c.fd;
  // Every check comes before FreeBuffers, so a refused request leaves the existing buffers
  // untouched.
  if (r.type != d.model.buffer_type) return EINVAL;
  if (r.memory == V4L2_MEMORY_MMAP      ? !d.model.mmap_supported
      : r.memory == V4L2_MEMORY_USERPTR ? !d.model.userptr_supported
                                        : true) {
    return EINVAL;
  }
  if (d.owner >= 0 && d.owner != fd) return EBUSY;
  if (d.streaming || d.reading) return EBUSY;
  // Buffers still mapped are orphaned, as videobuf2 does since Linux 5.0:
  // the client's mappings stay valid until it unmaps them.
  FreeBuffers(d);
  if (r.count > 0) {
    // The inner max keeps the upper bound from falling below the lower, which std::clamp requires.
    // With limits 2 and 32, a request for 1 gets 2 and one for 100 gets 32; an override replaces
    // the result without being clamped.
    uint32_t grant = std::clamp(r.count, d.model.min_buffers, std::max(d.model.min_buffers, d.model.max_buffers));
    if (d.model.grant_override) grant = *d.model.grant_override;
    d.count = grant;
    if (grant > 0) {
      d.memory = r.memory;
      d.owner = fd;
      const FrameFormat f = CurrentFormat(d.model);
      d.planes = f.planes;
      for (uint32_t p = 0; p < VIDEO_MAX_PLANES; ++p) {
        // These lengths hold until the next request and govern offsets, mappings and queue checks.
        // No memory is taken yet; EnsureMemory does that on first use.
        d.plane_length[p] = p >= f.planes ? 0 : d.faults.buffer_length ? *d.faults.buffer_length : f.plane_size[p];
      }
    }
  }
  d.waiting_for_buffers = true;
  r.count = d.count;
  r.capabilities = (d.model.mmap_supported ? V4L2_BUF_CAP_SUPPORTS_MMAP : 0) |
                   (d.model.userptr_supported ? V4L2_BUF_CAP_SUPPORTS_USERPTR : 0) |
                   V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
  r.flags = 0;
  std::memset(r.reserved, 0, sizeof r.reserved);
  return 0;
}

int CheckQueueRequest(const Device& d, int fd, uint32_t type)
{
  if (type != d.model.buffer_type) return EINVAL;
  if (d.owner >= 0 && d.owner != fd) return EBUSY;
  return 0;
}

namespace {

// A multi-planar record must have room for every plane, as videobuf2
// checks.
bool PlanesFit(const Device& d, const BufferRecord& r)
{
  return !Multiplanar(r.buffer.type) || r.buffer.length >= d.planes;
}

}  // namespace

int QueryBuffer(RequestContext& c, BufferRecord& r)
{
  Device& d = c.d;
  if (r.buffer.type != d.model.buffer_type) return EINVAL;
  if (r.buffer.index >= d.count || !PlanesFit(d, r)) return EINVAL;
  DescribeBuffer(d, r.buffer.index, r);
  // Only the answered length changes. store_planes copies by client_planes, so the client's array
  // is not overrun.
  if (Multiplanar(r.buffer.type) && d.faults.querybuf_planes) r.buffer.length = *d.faults.querybuf_planes;
  return 0;
}

int QueueBuffer(RequestContext& c, BufferRecord& record)
{
  Device& d = c.d;
  const v4l2_buffer& r = record.buffer;
  if (int err = CheckQueueRequest(d, c.fd, r.type)) return err;
  if (r.flags & V4L2_BUF_FLAG_REQUEST_FD) return EBADR;  // no media requests here
  if (d.queue_error) return EIO;
  if (d.count == 0 || r.memory != d.memory || r.index >= d.count || !PlanesFit(d, record)) return EINVAL;
  Buffer& b = d.bufs[r.index];
  if (b.queued) return EINVAL;
  if (d.memory == V4L2_MEMORY_USERPTR) {
    const bool multi = Multiplanar(r.type);
    // All planes are checked before the next loop stores any, so a refusal leaves the buffer's
    // earlier addresses and lengths intact.
    for (uint32_t i = 0; i < d.planes; ++i) {
      const unsigned long userptr = multi ? record.planes[i].m.userptr : r.m.userptr;
      const uint32_t length = multi ? record.planes[i].length : r.length;
      if (length < d.plane_length[i]) return EINVAL;
      if (!RangeWritable(userptr, d.plane_length[i])) return EFAULT;
    }
    for (uint32_t i = 0; i < d.planes; ++i) {
      b.planes[i].userptr = multi ? record.planes[i].m.userptr : r.m.userptr;
      b.planes[i].ulength = multi ? record.planes[i].length : r.length;
    }
  }
  b.queued = true;
  d.queue.push_back(r.index);
  d.waiting_for_buffers = false;
  // Comes after queued is set, so the record returned to the client already carries the queued
  // flag.
  DescribeBuffer(d, r.index, record);
  d.changed.notify_all();
  return 0;
}

int load_planes(void* record)
{
  auto& r = *static_cast<BufferRecord*>(record);
  std::memset(r.planes, 0, sizeof r.planes);
  r.client_planes = 0;
  if (!Multiplanar(r.buffer.type)) return 0;
  if (r.buffer.length > VIDEO_MAX_PLANES) return EINVAL;
  // Remembered apart from buffer.length, which DescribeBuffer overwrites. A client passing 8
  // entries for a two-plane format gets 8 back, the last 6 zeroed.
  r.client_planes = r.buffer.length;
  return copy_from_client(r.planes, r.buffer.m.planes, r.client_planes * sizeof(v4l2_plane)) ? 0 : EFAULT;
}

int store_planes(const void* record)
{
  const auto& r = *static_cast<const BufferRecord*>(record);
  if (!Multiplanar(r.buffer.type)) return 0;
  return copy_to_client(r.buffer.m.planes, r.planes, r.client_planes * sizeof(v4l2_plane)) ? 0 : EFAULT;
}

void* device_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
  Device& d = Dev();
  Lock lock(d.mu);
  const std::string text = "mmap length=" + std::to_string(length) + " offset=" + std::to_string(offset);
  auto fail = [&](int err) {
    trace_line(text + " -> -1 " + errno_name(err));
    // Set after the trace line, which could change errno itself.
    errno = err;
    return MAP_FAILED;
  };
  int err = 0;
  if (TakeCallFault(d, Call::mmap, err)) return fail(err);
  if (length == 0) return fail(EINVAL);
  if (d.count == 0 || d.memory != V4L2_MEMORY_MMAP || (d.owner >= 0 && d.owner != fd)) return fail(EINVAL);
  if (!(flags & MAP_SHARED)) return fail(EINVAL);
  const uint64_t step = OffsetStep(d);
  // The test for zero must come first, as it guards the division. An offset has to be the exact
  // start of a slot.
  if (step == 0 || offset < 0 || static_cast<uint64_t>(offset) % step != 0) return fail(EINVAL);
  const uint64_t slot = static_cast<uint64_t>(offset) / step;
  // The reverse of OffsetOf: offset 57344 with step 8192 is slot 7, which for two planes is buffer
  // 3, plane 1.
  const uint64_t index = slot / d.planes;
  const auto plane = static_cast<uint32_t>(slot % d.planes);
  if (index >= d.count) return fail(EINVAL);
  if (length > PageAlign(d.plane_length[plane])) return fail(EINVAL);
  Buffer& b = d.bufs[static_cast<uint32_t>(index)];
  BufferPlane& memory = b.planes[plane];
  if (!EnsureMemory(d, memory, d.plane_length[plane])) return fail(ENOMEM);
  // Offset 0, because each plane has a memfd of its own; the client's offset only chose which one.
  void* p = real().mmap(addr, length, prot, flags, memory.memfd, 0);
  if (p == MAP_FAILED) return fail(errno);
  ++b.user_maps;
  d.maps.push_back({reinterpret_cast<uintptr_t>(p), length, static_cast<uint32_t>(index), plane});
  trace_line(text + " -> ok");
  return p;
}

int device_munmap(void* addr, size_t length)
{
  Device& d = Dev();
  Lock lock(d.mu);
  const auto start = reinterpret_cast<uintptr_t>(addr);
  // Finds any recorded mapping that overlaps the range; ranges that merely touch end to end do not
  // count.
  auto it = std::find_if(d.maps.begin(), d.maps.end(),
                         [&](const Mapping& m) { return m.addr < start + length && start < m.addr + m.length; });
  const bool ours = it != d.maps.end();
  // An unmapping of a failed mapping belongs to the device's story too.
  if (!ours && addr != MAP_FAILED) return real().munmap(addr, length);
  const std::string text = "munmap length=" + std::to_string(length);
  int err = 0;
  if (TakeCallFault(d, Call::munmap, err)) {
    trace_line(text + " -> -1 " + errno_name(err));
    errno = err;
    return -1;
  }
  int r = real().munmap(addr, length);
  // Kept at once, since tracing may change errno, and restored before returning.
  err = errno;
  if (r == 0 && ours) {
    // One call may cover several mappings, so the whole list is walked; erase already yields the
    // next element, hence the step only in the other branch.
    for (auto m = d.maps.begin(); m != d.maps.end();) {
      if (m->addr < start + length && start < m->addr + m->length) {
        auto b = d.bufs.find(m->index);
        if (b != d.bufs.end() && b->second.user_maps > 0) --b->second.user_maps;
        m = d.maps.erase(m);
      } else {
        ++m;
      }
    }
  }
  trace_line(text + " -> " + Result(r, err));
  errno = err;
  return r;
}

}  // namespace vcam::detail
