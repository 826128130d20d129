// The device record, its descriptors (open, close), the entry point of its
// requests and the test API. The areas of the device answer the requests:
// Inputs.cpp, Formats.cpp, Controls.cpp, Buffers.cpp and Streaming.cpp,
// following the rules of the kernel's V4L2 core and videobuf2 as drivers
// like vivid and uvcvideo present them; Requests.cpp lists them.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vcam/Device.h"

namespace vcam {
namespace detail {
// The most recently opened descriptor that is still open, or -1. Atomic because descriptor() reads
// it without the device lock.
std::atomic<int> g_device_fd{-1};
namespace {
// One bit per descriptor below 1024, so that calls on other files need no lock.
std::atomic<uint64_t> g_virtual_bits[16];
std::atomic<int> g_high_fds{0};  // virtual descriptors at 1024 and above

// Descriptor 70, for example, is bit 6 of word 1. Numbers from 1024 up are only counted, which
// tells fd_is_virtual() whether a search of the open list is needed, so each mark set must be
// cleared exactly once or the count drifts.
void MarkVirtual(int fd, bool on)
{
  if (fd >= 0 && fd < 1024) {
    const uint64_t bit = uint64_t{1} << (fd % 64);
    if (on) {
      g_virtual_bits[fd / 64].fetch_or(bit);
    } else {
      g_virtual_bits[fd / 64].fetch_and(~bit);
    }
  } else if (fd >= 1024) {
    g_high_fds += on ? 1 : -1;
  }
}
}  // namespace

Device& Dev()
{
  // Never destroyed: device calls may still arrive while the process exits.
  static Device* device = [] {
    auto* d = new Device;
    d->model = build_model(Profile::webcam);
    return d;
  }();
  static std::atomic<bool> environment_read{false};
  // The flag is set before the environment is applied, because apply_environment() may go through
  // reset() and other functions that call Dev() again; without it they would recurse. The step
  // also stays outside the initializer above, since re-entering the initialization of a static is
  // undefined.
  if (!environment_read.load(std::memory_order_acquire) && !environment_read.exchange(true)) apply_environment();
  return *device;
}

namespace {

// What a call gets from a device that is gone (0: it still works).
int UnpluggedError(Call call)
{
  // Only open, mmap and read fail by the unplugging itself. The other calls go on to a fault
  // scripted for them, and requests get their ENODEV in device_ioctl().
  switch (call) {
    case Call::open:
      return ENOENT;  // the node is gone
    case Call::mmap:
    case Call::read:
      return ENODEV;
    default:
      return 0;
  }
}

// The highest priority among the open descriptors other than `except`.
uint32_t HighestPriority(const Device& d, int except)
{
  // UNSET is the lowest value, so it is also the answer when no other descriptor is open. Passing
  // -1 as `except` leaves none out.
  uint32_t highest = V4L2_PRIORITY_UNSET;
  for (const auto& [fd, p] : d.fd_priority)
    if (fd != except) highest = std::max(highest, p);
  return highest;
}

const char* OpenMode(int flags)
{
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      return (flags & O_NONBLOCK) ? "rdonly,nonblock" : "rdonly";
    case O_WRONLY:
      return (flags & O_NONBLOCK) ? "wronly,nonblock" : "wronly";
    default:
      return (flags & O_NONBLOCK) ? "rdwr,nonblock" : "rdwr";
  }
}

// A request the device answers: refused when it would change the device
// from a descriptor below another one's priority, as the V4L2 core does.
int Handle(RequestContext& c, const RequestInfo& info, void* rec)
{
  if (info.changes_device && c.d.model.priority_supported) {
    auto own = c.d.fd_priority.find(c.fd);
    // Equal priorities pass; only a strictly higher one elsewhere blocks. With this descriptor at
    // INTERACTIVE (2) and another at RECORD (3), the request ends in EBUSY before its handler
    // runs.
    if (own != c.d.fd_priority.end() && own->second < HighestPriority(c.d, c.fd)) return EBUSY;
  }
  return info.handle(c, rec);
}

// S_FMT and TRY_FMT (copied in, no fault or hook): handled as any request,
// traced as fields.
int FormatRequest(RequestContext& c, const RequestInfo& info, void* arg, v4l2_format* rec)
{
  CompactEntry e;
  e.format = format_request_entry;
  // A reference into the record, not a copy: before Handle() it reads what the client asked for,
  // afterwards what the handler left there.
  const v4l2_pix_format& pix = rec->fmt.pix;
  e.v[0] = c.request == VIDIOC_S_FMT, e.v[1] = rec->type;
  e.v[2] = pix.width, e.v[3] = pix.height, e.v[4] = pix.pixelformat, e.v[5] = pix.field;
  int err = Handle(c, info, rec);
  if (!err && !copy_to_client(arg, rec, sizeof *rec)) err = EFAULT;
  e.v[6] = static_cast<uint32_t>(err);
  if (!err) {
    e.v[7] = pix.width, e.v[8] = pix.height, e.v[9] = pix.pixelformat, e.v[10] = pix.field;
    e.v[11] = pix.bytesperline, e.v[12] = pix.sizeimage;
  }
  if (!trace_compact(e)) {
    std::string text;
    format_request_entry(e, text);
    trace_line(std::move(text));
  }
  // errno is set after the tracing, which may itself change it.
  if (err) {
    errno = err;
    return -1;
  }
  return 0;
}

}  // namespace

std::string Result(int result, int err)
{
  return result < 0 ? "-1 " + errno_name(err) : std::to_string(result);
}

void Unplug(Device& d)
{
  d.unplugged = true;
  d.changed.notify_all();  // a wait in progress ends
}

bool TakeCallFault(Device& d, Call call, int& err)
{
  const int k = static_cast<int>(call);
  // Counting comes first, so calls are numbered from 1 and an unplugging set for call 0 never
  // matches. The unplugged state is checked before the scripted fault: a read of a gone device
  // gets ENODEV even if EIO was scripted for it. With nth 0 a fault hits every call, with nth 3
  // only the third.
  ++d.call_counts[k];
  if (d.unplug_calls[k] == d.call_counts[k]) Unplug(d);
  if (d.unplugged && UnpluggedError(call)) {
    err = UnpluggedError(call);
    return true;
  }
  const Fault& f = d.call_faults[k];
  if (f.err && (f.nth == 0 || f.nth == d.call_counts[k])) {
    err = f.err;
    return true;
  }
  return false;
}

// ---- the device's own requests ---------------------------------------------

int QueryCap(RequestContext& c, v4l2_capability& r)
{
  r = c.d.model.cap;
  return 0;
}

int GetPriority(RequestContext& c, uint32_t& priority)
{
  if (!c.d.model.priority_supported) return ENOTTY;
  priority = c.d.model.priority;
  return 0;
}

int SetPriority(RequestContext& c, uint32_t& priority)
{
  if (!c.d.model.priority_supported) return ENOTTY;
  if (priority != V4L2_PRIORITY_BACKGROUND && priority != V4L2_PRIORITY_INTERACTIVE &&
      priority != V4L2_PRIORITY_RECORD) {
    return EINVAL;
  }
  // Priorities belong to descriptors, and the device shows the highest. If one descriptor stays at
  // RECORD (3) while another drops to BACKGROUND (1), GetPriority() still answers 3.
  c.d.fd_priority[c.fd] = priority;
  c.d.model.priority = HighestPriority(c.d, -1);
  return 0;
}

// ---- entry points of the interposed calls ----------------------------------

bool fd_is_virtual(int fd)
{
  if (fd < 0) return false;
  if (fd < 1024) return (g_virtual_bits[fd / 64].load() >> (fd % 64)) & 1;
  if (g_high_fds.load() == 0) return false;
  Device& d = Dev();
  Lock lock(d.mu);
  return IsOpen(d, fd);
}

std::string device_node_name()
{
  Device& d = Dev();
  Lock lock(d.mu);
  const size_t slash = d.path.rfind('/');
  // "/dev/video0" gives "video0"; a path without a slash is returned whole.
  return slash == std::string::npos ? d.path : d.path.substr(slash + 1);
}

bool is_device_path(const char* path)
{
  if (path == nullptr) return false;
  Device& d = Dev();
  Lock lock(d.mu);
  return d.path == path;
}

int device_open(const char* path, int flags)
{
  Device& d = Dev();
  Lock lock(d.mu);
  int err = 0;
  std::string text = std::string("open ") + path + " " + OpenMode(flags);
  if (TakeCallFault(d, Call::open, err)) {
    trace_line(text + " -> -1 " + errno_name(err));
    errno = err;
    return -1;
  }
  // Opening /dev/null makes the kernel hand out a real descriptor number, which no other file can
  // get while it is open. O_NONBLOCK is passed on because Nonblocking() later asks fcntl for it;
  // the client's access mode is only traced.
  int fd = real().open("/dev/null", O_RDWR | (flags & (O_NONBLOCK | O_CLOEXEC)));
  if (fd < 0) {
    err = errno;
    trace_line(text + " -> -1 " + errno_name(err));
    errno = err;
    return -1;
  }
  d.fds.push_back(fd);
  d.fd_priority[fd] = V4L2_PRIORITY_DEFAULT;
  MarkVirtual(fd, true);
  g_device_fd = fd;
  trace_line(text + " -> ok");
  return fd;
}

int device_close(int fd)
{
  Device& d = Dev();
  Lock lock(d.mu);
  if (!IsOpen(d, fd)) return real().close(fd);
  int err = 0;
  // A scripted failure returns before anything is taken down, so the descriptor stays open on the
  // device.
  if (TakeCallFault(d, Call::close, err)) {
    trace_line("close -> -1 " + errno_name(err));
    errno = err;
    return -1;
  }
  // Only the descriptor that owns the buffers ends the stream by closing; another one leaves it
  // running. The notification lets a wait in progress see that streaming is over.
  if (d.owner == fd) {
    d.streaming = false;
    // The client's mappings stay valid, as they do after closing a real
    // device: they hold their own reference to the memory.
    FreeBuffers(d);
    d.changed.notify_all();
  }
  if (d.reading && d.read_owner == fd) {
    d.reading = false;
    d.read_owner = -1;
    d.read_frame.clear();
    d.read_pos = 0;
  }
  d.fds.erase(std::find(d.fds.begin(), d.fds.end(), fd));
  d.fd_priority.erase(fd);
  d.events.erase(fd);
  // What is kept by descriptor number has to go, because the kernel gives the number out again and
  // the next open would inherit old subscriptions.
  d.subscriptions.erase(std::remove_if(d.subscriptions.begin(), d.subscriptions.end(),
                                       [fd](const Device::Subscription& s) { return s.fd == fd; }),
                        d.subscriptions.end());
  if (!d.fd_priority.empty()) d.model.priority = HighestPriority(d, -1);
  // This must come before the real close: from then on another thread may get the same number for
  // an ordinary file, whose calls must not be taken for the device's.
  MarkVirtual(fd, false);
  g_device_fd = d.fds.empty() ? -1 : d.fds.back();
  int r = real().close(fd);
  err = errno;
  trace_line("close -> " + Result(r, err));
  errno = err;
  return r;
}

int device_ioctl(int fd, unsigned long req, void* arg)
{
  Device& d = Dev();
  Lock lock(d.mu);
  if (!IsOpen(d, fd)) return real().ioctl(fd, req, arg);
  // The request number itself encodes the record's size, which can exceed the 1024 bytes of `rec`,
  // hence the limits below. Zeroing matters for requests that only read: nothing is copied in, and
  // their handler starts from a cleared record.
  const size_t size = _IOC_SIZE(req);
  alignas(16) unsigned char rec[1024];
  std::memset(rec, 0, std::min(size, sizeof rec));
  const RequestInfo* info = find_request(req);
  const bool known = info && info->handle && size <= sizeof rec;
  // Without the write direction there is nothing to fetch, so `copied` simply follows `known`. A
  // failed copy is not reported yet, as scripted faults and the hook come first.
  const bool copied = known && (_IOC_DIR(req) & _IOC_WRITE) ? copy_from_client(rec, arg, size) : known;
  const int load_err = copied && info->load ? info->load(rec) : 0;

  int& calls = ++d.request_calls[req];
  if (auto u = d.unplug_requests.find(req); u != d.unplug_requests.end() && u->second == calls) Unplug(d);
  auto fault = d.request_faults.find(req);
  const bool faulted = d.unplugged || (fault != d.request_faults.end() && fault->second.err &&
                                       (fault->second.nth == 0 || fault->second.nth == calls));
  RequestContext context{d, lock, fd, req};
  if (copied && !faulted && !d.hook && (req == VIDIOC_S_FMT || req == VIDIOC_TRY_FMT) &&
      !Multiplanar(reinterpret_cast<v4l2_format*>(rec)->type)) {
    return FormatRequest(context, *info, arg, reinterpret_cast<v4l2_format*>(rec));
  }
  std::string text = "ioctl ";
  text += request_name_text(req);
  if (copied && info->describe) info->describe(rec, false, text);
  if (faulted) {
    // When unplugged, `fault` may be the end iterator, so the flag has to be tested before it is
    // dereferenced.
    const int err = d.unplugged ? ENODEV : fault->second.err;
    trace_line(std::move(text += " -> -1 " + errno_name(err)));
    errno = err;
    return -1;
  }
  if (d.hook) {
    // A copy is called, because the hook may replace or remove d.hook while it runs; the recursive
    // lock lets it. An empty result lets the request go on, with the record as it was copied
    // before the hook ran.
    IoctlHook hook = d.hook;
    errno = 0;
    std::optional<int> r = hook(req, arg);
    if (r) {
      const int err = errno;
      trace_line(std::move(text += " -> " + Result(*r, err)));
      errno = err;
      return *r;
    }
  }
  int err = 0;
  if (!known) {
    err = ENOTTY;
  } else if (!copied) {
    err = EFAULT;
  } else if (load_err) {
    err = load_err;
  } else {
    err = Handle(context, *info, rec);
    if (!err && (_IOC_DIR(req) & _IOC_READ) && !copy_to_client(arg, rec, size)) err = EFAULT;
    if (!err && info->store) err = info->store(rec);
    // For these requests the client gets the record despite the error. EFAULT is left out, since
    // client memory has already proved unusable.
    if (err && err != EFAULT && info->answers_on_error) copy_to_client(arg, rec, size);
  }
  if (err) {
    text += " -> -1 ";
    text += errno_name(err);
    trace_line(std::move(text));
    errno = err;
    return -1;
  }
  text += " -> 0";
  if (info->describe) info->describe(rec, true, text);
  trace_line(std::move(text));
  return 0;
}

int device_usleep(useconds_t usec)
{
  Device& d = Dev();
  Lock lock(d.mu);
  trace_line("usleep " + std::to_string(usec));
  int err = 0;
  if (TakeCallFault(d, Call::usleep, err)) {
    errno = err;
    return -1;
  }
  const bool fast = d.fast;
  // The real pause runs without this lock, or other threads' device calls would wait until it
  // ends.
  lock.unlock();
  return fast ? 0 : real().usleep(usec);
}

}  // namespace detail

using namespace detail;

// ---- the test API -----------------------------------------------------------

void reset(Profile p)
{
  Device& d = Dev();
  Lock lock(d.mu);
  for (int fd : d.fds) {
    // As in device_close(), the mark goes before the number is free for reuse. These closes bypass
    // the call counts and scripted faults.
    MarkVirtual(fd, false);
    real().close(fd);
  }
  d.fds.clear();
  d.fd_priority.clear();
  d.subscriptions.clear();
  d.events.clear();
  g_device_fd = -1;
  d.streaming = false;
  FreeBuffers(d);
  d.maps.clear();
  d.model = build_model(p);
  d.faults = FrameFaults{};
  d.stream = StreamFaults{};
  d.queue_error = false;
  d.path = "/dev/video0";
  d.fast = true;
  d.block_ms = 5000;
  d.block_end = BlockEnd::abort;
  d.request_faults.clear();
  d.request_calls.clear();
  for (Fault& f : d.call_faults) f = Fault{};
  for (int& c : d.call_counts) c = 0;
  d.hook = nullptr;
  d.stalled = false;
  d.unplugged = false;
  d.unplug_requests.clear();
  for (int& n : d.unplug_calls) n = 0;
  d.waiting_for_buffers = false;
  d.reading = false;
  d.read_frame.clear();
  d.read_pos = 0;
  d.read_sequence = 0;
  d.sequence = 0;
  d.delivered = 0;
  d.dqbuf_calls = 0;
  d.read_calls = 0;
  trace_reset();
  d.changed.notify_all();
}

Model& model()
{
  // The reference outlives reset(), which assigns a new model to the same object. The lock is not
  // held for the caller, who must make sure that no other thread is in a device call while
  // changing the model.
  return Dev().model;
}

FrameFaults& frame_faults()
{
  return Dev().faults;
}

StreamFaults& stream_faults()
{
  return Dev().stream;
}

void set_device_path(const std::string& path)
{
  Device& d = Dev();
  Lock lock(d.mu);
  d.path = path;
}

void set_fast_mode(bool on)
{
  Device& d = Dev();
  Lock lock(d.mu);
  d.fast = on;
}

void set_block_limit(long milliseconds, BlockEnd end)
{
  Device& d = Dev();
  Lock lock(d.mu);
  d.block_ms = milliseconds;
  d.block_end = end;
}

void fail_request(unsigned long request, int err, int nth)
{
  Device& d = Dev();
  Lock lock(d.mu);
  // Calls are counted from the last reset(), not from here: after two calls of the request, nth 2
  // no longer comes and nth 3 hits the next one. An nth of 0 means every call, and err 0 lifts the
  // fault.
  d.request_faults[request] = {err, nth};
}

void fail_call(Call call, int err, int nth)
{
  Device& d = Dev();
  Lock lock(d.mu);
  d.call_faults[static_cast<int>(call)] = {err, nth};
}

void set_reqbufs_grant(uint32_t count)
{
  model().grant_override = count;
}

void set_bytesused(uint32_t bytesused)
{
  frame_faults().bytesused = bytesused;
}

void set_short_frames(uint32_t frame_bytes)
{
  frame_faults().frame_bytes = frame_bytes;
}

void set_dqbuf_index(uint32_t index, int nth)
{
  frame_faults().dqbuf_index = index;
  frame_faults().dqbuf_index_nth = nth;
}

void set_dqbuf_planes(uint32_t count)
{
  frame_faults().dqbuf_planes = count;
}

void set_read_result(ssize_t result, int err, int nth)
{
  FrameFaults& f = frame_faults();
  f.read_result = result;
  f.read_errno = err;
  f.read_nth = nth;
}

void set_frames_stalled(bool on)
{
  Device& d = Dev();
  Lock lock(d.mu);
  d.stalled = on;
  d.changed.notify_all();
}

void unplug()
{
  Device& d = Dev();
  Lock lock(d.mu);
  Unplug(d);
}

void unplug_at(unsigned long request, int nth)
{
  Device& d = Dev();
  Lock lock(d.mu);
  d.unplug_requests[request] = nth;
}

void unplug_at(Call call, int nth)
{
  Device& d = Dev();
  Lock lock(d.mu);
  d.unplug_calls[static_cast<int>(call)] = nth;
}

void set_ioctl_hook(IoctlHook hook)
{
  Device& d = Dev();
  Lock lock(d.mu);
  d.hook = std::move(hook);
}

int descriptor()
{
  return g_device_fd;
}

bool streaming()
{
  Device& d = Dev();
  Lock lock(d.mu);
  return d.streaming;
}

uint32_t buffers_allocated()
{
  Device& d = Dev();
  Lock lock(d.mu);
  return d.count;
}

uint32_t frames_delivered()
{
  Device& d = Dev();
  Lock lock(d.mu);
  return d.delivered;
}

uint32_t frame_number_of(uint32_t index)
{
  Device& d = Dev();
  Lock lock(d.mu);
  auto it = d.bufs.find(index);
  return it == d.bufs.end() ? 0 : it->second.frame;
}

#ifndef VCAM_PRELOAD
namespace detail {
// Dev() calls this on first use in either build. Here it leaves the settings at their defaults, to
// be changed through the API above.
void apply_environment() {}
}  // namespace detail
#endif

}  // namespace vcam
