// Streaming: DQBUF, STREAMON and STREAMOFF, read(), the waits for frames
// and the readiness that poll, select and epoll report.
#include <linux/videodev2.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vcam/Device.h"

namespace vcam::detail {
namespace {

Clock::duration Interval(const Model& m)
{
  const v4l2_fract& t = m.time_per_frame;
  if (t.numerator == 0 || t.denominator == 0) return std::chrono::milliseconds(33);
  return std::chrono::nanoseconds(static_cast<long long>(1e9 * t.numerator / t.denominator));
}

// driver sleeps until another thread queues a buffer; in-process there is
// no other thread, so after the block limit the test is failed loudly.
// Returns false (errno EINTR) when the wait ends without a change.
bool BlockForChange(Device& d, Lock& lock, const char* what, const std::function<bool()>& changed)
{
  trace_line(std::string("block ") + what);
  if (d.block_ms < 0) {
    d.changed.wait(lock, changed);
    return true;
  }
  if (d.changed.wait_for(lock, std::chrono::milliseconds(d.block_ms), changed)) return true;
  if (d.block_end == BlockEnd::abort) {
    std::fprintf(stderr,
                 "vcam: %s would block for ever (nothing queued); gave up after the block limit of %ld ms.\n"
                 "vcam: a real driver would hang here. Trace so far:\n%s",
                 what, d.block_ms, trace_text().c_str());
    std::fflush(stderr);
    std::abort();
  }
  return false;
}

// Waits until the next frame is due (real time mode).
void WaitForFrame(Device& d, Lock& lock)
{
  if (d.fast) return;
  d.changed.wait_until(lock, d.next_frame, [] { return false; });
}

void AdvanceClock(Device& d)
{
  const auto now = Clock::now();
  const auto interval = Interval(d.model);
  d.next_frame = std::max(d.next_frame + interval, now - interval);
}

// read() emulation starts, owned by descriptor fd until it closes; the first
// frame is due one interval from now.
void StartReading(Device& d, int fd)
{
  d.reading = true;
  d.read_owner = fd;
  d.read_sequence = 0;
  d.read_frame.clear();
  d.read_pos = 0;
  d.next_frame = Clock::now() + Interval(d.model);
}

short FrameReadiness(Device& d, int fd, short requested, long long* wait_ns)
{
  const short readable = POLLIN | POLLRDNORM;
  // Like videobuf2: a capture queue polled without asking for input says
  // nothing (and does not start reading).
  if (IsCapture(d.model.buffer_type) && !(requested & readable)) return 0;
  auto due = [&]() -> short {
    if (d.stalled) return 0;  // never: nothing to wait for either
    if (d.fast || Clock::now() >= d.next_frame) return readable;
    *wait_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d.next_frame - Clock::now()).count();
    return 0;
  };
  if (!IsCapture(d.model.buffer_type)) return POLLERR;
  if (d.streaming) {
    if (d.waiting_for_buffers || d.queue_error) return POLLERR;
    if (d.queue.empty()) return 0;
    return static_cast<short>(due() & (requested | POLLERR));
  }
  if (d.reading && d.read_owner != fd) return POLLERR;
  if (d.count == 0 && d.model.read_supported) {
    // As videobuf2 does, polling a read() device starts its reading.
    if (!d.reading) StartReading(d, fd);
    if (d.read_pos < d.read_frame.size()) return static_cast<short>(readable & requested);
    return static_cast<short>(due() & requested);
  }
  return POLLERR;
}

}  // namespace

int DequeueBuffer(RequestContext& c, BufferRecord& record)
{
  Device& d = c.d;
  Lock& lock = c.lock;
  const int fd = c.fd;
  v4l2_buffer& r = record.buffer;
  if (int err = CheckQueueRequest(d, fd, r.type)) return err;
  if (d.count == 0 || r.memory != d.memory) return EINVAL;
  if (Multiplanar(r.type) && r.length < d.planes) return EINVAL;
  if (!d.streaming) return EINVAL;
  if (d.queue_error) return EIO;
  ++d.dqbuf_calls;
  const int call = d.dqbuf_calls;
  while (d.queue.empty() || d.stalled) {
    if (Nonblocking(fd)) return EAGAIN;
    if (!BlockForChange(d, lock, "VIDIOC_DQBUF",
                        [&d] { return (!d.queue.empty() && !d.stalled) || !d.streaming || d.unplugged; })) {
      return EINTR;
    }
    if (d.unplugged) return ENODEV;
    if (!d.streaming) return EINVAL;
  }
  if (!d.fast && Clock::now() < d.next_frame) {
    if (Nonblocking(fd)) return EAGAIN;
    WaitForFrame(d, lock);
    if (d.unplugged) return ENODEV;
    if (!d.streaming || d.queue.empty()) return EINVAL;
  }
  const uint32_t index = d.queue.front();
  d.queue.pop_front();
  Buffer& b = d.bufs[index];
  b.queued = false;
  FillBuffer(d, index);
  AdvanceClock(d);
  DescribeBuffer(d, index, record);
  if (Multiplanar(r.type) && d.faults.dqbuf_planes) r.length = *d.faults.dqbuf_planes;
  if (d.faults.dqbuf_index && (d.faults.dqbuf_index_nth == 0 || d.faults.dqbuf_index_nth == call)) {
    // A corrupted answer: the buffer itself stays with the driver.
    r.index = *d.faults.dqbuf_index;
    b.queued = true;
    d.queue.push_front(index);
  }
  ++d.handed_out;
  if (d.stream.queue_error_after && d.handed_out >= *d.stream.queue_error_after) d.queue_error = true;
  return 0;
}

int StreamOn(RequestContext& c, int& type)
{
  Device& d = c.d;
  const int fd = c.fd;
  if (int err = CheckQueueRequest(d, fd, static_cast<uint32_t>(type))) return err;
  if (d.reading) return EBUSY;
  if (d.count == 0) return EINVAL;
  if (d.streaming) return 0;
  if (int err = ValidatePipeline(d.model)) return err;
  d.streaming = true;
  d.sequence = 0;
  d.handed_out = 0;
  d.queue_error = d.stream.queue_error_after && *d.stream.queue_error_after == 0;
  d.next_frame = Clock::now() + Interval(d.model);
  d.changed.notify_all();
  return 0;
}

int StreamOff(RequestContext& c, int& type)
{
  Device& d = c.d;
  const int fd = c.fd;
  if (int err = CheckQueueRequest(d, fd, static_cast<uint32_t>(type))) return err;
  d.streaming = false;
  d.queue_error = false;
  for (uint32_t index : d.queue) d.bufs[index].queued = false;
  d.queue.clear();
  d.waiting_for_buffers = true;
  d.changed.notify_all();
  return 0;
}

ssize_t device_read(int fd, void* buf, size_t count)
{
  Device& d = Dev();
  Lock lock(d.mu);
  if (!IsOpen(d, fd)) return real().read(fd, buf, count);
  const std::string text = "read count=" + std::to_string(count);
  auto fail = [&](int err) -> ssize_t {
    trace_line(text + " -> -1 " + errno_name(err));
    errno = err;
    return -1;
  };
  int err = 0;
  if (TakeCallFault(d, Call::read, err)) return fail(err);
  ++d.read_calls;
  const FrameFaults& ff = d.faults;
  const bool scripted = ff.read_result && (ff.read_nth == 0 || ff.read_nth == d.read_calls);
  if (scripted && *ff.read_result < 0) return fail(ff.read_errno);
  if (scripted && *ff.read_result == 0) {
    trace_line(text + " -> 0");
    return 0;
  }
  if (!d.model.read_supported || !IsCapture(d.model.buffer_type)) return fail(EINVAL);
  // videobuf2 reads only formats of one plane.
  if (CurrentFormat(d.model).planes != 1) return fail(EBUSY);
  if (d.count > 0 || d.streaming) return fail(EBUSY);
  if (count == 0) {
    trace_line(text + " -> 0");
    return 0;
  }
  if (d.reading && d.read_owner != fd) return fail(EBUSY);
  if (!d.reading) StartReading(d, fd);
  if (d.read_pos >= d.read_frame.size()) {
    while (d.stalled) {
      if (Nonblocking(fd)) return fail(EAGAIN);
      if (!BlockForChange(d, lock, "read", [&d] { return !d.stalled || d.unplugged; })) return fail(EINTR);
      if (d.unplugged) return fail(ENODEV);
    }
    if (!d.fast && Clock::now() < d.next_frame) {
      if (Nonblocking(fd)) return fail(EAGAIN);
      WaitForFrame(d, lock);
      if (d.unplugged) return fail(ENODEV);
    }
    const std::span<const uint8_t> bytes = FrameBytes(d, d.read_sequence++, count);
    d.read_frame.assign(bytes.begin(), bytes.end());
    d.read_pos = 0;
    ++d.delivered;
    FrameDelivered(d);
    AdvanceClock(d);
  }
  size_t n = std::min(count, d.read_frame.size() - d.read_pos);
  if (scripted && *ff.read_result > 0) n = std::min(n, static_cast<size_t>(*ff.read_result));
  if (!copy_to_client(buf, d.read_frame.data() + d.read_pos, n)) return fail(EFAULT);
  d.read_pos += n;
  if (scripted) d.read_pos = d.read_frame.size();  // a short read loses the rest of its frame
  trace_line(text + " -> " + std::to_string(n));
  return static_cast<ssize_t>(n);
}

short device_poll_events(int fd, short requested, long long* wait_ns)
{
  Device& d = Dev();
  Lock lock(d.mu);
  *wait_ns = -1;
  if (d.unplugged) return POLLERR | POLLHUP;
  const short event = (requested & POLLPRI) && !d.events[fd].empty() ? POLLPRI : 0;
  return static_cast<short>(event | FrameReadiness(d, fd, requested, wait_ns));
}

bool device_poll_fault(Call call)
{
  Device& d = Dev();
  Lock lock(d.mu);
  int err = 0;
  if (TakeCallFault(d, call, err)) {
    errno = err;
    return true;
  }
  return false;
}

void device_poll_trace(const char* name, int result, int err)
{
  trace_line(std::string(name) + " -> " + Result(result, err));
}

bool device_fast_mode()
{
  Device& d = Dev();
  Lock lock(d.mu);
  return d.fast;
}

void device_block_wait(const char* what)
{
  Device& d = Dev();
  Lock lock(d.mu);
  // Waits for a change (a buffer queued from another thread); in-process the
  // block limit applies as for DQBUF.
  const size_t queued = d.queue.size();
  const bool streaming = d.streaming;
  const bool stalled = d.stalled;
  if (!BlockForChange(d, lock, what, [&] {
        return d.queue.size() != queued || d.streaming != streaming || d.stalled != stalled || d.unplugged;
      })) {
    errno = EINTR;
  }
}

}  // namespace vcam::detail
