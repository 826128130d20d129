// The device model at work: requests, buffers, frames and faults, following
// the rules of the kernel's V4L2 core and videobuf2 as drivers like vivid
// and uvcvideo present them.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <span>

#include "vcam/Internal.h"

namespace vcam {
namespace detail {
std::atomic<int> g_device_fd{-1};
namespace {
// One bit per descriptor below 1024, so that calls on other files need no lock.
std::atomic<uint64_t> g_virtual_bits[16];
std::atomic<int> g_high_fds{0};  // virtual descriptors at 1024 and above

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
}  // namespace detail

using namespace detail;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCallKinds = 8;

struct Fault {
  int err = 0;
  int nth = 0;
};

struct Buffer {
  bool queued = false;
  int memfd = -1;
  uint8_t* kmap = nullptr;  // the driver's own view of an MMAP buffer
  unsigned long userptr = 0;
  uint32_t ulength = 0;
  uint32_t bytesused = 0;
  uint32_t sequence = 0;
  uint32_t error = 0;
  timeval timestamp{};
  uint32_t frame = 0;
  int user_maps = 0;
};

struct Mapping {
  uintptr_t addr;
  size_t length;
  uint32_t index;
};

struct Device {
  std::recursive_mutex mu;
  std::condition_variable_any changed;
  Model model;
  FrameFaults faults;
  std::string path = "/dev/video0";
#ifdef VCAM_PRELOAD
  bool fast = false;
  long block_ms = -1;  // a real driver waits for ever
#else
  bool fast = true;
  long block_ms = 5000;
#endif
  BlockEnd block_end = BlockEnd::abort;
  std::vector<int> fds;
  std::map<int, uint32_t> fd_priority;  // each descriptor's own priority
  struct Subscription {
    int fd;
    uint32_t type, id, flags;
  };
  std::vector<Subscription> subscriptions;
  std::map<int, std::deque<v4l2_event>> events;  // pending, per descriptor
  uint32_t event_sequence = 0;
  int owner = -1;  // the descriptor that allocated the buffers
  std::map<unsigned long, Fault> request_faults;
  std::map<unsigned long, int> request_calls;
  Fault call_faults[kCallKinds];
  int call_counts[kCallKinds] = {};
  IoctlHook hook;
  bool stalled = false;                          // frames never become ready
  bool unplugged = false;                        // the device is gone
  std::map<unsigned long, int> unplug_requests;  // unplugged before this call of a request
  int unplug_calls[kCallKinds] = {};

  uint32_t memory = 0;
  uint32_t count = 0;
  uint32_t buflen = 0;
  uint64_t allocated_bytes = 0;
  std::map<uint32_t, Buffer> bufs;  // sparse: absurd counts cost nothing
  std::deque<uint32_t> queue;
  bool streaming = false;
  uint32_t sequence = 0;
  // Nothing queued since REQBUFS or STREAMOFF: videobuf2 answers poll with
  // POLLERR then, as no frame can come.
  bool waiting_for_buffers = false;
  Clock::time_point next_frame;
  std::vector<Mapping> maps;

  bool reading = false;
  int read_owner = -1;  // the descriptor whose read() or poll started reading
  std::vector<uint8_t> read_frame;
  size_t read_pos = 0;
  uint32_t read_sequence = 0;

  FrameCache frame_cache;
  std::vector<uint8_t> zero_frame;

  uint32_t delivered = 0;
  int dqbuf_calls = 0;
  int read_calls = 0;
};

Device& Dev()
{
  // Never destroyed: device calls may still arrive while the process exits.
  static Device* device = [] {
    auto* d = new Device;
    d->model = build_model(Profile::webcam);
    return d;
  }();
  static std::atomic<bool> environment_read{false};
  if (!environment_read.load(std::memory_order_acquire) && !environment_read.exchange(true)) apply_environment();
  return *device;
}

using Lock = std::unique_lock<std::recursive_mutex>;

size_t PageSize()
{
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

uint64_t PageAlign(uint64_t n)
{
  return (n + PageSize() - 1) / PageSize() * PageSize();
}

// Copies between the client's memory and ours the way the kernel does:
// an address the client cannot use gives EFAULT, never a crash.
bool CopyIn(void* dst, const void* user, size_t n)
{
  return copy_from_client(dst, user, n);
}

bool CopyOut(void* user, const void* src, size_t n)
{
  return copy_to_client(user, src, n);
}

// Whether [addr, addr + n) lies in writable mappings of this process, as
// pinning user pages for a user-pointer buffer requires.
bool RangeWritable(uintptr_t addr, uint64_t n)
{
  if (addr == 0 || n == 0) return addr != 0;
  int fd = real().open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // cannot tell: the copies still check
  std::string text;
  char chunk[8192];
  for (ssize_t r; (r = real().read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(r));
  real().close(fd);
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

Clock::duration Interval(const Model& m)
{
  const v4l2_fract& t = m.time_per_frame;
  if (t.numerator == 0 || t.denominator == 0) return std::chrono::milliseconds(33);
  return std::chrono::nanoseconds(static_cast<long long>(1e9 * t.numerator / t.denominator));
}

bool IsOpen(const Device& d, int fd)
{
  return std::find(d.fds.begin(), d.fds.end(), fd) != d.fds.end();
}

bool Busy(const Device& d)
{
  return d.count > 0 || d.streaming || d.reading;
}

bool Nonblocking(int fd)
{
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK);
}

void Unplug(Device& d)
{
  d.unplugged = true;
  d.changed.notify_all();  // a wait in progress ends
}

// What a call gets from a device that is gone (0: it still works).
int UnpluggedError(Call call)
{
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

// Counts a call (unplugging the device first when this is the call
// scheduled for it); true, with err, when the call must fail: the device is
// gone, or a fault is scripted for it.
bool TakeCallFault(Device& d, Call call, int& err)
{
  const int k = static_cast<int>(call);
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

void FreeBuffers(Device& d)
{
  for (auto& [index, b] : d.bufs) {
    if (b.kmap) real().munmap(b.kmap, PageAlign(d.buflen));
    if (b.memfd >= 0) real().close(b.memfd);
  }
  d.bufs.clear();
  d.queue.clear();
  for (Mapping& m : d.maps) m.index = UINT32_MAX;  // orphaned
  d.count = 0;
  d.memory = 0;
  d.allocated_bytes = 0;
  d.owner = -1;
}

// Gives an MMAP buffer its memory, on first use.
bool EnsureMemory(Device& d, Buffer& b)
{
  if (b.kmap) return true;
  const uint64_t size = PageAlign(d.buflen);
  if (size == 0 || d.allocated_bytes + size > (uint64_t{2} << 30)) return false;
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
  b.memfd = fd;
  b.kmap = static_cast<uint8_t*>(p);
  d.allocated_bytes += size;
  return true;
}

const Format* FindFormat(const Model& m, uint32_t pixfmt)
{
  for (const Format& f : m.formats)
    if (f.desc.pixelformat == pixfmt) return &f;
  return nullptr;
}

bool IsBayer(uint32_t p)
{
  return p == V4L2_PIX_FMT_SBGGR8 || p == V4L2_PIX_FMT_SGBRG8 || p == V4L2_PIX_FMT_SGRBG8 || p == V4L2_PIX_FMT_SRGGB8 ||
         p == V4L2_PIX_FMT_SBGGR10 || p == V4L2_PIX_FMT_SBGGR16 || p == V4L2_PIX_FMT_SN9C10X;
}

bool IsPackedSinglePlane(uint32_t p)
{
  return has_encoder(p) && p != V4L2_PIX_FMT_SN9C10X && natural_sizeimage(p, 64, 2) == natural_bytesperline(p, 64) * 2;
}

uint32_t SnapToStep(uint32_t v, uint32_t lo, uint32_t hi, uint32_t step)
{
  if (step == 0) step = 1;
  v = std::clamp(v, lo, std::max(lo, hi));
  uint64_t k = (uint64_t{v} - lo + step / 2) / step;
  uint64_t r = lo + k * step;
  while (r > hi && r >= uint64_t{lo} + step) r -= step;
  return static_cast<uint32_t>(r);
}

// The frame size of the current format, with its intervals.
const FrameSize* SizeFor(const Format& f, uint32_t w, uint32_t h)
{
  for (const FrameSize& s : f.sizes) {
    if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      if (s.discrete.width == w && s.discrete.height == h) return &s;
    } else if (w >= s.stepwise.min_width && w <= s.stepwise.max_width && h >= s.stepwise.min_height &&
               h <= s.stepwise.max_height) {
      return &s;
    }
  }
  return nullptr;
}

double Seconds(const v4l2_fract& f)
{
  return f.denominator ? static_cast<double>(f.numerator) / f.denominator : 0.0;
}

v4l2_std_id IoStandards(const Model& m)
{
  if (m.buffer_type == V4L2_BUF_TYPE_VIDEO_OUTPUT) {
    return m.current_output < m.outputs.size() ? m.outputs[m.current_output].std : 0;
  }
  return m.current_input < m.inputs.size() ? m.inputs[m.current_input].std : 0;
}

// ---- trace text of a request's key fields ---------------------------------

std::string Field(const char* key, unsigned long long v)
{
  return std::string(" ") + key + "=" + std::to_string(v);
}
std::string FieldS(const char* key, long long v)
{
  return std::string(" ") + key + "=" + std::to_string(v);
}
std::string Hex(const char* key, unsigned long long v)
{
  char text[48];
  std::snprintf(text, sizeof text, " %s=0x%llx", key, v);
  return text;
}
std::string Rect(const v4l2_rect& r)
{
  return FieldS("left", r.left) + FieldS("top", r.top) + Field("width", r.width) + Field("height", r.height);
}
std::string PixFields(const v4l2_pix_format& p, bool answer)
{
  std::string s = Field("width", p.width) + Field("height", p.height) + " fourcc=" + fourcc_text(p.pixelformat) +
                  Field("field", p.field);
  if (answer) s += Field("bytesperline", p.bytesperline) + Field("sizeimage", p.sizeimage);
  return s;
}

// Appends " key=value" (decimal) at p, returning the end.
template <size_t N>
char* PutField(char* p, const char (&key)[N], uint64_t v)
{
  *p++ = ' ';
  std::memcpy(p, key, N - 1);
  p += N - 1;
  *p++ = '=';
  return std::to_chars(p, p + 20, v).ptr;
}

void AppendPixFields(std::string& out, const v4l2_pix_format& p, bool answer)
{
  char text[160];
  char* at = PutField(text, "width", p.width);
  at = PutField(at, "height", p.height);
  std::memcpy(at, " fourcc=", 8);
  at += 8;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((p.pixelformat >> (8 * i)) & 0xff);
    *at++ = c == ' ' ? '_' : (c >= 0x20 && c < 0x7f) ? c : '.';  // as fourcc_text
  }
  at = PutField(at, "field", p.field);
  if (answer) {
    at = PutField(at, "bytesperline", p.bytesperline);
    at = PutField(at, "sizeimage", p.sizeimage);
  }
  out.append(text, at);
}

std::string Describe(unsigned long req, const void* rec, bool answer);

// Describe(), appended: the format requests (the probing walk sends
// millions) without temporaries.
void AppendDescribe(std::string& out, unsigned long req, const void* rec, bool answer)
{
  if (req == VIDIOC_S_FMT || req == VIDIOC_TRY_FMT || req == VIDIOC_G_FMT) {
    auto* r = static_cast<const v4l2_format*>(rec);
    if (!answer) {
      char text[32];
      out.append(text, PutField(text, "type", r->type));
    }
    if (answer || req != VIDIOC_G_FMT) AppendPixFields(out, r->fmt.pix, answer);
    return;
  }
  out += Describe(req, rec, answer);
}

std::string Describe(unsigned long req, const void* rec, bool answer)
{
  switch (req) {
    case VIDIOC_ENUM_FMT: {
      auto* r = static_cast<const v4l2_fmtdesc*>(rec);
      return answer ? " fourcc=" + fourcc_text(r->pixelformat) : Field("type", r->type) + Field("index", r->index);
    }
    case VIDIOC_G_FMT: {
      auto* r = static_cast<const v4l2_format*>(rec);
      return answer ? PixFields(r->fmt.pix, true) : Field("type", r->type);
    }
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
      auto* r = static_cast<const v4l2_format*>(rec);
      return answer ? PixFields(r->fmt.pix, true) : Field("type", r->type) + PixFields(r->fmt.pix, false);
    }
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<const v4l2_requestbuffers*>(rec);
      return answer ? Field("count", r->count)
                    : Field("type", r->type) + Field("memory", r->memory) + Field("count", r->count);
    }
    case VIDIOC_QUERYBUF: {
      auto* r = static_cast<const v4l2_buffer*>(rec);
      if (answer) return Field("length", r->length) + Field("offset", r->m.offset);
      return Field("type", r->type) + Field("memory", r->memory) + Field("index", r->index);
    }
    case VIDIOC_QBUF: {
      auto* r = static_cast<const v4l2_buffer*>(rec);
      if (answer) return "";
      std::string s = Field("type", r->type) + Field("memory", r->memory) + Field("index", r->index);
      if (r->memory == V4L2_MEMORY_USERPTR) s += Field("length", r->length);
      return s;
    }
    case VIDIOC_DQBUF: {
      auto* r = static_cast<const v4l2_buffer*>(rec);
      if (answer) return Field("index", r->index) + Field("bytesused", r->bytesused) + Field("sequence", r->sequence);
      return Field("type", r->type) + Field("memory", r->memory);
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
      return answer ? "" : FieldS("type", *static_cast<const int*>(rec));
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto* r = static_cast<const v4l2_streamparm*>(rec);
      const v4l2_fract& t =
          r->type == V4L2_BUF_TYPE_VIDEO_OUTPUT ? r->parm.output.timeperframe : r->parm.capture.timeperframe;
      std::string tpf = " timeperframe=" + std::to_string(t.numerator) + "/" + std::to_string(t.denominator);
      if (answer) return tpf;
      return Field("type", r->type) + (req == VIDIOC_S_PARM ? tpf : "");
    }
    case VIDIOC_G_STD:
    case VIDIOC_QUERYSTD:
      return answer ? Hex("std", *static_cast<const v4l2_std_id*>(rec)) : "";
    case VIDIOC_S_STD:
      return answer ? "" : Hex("std", *static_cast<const v4l2_std_id*>(rec));
    case VIDIOC_ENUMSTD: {
      auto* r = static_cast<const v4l2_standard*>(rec);
      return answer ? Hex("std", r->id) : Field("index", r->index);
    }
    case VIDIOC_ENUMINPUT:
    case VIDIOC_ENUMOUTPUT:
      return answer ? "" : Field("index", *static_cast<const uint32_t*>(rec));
    case VIDIOC_G_INPUT:
    case VIDIOC_G_OUTPUT:
      return answer ? FieldS("index", *static_cast<const int*>(rec)) : "";
    case VIDIOC_S_INPUT:
    case VIDIOC_S_OUTPUT:
      return answer ? "" : FieldS("index", *static_cast<const int*>(rec));
    case VIDIOC_G_PRIORITY:
      return answer ? Field("priority", *static_cast<const uint32_t*>(rec)) : "";
    case VIDIOC_S_PRIORITY:
      return answer ? "" : Field("priority", *static_cast<const uint32_t*>(rec));
    case VIDIOC_G_CTRL: {
      auto* r = static_cast<const v4l2_control*>(rec);
      return answer ? FieldS("value", r->value) : Hex("id", r->id);
    }
    case VIDIOC_S_CTRL: {
      auto* r = static_cast<const v4l2_control*>(rec);
      return answer ? FieldS("value", r->value) : Hex("id", r->id) + FieldS("value", r->value);
    }
    case VIDIOC_QUERYCTRL:
      return answer ? "" : Hex("id", static_cast<const v4l2_queryctrl*>(rec)->id);
    case VIDIOC_QUERY_EXT_CTRL:
      return answer ? "" : Hex("id", static_cast<const v4l2_query_ext_ctrl*>(rec)->id);
    case VIDIOC_QUERYMENU: {
      auto* r = static_cast<const v4l2_querymenu*>(rec);
      return answer ? "" : Hex("id", r->id) + Field("index", r->index);
    }
    case VIDIOC_CROPCAP:
      return answer ? "" : Field("type", static_cast<const v4l2_cropcap*>(rec)->type);
    case VIDIOC_G_CROP: {
      auto* r = static_cast<const v4l2_crop*>(rec);
      return answer ? Rect(r->c) : Field("type", r->type);
    }
    case VIDIOC_S_CROP: {
      auto* r = static_cast<const v4l2_crop*>(rec);
      return answer ? "" : Field("type", r->type) + Rect(r->c);
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* r = static_cast<const v4l2_frmsizeenum*>(rec);
      return answer ? Field("kind", r->type) : " fourcc=" + fourcc_text(r->pixel_format) + Field("index", r->index);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* r = static_cast<const v4l2_frmivalenum*>(rec);
      return answer ? Field("kind", r->type)
                    : " fourcc=" + fourcc_text(r->pixel_format) + Field("index", r->index) + Field("width", r->width) +
                          Field("height", r->height);
    }
    default:
      return "";
  }
}

// ---- the format rules ------------------------------------------------------

}  // namespace

namespace detail {

bool complete_format(const Model& m, v4l2_format& f)
{
  if (m.formats.empty()) return false;
  const v4l2_pix_format want = f.fmt.pix;
  const Format* format = FindFormat(m, want.pixelformat);
  if (!format) {
    if (m.adjust.reject_unknown_pixelformat) return false;
    format = &m.formats.front();
  }
  v4l2_pix_format pix{};
  pix.pixelformat = format->desc.pixelformat;
  pix.width = want.width;
  pix.height = want.height;
  if (!format->sizes.empty() && format->sizes.front().type == V4L2_FRMSIZE_TYPE_DISCRETE) {
    // The nearest listed size, by the sum of the differences.
    uint64_t best = UINT64_MAX;
    for (const FrameSize& s : format->sizes) {
      if (s.type != V4L2_FRMSIZE_TYPE_DISCRETE) continue;
      uint64_t dist = static_cast<uint64_t>(std::llabs(static_cast<long long>(s.discrete.width) - want.width)) +
                      static_cast<uint64_t>(std::llabs(static_cast<long long>(s.discrete.height) - want.height));
      if (dist < best) {
        best = dist;
        pix.width = s.discrete.width;
        pix.height = s.discrete.height;
      }
    }
  } else if (!format->sizes.empty()) {
    const v4l2_frmsize_stepwise& r = format->sizes.front().stepwise;
    pix.width = SnapToStep(want.width, r.min_width, r.max_width, r.step_width);
    pix.height = SnapToStep(want.height, r.min_height, r.max_height, r.step_height);
  }
  pix.field = m.adjust.field;
  pix.bytesperline = natural_bytesperline(pix.pixelformat, pix.width);
  if (m.adjust.honour_bytesperline && IsPackedSinglePlane(pix.pixelformat) && want.bytesperline > pix.bytesperline &&
      want.bytesperline <= 65536) {
    pix.bytesperline = want.bytesperline;
  }
  if (IsPackedSinglePlane(pix.pixelformat)) {
    pix.sizeimage = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{pix.bytesperline} * pix.height, UINT32_MAX));
  } else {
    pix.sizeimage = natural_sizeimage(pix.pixelformat, pix.width, pix.height);
  }
  if (m.adjust.bytesperline_override) pix.bytesperline = m.adjust.bytesperline_override;
  if (m.adjust.sizeimage_override) pix.sizeimage = m.adjust.sizeimage_override;
  if (pix.pixelformat == V4L2_PIX_FMT_MJPEG || pix.pixelformat == V4L2_PIX_FMT_JPEG) {
    pix.colorspace = V4L2_COLORSPACE_JPEG;
  } else if (IsBayer(pix.pixelformat)) {
    pix.colorspace = V4L2_COLORSPACE_RAW;
  } else {
    pix.colorspace = m.adjust.colorspace;
  }
  // The V4L2 core marks the extended fields as valid in every answer.
  pix.priv = V4L2_PIX_FMT_PRIV_MAGIC;
  const uint32_t type = f.type;
  f = v4l2_format{};
  f.type = type;
  f.fmt.pix = pix;
  return true;
}

}  // namespace detail

namespace {

// ---- controls --------------------------------------------------------------

Control* FindControl(Model& m, uint32_t id)
{
  for (Control& c : m.controls)
    if (c.query.id == id) return &c;
  return nullptr;
}

// QUERYCTRL's id with the NEXT flags: the control with the next higher id.
Control* LookUpControl(Model& m, uint32_t id)
{
  if (id & (V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND)) {
    const uint32_t base = id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    Control* next = nullptr;
    if (!(id & V4L2_CTRL_FLAG_NEXT_CTRL)) return nullptr;  // no compound controls here
    for (Control& c : m.controls)
      if (c.query.id > base && (!next || c.query.id < next->query.id)) next = &c;
    return next;
  }
  return FindControl(m, id);
}

// ---- events ----------------------------------------------------------------

void QueueControlEvent(Device& d, int fd, const Control& c, uint32_t changes)
{
  v4l2_event e{};
  e.type = V4L2_EVENT_CTRL;
  e.id = c.query.id;
  e.u.ctrl.changes = changes;
  e.u.ctrl.type = c.query.type;
  e.u.ctrl.value = c.value;
  e.u.ctrl.flags = c.query.flags;
  e.u.ctrl.minimum = c.query.minimum;
  e.u.ctrl.maximum = c.query.maximum;
  e.u.ctrl.step = c.query.step;
  e.u.ctrl.default_value = c.query.default_value;
  e.sequence = d.event_sequence++;
  clock_gettime(CLOCK_MONOTONIC, &e.timestamp);
  std::deque<v4l2_event>& queue = d.events[fd];
  if (queue.size() >= 64) queue.pop_front();  // the oldest is lost, as in the kernel
  queue.push_back(e);
}

// A control's value changed through descriptor `from`: tell the others
// that subscribed (and `from` itself when it asked for feedback).
void ControlChanged(Device& d, int from, const Control& c)
{
  for (const Device::Subscription& s : d.subscriptions) {
    if (s.type != V4L2_EVENT_CTRL || s.id != c.query.id) continue;
    if (s.fd != from || (s.flags & V4L2_EVENT_SUB_FL_ALLOW_FEEDBACK)) {
      QueueControlEvent(d, s.fd, c, V4L2_EVENT_CTRL_CH_VALUE);
    }
  }
}

int Subscribe(Device& d, int fd, const v4l2_event_subscription& r)
{
  if (r.type == V4L2_EVENT_CTRL) {
    Control* c = FindControl(d.model, r.id);
    if (!c) return EINVAL;
    for (const Device::Subscription& s : d.subscriptions)
      if (s.fd == fd && s.type == r.type && s.id == r.id) return 0;
    d.subscriptions.push_back({fd, r.type, r.id, r.flags});
    if ((r.flags & V4L2_EVENT_SUB_FL_SEND_INITIAL) && c->query.type != V4L2_CTRL_TYPE_CTRL_CLASS) {
      const bool readable = !(c->query.flags & V4L2_CTRL_FLAG_WRITE_ONLY);
      QueueControlEvent(
          d, fd, *c, (readable ? V4L2_EVENT_CTRL_CH_VALUE : 0) | V4L2_EVENT_CTRL_CH_FLAGS | V4L2_EVENT_CTRL_CH_RANGE);
    }
    return 0;
  }
  if (r.type == V4L2_EVENT_SOURCE_CHANGE && d.model.buffer_type == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
    if (r.id >= d.model.inputs.size()) return EINVAL;
    d.subscriptions.push_back({fd, r.type, r.id, r.flags});
    return 0;
  }
  return EINVAL;
}

void Unsubscribe(Device& d, int fd, const v4l2_event_subscription& r)
{
  auto& subs = d.subscriptions;
  subs.erase(std::remove_if(subs.begin(), subs.end(),
                            [&](const Device::Subscription& s) {
                              return s.fd == fd && (r.type == V4L2_EVENT_ALL || (s.type == r.type && s.id == r.id));
                            }),
             subs.end());
}

int GetControl(Model& m, uint32_t id, int32_t& value)
{
  Control* c = FindControl(m, id);
  if (!c) return EINVAL;
  if (c->get_error) return c->get_error;
  if (c->query.flags & V4L2_CTRL_FLAG_DISABLED) return EINVAL;
  if (c->query.flags & V4L2_CTRL_FLAG_WRITE_ONLY) return EACCES;
  value = c->value;
  return 0;
}

int CheckControl(Model& m, uint32_t id, int32_t& value, Control** out)
{
  Control* c = FindControl(m, id);
  if (!c) return EINVAL;
  if (c->set_error) return c->set_error;
  if (c->query.flags & V4L2_CTRL_FLAG_DISABLED) return EINVAL;
  if (c->query.flags & V4L2_CTRL_FLAG_READ_ONLY) return EACCES;
  if (c->query.flags & V4L2_CTRL_FLAG_GRABBED) return EBUSY;
  const v4l2_queryctrl& q = c->query;
  switch (q.type) {
    case V4L2_CTRL_TYPE_INTEGER: {
      // Clamp into the range and round to the step, as the control framework does.
      // (A test may give a control a minimum above its maximum.)
      int64_t v = std::min<int64_t>(std::max<int64_t>(value, q.minimum), q.maximum);
      if (q.step > 1) {
        int64_t k = (v - q.minimum + q.step / 2) / q.step;
        v = q.minimum + k * q.step;
        if (v > q.maximum) v -= q.step;
      }
      value = static_cast<int32_t>(v);
      break;
    }
    case V4L2_CTRL_TYPE_BOOLEAN:
      value = value != 0;
      break;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU: {
      if (value < q.minimum || value > q.maximum) return ERANGE;
      bool listed = false;
      for (const MenuEntry& e : c->menu) listed = listed || e.index == static_cast<uint32_t>(value);
      if (!listed) return EINVAL;
      break;
    }
    case V4L2_CTRL_TYPE_BUTTON:
      value = 0;
      break;
    default:
      break;
  }
  *out = c;
  return 0;
}

int SetControl(Model& m, uint32_t id, int32_t& value)
{
  Control* c = nullptr;
  if (int err = CheckControl(m, id, value, &c)) return err;
  c->value = value;
  return 0;
}

int ExtControls(Device& d, int fd, unsigned long req, v4l2_ext_controls& r)
{
  // No media requests here; default values can be read, not written.
  if (r.which == V4L2_CTRL_WHICH_REQUEST_VAL || (r.which == V4L2_CTRL_WHICH_DEF_VAL && req != VIDIOC_G_EXT_CTRLS)) {
    r.error_idx = r.count;
    return EINVAL;
  }
  if (r.count == 0) return 0;
  if (r.count > 1024) return EINVAL;
  std::vector<v4l2_ext_control> list(r.count);
  if (!CopyIn(list.data(), r.controls, list.size() * sizeof(v4l2_ext_control))) return EFAULT;
  for (uint32_t i = 0; i < r.count; ++i) {
    v4l2_ext_control& c = list[i];
    int err = 0;
    if (req == VIDIOC_G_EXT_CTRLS) {
      int32_t v = 0;
      if (r.which == V4L2_CTRL_WHICH_DEF_VAL) {
        Control* ctrl = FindControl(d.model, c.id);
        err = ctrl ? 0 : EINVAL;
        if (ctrl) v = ctrl->query.default_value;
      } else {
        err = GetControl(d.model, c.id, v);
      }
      c.value = v;
    } else {
      int32_t v = c.value;
      Control* ctrl = nullptr;
      err = CheckControl(d.model, c.id, v, &ctrl);
      if (!err && req == VIDIOC_S_EXT_CTRLS && (ctrl->value != v || ctrl->query.type == V4L2_CTRL_TYPE_BUTTON)) {
        ctrl->value = v;
        ControlChanged(d, fd, *ctrl);
      }
      c.value = v;
    }
    if (err) {
      // Every failure here is found while validating, before anything is
      // set: G and S then report count, TRY the failing index (as the V4L2
      // documentation describes).
      r.error_idx = req == VIDIOC_TRY_EXT_CTRLS ? i : r.count;
      return err;
    }
  }
  if (!CopyOut(r.controls, list.data(), list.size() * sizeof(v4l2_ext_control))) return EFAULT;
  return 0;
}

// ---- buffers and frames ----------------------------------------------------

uint32_t OffsetOf(const Device& d, uint32_t index)
{
  return static_cast<uint32_t>(uint64_t{index} * PageAlign(d.buflen));
}

void DescribeBuffer(const Device& d, uint32_t index, v4l2_buffer& r)
{
  const uint32_t type = d.model.buffer_type;
  r = v4l2_buffer{};
  r.index = index;
  r.type = type;
  r.memory = d.memory;
  r.field = d.model.format.fmt.pix.field;
  r.flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_EOF;
  auto it = d.bufs.find(index);
  const Buffer empty;
  const Buffer& b = it == d.bufs.end() ? empty : it->second;
  if (b.queued) r.flags |= V4L2_BUF_FLAG_QUEUED;
  if (b.user_maps > 0) r.flags |= V4L2_BUF_FLAG_MAPPED;
  if (b.error) r.flags |= V4L2_BUF_FLAG_ERROR;
  r.bytesused = b.bytesused;
  r.sequence = b.sequence;
  r.timestamp = b.timestamp;
  if (d.memory == V4L2_MEMORY_USERPTR) {
    r.m.userptr = b.userptr;
    r.length = b.ulength ? b.ulength : d.buflen;
  } else {
    r.m.offset = OffsetOf(d, index);
    r.length = d.buflen;
  }
}

// Frames of absurd sizes (set up to make the client's allocations fail)
// are not drawn: they arrive as zeros, as many as fit where they go.
constexpr uint64_t kLargestDrawnFrame = uint64_t{1} << 28;

// The bytes of one frame: the cached encoding (valid until the next call).
std::span<const uint8_t> FrameBytes(Device& d, uint32_t frame, uint64_t room)
{
  const v4l2_pix_format& p = d.model.format.fmt.pix;
  const uint64_t drawn = uint64_t{p.width} * p.height * 4 + uint64_t{p.bytesperline} * p.height;
  if (drawn > kLargestDrawnFrame) {
    d.zero_frame.assign(static_cast<size_t>(std::min({room, kLargestDrawnFrame, uint64_t{p.sizeimage}})), 0);
    return d.zero_frame;
  }
  std::span<const uint8_t> bytes = cached_frame(d.frame_cache, p.pixelformat, frame, p.width, p.height, p.bytesperline);
  if (d.faults.frame_bytes && *d.faults.frame_bytes < bytes.size()) bytes = bytes.first(*d.faults.frame_bytes);
  return bytes;
}

void FillBuffer(Device& d, uint32_t index)
{
  Buffer& b = d.bufs[index];
  const uint32_t frame = d.sequence++;
  b.sequence = frame;
  b.frame = frame;
  b.error = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  b.timestamp = {now.tv_sec, now.tv_nsec / 1000};
  ++d.delivered;
  if (d.model.buffer_type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return;  // shown, not filled
  if (d.memory == V4L2_MEMORY_MMAP && !EnsureMemory(d, b)) {
    b.error = 1;
    b.bytesused = 0;
    return;
  }
  const uint64_t room = d.memory == V4L2_MEMORY_MMAP ? d.buflen : b.ulength;
  const std::span<const uint8_t> bytes = FrameBytes(d, frame, room);
  if (d.memory == V4L2_MEMORY_MMAP) {
    const size_t n = std::min<size_t>(bytes.size(), d.buflen);
    std::memcpy(b.kmap, bytes.data(), n);
    b.bytesused = static_cast<uint32_t>(n);
  } else {
    const size_t n = std::min<size_t>(bytes.size(), b.ulength);
    // The client may have freed its memory since queueing it.
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the client's address, checked by the copy
    if (!CopyOut(reinterpret_cast<void*>(b.userptr), bytes.data(), n)) {
      b.error = 1;
      b.bytesused = 0;
      return;
    }
    b.bytesused = static_cast<uint32_t>(n);
  }
  if (d.faults.bytesused) b.bytesused = *d.faults.bytesused;
}

// A wait that no frame will end: the client has queued nothing. A real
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

int Reqbufs(Device& d, int fd, v4l2_requestbuffers& r)
{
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
    uint32_t grant = std::clamp(r.count, d.model.min_buffers, std::max(d.model.min_buffers, d.model.max_buffers));
    if (d.model.grant_override) grant = *d.model.grant_override;
    d.count = grant;
    if (grant > 0) {
      d.memory = r.memory;
      d.owner = fd;
      d.buflen = d.faults.buffer_length ? *d.faults.buffer_length : d.model.format.fmt.pix.sizeimage;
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

int Querybuf(Device& d, v4l2_buffer& r)
{
  if (r.type != d.model.buffer_type) return EINVAL;
  if (r.index >= d.count) return EINVAL;
  DescribeBuffer(d, r.index, r);
  return 0;
}

int Qbuf(Device& d, int fd, v4l2_buffer& r)
{
  if (int err = CheckQueueRequest(d, fd, r.type)) return err;
  if (r.flags & V4L2_BUF_FLAG_REQUEST_FD) return EBADR;  // no media requests here
  if (d.count == 0 || r.memory != d.memory || r.index >= d.count) return EINVAL;
  Buffer& b = d.bufs[r.index];
  if (b.queued) return EINVAL;
  if (d.memory == V4L2_MEMORY_USERPTR) {
    if (r.length < d.buflen) return EINVAL;
    if (!RangeWritable(r.m.userptr, d.buflen)) return EFAULT;
    b.userptr = r.m.userptr;
    b.ulength = r.length;
  }
  b.queued = true;
  d.queue.push_back(r.index);
  d.waiting_for_buffers = false;
  DescribeBuffer(d, r.index, r);
  d.changed.notify_all();
  return 0;
}

int Dqbuf(Device& d, Lock& lock, int fd, v4l2_buffer& r)
{
  if (int err = CheckQueueRequest(d, fd, r.type)) return err;
  if (d.count == 0 || r.memory != d.memory) return EINVAL;
  if (!d.streaming) return EINVAL;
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
  DescribeBuffer(d, index, r);
  if (d.faults.dqbuf_index && (d.faults.dqbuf_index_nth == 0 || d.faults.dqbuf_index_nth == call)) {
    // A corrupted answer: the buffer itself stays with the driver.
    r.index = *d.faults.dqbuf_index;
    b.queued = true;
    d.queue.push_front(index);
  }
  return 0;
}

int Streamon(Device& d, int fd, int type)
{
  if (int err = CheckQueueRequest(d, fd, static_cast<uint32_t>(type))) return err;
  if (d.reading) return EBUSY;
  if (d.count == 0) return EINVAL;
  if (d.streaming) return 0;
  d.streaming = true;
  d.sequence = 0;
  d.next_frame = Clock::now() + Interval(d.model);
  d.changed.notify_all();
  return 0;
}

int Streamoff(Device& d, int fd, int type)
{
  if (int err = CheckQueueRequest(d, fd, static_cast<uint32_t>(type))) return err;
  d.streaming = false;
  for (uint32_t index : d.queue) d.bufs[index].queued = false;
  d.queue.clear();
  d.waiting_for_buffers = true;
  d.changed.notify_all();
  return 0;
}

// ---- the requests ----------------------------------------------------------

// After a format change the frame interval must be one the new size
// offers; otherwise the size's first (fastest listed) interval applies, as
// UVC drivers do.
void KeepIntervalOffered(Model& m)
{
  const Format* f = FindFormat(m, m.format.fmt.pix.pixelformat);
  const FrameSize* s = f ? SizeFor(*f, m.format.fmt.pix.width, m.format.fmt.pix.height) : nullptr;
  if (!s) return;
  if (s->interval_type == V4L2_FRMIVAL_TYPE_DISCRETE) {
    if (s->intervals.empty()) return;
    for (const v4l2_fract& i : s->intervals) {
      if (uint64_t{i.numerator} * m.time_per_frame.denominator ==
          uint64_t{m.time_per_frame.numerator} * i.denominator) {
        return;
      }
    }
    m.time_per_frame = s->intervals.front();
    return;
  }
  const double t = Seconds(m.time_per_frame);
  if (t < Seconds(s->interval_range.min)) m.time_per_frame = s->interval_range.min;
  if (t > Seconds(s->interval_range.max)) m.time_per_frame = s->interval_range.max;
}

void ApplyStandard(Model& m, v4l2_std_id id)
{
  m.current_std = id;
  const bool lines525 = (id & V4L2_STD_525_60) != 0;
  m.time_per_frame = lines525 ? v4l2_fract{1001, 30000} : v4l2_fract{1, 25};
  if (m.crop_supported) {
    const uint32_t h = lines525 ? 480 : 576;
    m.cropcap.bounds.height = h;
    m.cropcap.defrect.height = h;
    m.crop.height = std::min(m.crop.height, h);
  }
}

// The highest priority among the open descriptors other than `except`.
uint32_t HighestPriority(const Device& d, int except)
{
  uint32_t highest = V4L2_PRIORITY_UNSET;
  for (const auto& [fd, p] : d.fd_priority)
    if (fd != except) highest = std::max(highest, p);
  return highest;
}

// Requests that change the device: refused (EBUSY) for a descriptor whose
// priority is below another one's, as the V4L2 core does.
bool ChangesTheDevice(unsigned long req)
{
  switch (req) {
    case VIDIOC_S_PRIORITY:
    case VIDIOC_S_INPUT:
    case VIDIOC_S_OUTPUT:
    case VIDIOC_S_STD:
    case VIDIOC_S_FMT:
    case VIDIOC_S_CROP:
    case VIDIOC_S_CTRL:
    case VIDIOC_S_EXT_CTRLS:
    case VIDIOC_S_PARM:
    case VIDIOC_S_FREQUENCY:
    case VIDIOC_S_TUNER:
    case VIDIOC_REQBUFS:
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
      return true;
    default:
      return false;
  }
}

int HandleRequest(Device& d, Lock& lock, int fd, unsigned long req, void* rec)
{
  Model& m = d.model;
  if (m.priority_supported && ChangesTheDevice(req)) {
    auto own = d.fd_priority.find(fd);
    if (own != d.fd_priority.end() && own->second < HighestPriority(d, fd)) return EBUSY;
  }
  switch (req) {
    case VIDIOC_QUERYCAP:
      *static_cast<v4l2_capability*>(rec) = m.cap;
      return 0;

    case VIDIOC_G_PRIORITY:
      if (!m.priority_supported) return ENOTTY;
      *static_cast<uint32_t*>(rec) = m.priority;
      return 0;
    case VIDIOC_S_PRIORITY: {
      if (!m.priority_supported) return ENOTTY;
      uint32_t p = *static_cast<uint32_t*>(rec);
      if (p != V4L2_PRIORITY_BACKGROUND && p != V4L2_PRIORITY_INTERACTIVE && p != V4L2_PRIORITY_RECORD) return EINVAL;
      d.fd_priority[fd] = p;
      m.priority = HighestPriority(d, -1);
      return 0;
    }

    case VIDIOC_ENUMINPUT: {
      if (!m.inputs_supported) return ENOTTY;
      auto* r = static_cast<v4l2_input*>(rec);
      if (r->index >= m.inputs.size()) return EINVAL;
      const uint32_t index = r->index;
      *r = m.inputs[index];
      r->index = index;
      return 0;
    }
    case VIDIOC_G_INPUT:
      if (!m.inputs_supported) return ENOTTY;
      *static_cast<int*>(rec) = static_cast<int>(m.current_input);
      return 0;
    case VIDIOC_S_INPUT: {
      if (!m.inputs_supported) return ENOTTY;
      auto index = static_cast<uint32_t>(*static_cast<int*>(rec));
      if (index >= m.inputs.size()) return EINVAL;
      if (index != m.current_input && Busy(d)) return EBUSY;
      m.current_input = index;
      return 0;
    }

    case VIDIOC_ENUMOUTPUT: {
      if (!m.outputs_supported) return ENOTTY;
      auto* r = static_cast<v4l2_output*>(rec);
      if (r->index >= m.outputs.size()) return EINVAL;
      const uint32_t index = r->index;
      *r = m.outputs[index];
      r->index = index;
      return 0;
    }
    case VIDIOC_G_OUTPUT:
      if (!m.outputs_supported) return ENOTTY;
      *static_cast<int*>(rec) = static_cast<int>(m.current_output);
      return 0;
    case VIDIOC_S_OUTPUT: {
      if (!m.outputs_supported) return ENOTTY;
      auto index = static_cast<uint32_t>(*static_cast<int*>(rec));
      if (index >= m.outputs.size()) return EINVAL;
      if (index != m.current_output && Busy(d)) return EBUSY;
      m.current_output = index;
      return 0;
    }

    case VIDIOC_ENUMSTD: {
      if (!m.std_supported) return ENOTTY;
      const v4l2_std_id norms = IoStandards(m);
      if (norms == 0) return ENODATA;
      auto* r = static_cast<v4l2_standard*>(rec);
      uint32_t n = 0;
      for (const v4l2_standard& s : m.standards) {
        if ((s.id & norms) == 0) continue;
        if (n++ == r->index) {
          const uint32_t index = r->index;
          *r = s;
          r->index = index;
          return 0;
        }
      }
      return EINVAL;
    }
    case VIDIOC_G_STD:
      if (!m.std_supported) return ENOTTY;
      if (IoStandards(m) == 0) return ENODATA;
      *static_cast<v4l2_std_id*>(rec) = m.current_std;
      return 0;
    case VIDIOC_S_STD: {
      if (!m.std_supported) return ENOTTY;
      const v4l2_std_id norms = IoStandards(m);
      if (norms == 0) return ENODATA;
      const v4l2_std_id id = *static_cast<v4l2_std_id*>(rec) & norms;
      if (id == 0) return EINVAL;
      if (id == m.current_std) return 0;
      if (Busy(d)) return EBUSY;
      ApplyStandard(m, id);
      return 0;
    }
    case VIDIOC_QUERYSTD: {
      if (!m.querystd_supported) return ENOTTY;
      const v4l2_std_id norms = IoStandards(m);
      if (norms == 0) return ENODATA;
      const bool no_signal = m.buffer_type == V4L2_BUF_TYPE_VIDEO_CAPTURE && m.current_input < m.inputs.size() &&
                             (m.inputs[m.current_input].status & V4L2_IN_ST_NO_SIGNAL);
      *static_cast<v4l2_std_id*>(rec) = no_signal ? V4L2_STD_UNKNOWN : (m.sensed_std & norms);
      return 0;
    }

    case VIDIOC_CROPCAP: {
      if (!m.crop_supported) return ENOTTY;
      auto* r = static_cast<v4l2_cropcap*>(rec);
      if (r->type != m.buffer_type) return EINVAL;
      const uint32_t type = r->type;
      *r = m.cropcap;
      r->type = type;
      return 0;
    }
    case VIDIOC_G_CROP: {
      if (!m.crop_supported) return ENOTTY;
      auto* r = static_cast<v4l2_crop*>(rec);
      if (r->type != m.buffer_type) return EINVAL;
      r->c = m.crop;
      return 0;
    }
    case VIDIOC_S_CROP: {
      if (!m.crop_supported) return ENOTTY;
      auto* r = static_cast<v4l2_crop*>(rec);
      if (r->type != m.buffer_type) return EINVAL;
      const v4l2_rect& b = m.cropcap.bounds;
      v4l2_rect c = r->c;
      c.width = std::clamp<uint32_t>(c.width, std::min<uint32_t>(16, b.width), b.width);
      c.height = std::clamp<uint32_t>(c.height, std::min<uint32_t>(16, b.height), b.height);
      c.left = std::clamp<int32_t>(c.left, b.left, b.left + static_cast<int32_t>(b.width - c.width));
      c.top = std::clamp<int32_t>(c.top, b.top, b.top + static_cast<int32_t>(b.height - c.height));
      m.crop = c;
      return 0;
    }
    case VIDIOC_G_SELECTION: {
      if (!m.crop_supported) return ENOTTY;
      auto* r = static_cast<v4l2_selection*>(rec);
      if (r->type != m.buffer_type) return EINVAL;
      std::memset(r->reserved, 0, sizeof r->reserved);
      switch (r->target) {
        case V4L2_SEL_TGT_CROP:
          r->r = m.crop;
          return 0;
        case V4L2_SEL_TGT_CROP_DEFAULT:
          r->r = m.cropcap.defrect;
          return 0;
        case V4L2_SEL_TGT_CROP_BOUNDS:
          r->r = m.cropcap.bounds;
          return 0;
        default:
          return EINVAL;
      }
    }

    case VIDIOC_ENUM_FMT: {
      auto* r = static_cast<v4l2_fmtdesc*>(rec);
      if (r->type != m.buffer_type || r->index >= m.formats.size()) return EINVAL;
      const uint32_t index = r->index;
      *r = m.formats[index].desc;
      r->index = index;
      r->type = m.buffer_type;
      return 0;
    }
    case VIDIOC_G_FMT: {
      auto* r = static_cast<v4l2_format*>(rec);
      if (r->type != m.buffer_type) return EINVAL;
      *r = m.format;
      r->type = m.buffer_type;
      return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
      auto* r = static_cast<v4l2_format*>(rec);
      if (r->type != m.buffer_type) return EINVAL;
      if (req == VIDIOC_S_FMT && Busy(d)) return EBUSY;
      if (!complete_format(m, *r)) return EINVAL;
      if (req == VIDIOC_S_FMT) {
        m.format = *r;
        KeepIntervalOffered(m);
      }
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* r = static_cast<v4l2_frmsizeenum*>(rec);
      const Format* f = FindFormat(m, r->pixel_format);
      if (!f || f->sizes.empty()) return EINVAL;
      const FrameSize& first = f->sizes.front();
      const uint32_t index = r->index;
      const uint32_t pixfmt = r->pixel_format;
      *r = v4l2_frmsizeenum{};
      r->index = index;
      r->pixel_format = pixfmt;
      if (first.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
        if (index != 0) return EINVAL;
        r->type = first.type;
        r->stepwise = first.stepwise;
        return 0;
      }
      if (index >= f->sizes.size()) return EINVAL;
      r->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      r->discrete = f->sizes[index].discrete;
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* r = static_cast<v4l2_frmivalenum*>(rec);
      const Format* f = FindFormat(m, r->pixel_format);
      if (!f) return EINVAL;
      const FrameSize* s = SizeFor(*f, r->width, r->height);
      if (!s) return EINVAL;
      const uint32_t index = r->index;
      std::memset(r->reserved, 0, sizeof r->reserved);
      if (s->interval_type == V4L2_FRMIVAL_TYPE_DISCRETE) {
        if (index >= s->intervals.size()) return EINVAL;
        r->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        r->discrete = s->intervals[index];
        return 0;
      }
      if (index != 0) return EINVAL;
      r->type = s->interval_type;
      r->stepwise = s->interval_range;
      return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto* r = static_cast<v4l2_streamparm*>(rec);
      if (r->type != m.buffer_type) return EINVAL;
      if (req == VIDIOC_S_PARM) {
        const bool output = m.buffer_type == V4L2_BUF_TYPE_VIDEO_OUTPUT;
        v4l2_fract want = output ? r->parm.output.timeperframe : r->parm.capture.timeperframe;
        const Format* f = FindFormat(m, m.format.fmt.pix.pixelformat);
        const FrameSize* s = f ? SizeFor(*f, m.format.fmt.pix.width, m.format.fmt.pix.height) : nullptr;
        if (want.numerator != 0 && want.denominator != 0 && s) {
          if (s->interval_type == V4L2_FRMIVAL_TYPE_DISCRETE && !s->intervals.empty()) {
            v4l2_fract best = s->intervals.front();
            for (const v4l2_fract& i : s->intervals)
              if (std::fabs(Seconds(i) - Seconds(want)) < std::fabs(Seconds(best) - Seconds(want))) best = i;
            m.time_per_frame = best;
          } else if (s->interval_type != V4L2_FRMIVAL_TYPE_DISCRETE) {
            const double lo = Seconds(s->interval_range.min), hi = Seconds(s->interval_range.max);
            m.time_per_frame = Seconds(want) < lo   ? s->interval_range.min
                               : Seconds(want) > hi ? s->interval_range.max
                                                    : want;
          }
        }
      }
      const uint32_t type = r->type;
      *r = v4l2_streamparm{};
      r->type = type;
      if (type == V4L2_BUF_TYPE_VIDEO_OUTPUT) {
        r->parm.output.capability = V4L2_CAP_TIMEPERFRAME;
        r->parm.output.timeperframe = m.time_per_frame;
      } else {
        r->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        r->parm.capture.timeperframe = m.time_per_frame;
        r->parm.capture.readbuffers = m.read_supported ? 2 : 0;
      }
      return 0;
    }

    case VIDIOC_QUERYCTRL: {
      auto* r = static_cast<v4l2_queryctrl*>(rec);
      Control* c = LookUpControl(m, r->id);
      if (!c) return EINVAL;
      if (c->query_error) return c->query_error;
      *r = c->query;
      return 0;
    }
    case VIDIOC_QUERY_EXT_CTRL: {
      auto* r = static_cast<v4l2_query_ext_ctrl*>(rec);
      Control* c = LookUpControl(m, r->id);
      if (!c) return EINVAL;
      if (c->query_error) return c->query_error;
      const v4l2_queryctrl& q = c->query;
      *r = v4l2_query_ext_ctrl{};
      r->id = q.id;
      r->type = q.type;
      std::memcpy(r->name, q.name, sizeof r->name);
      r->minimum = q.minimum;
      r->maximum = q.maximum;
      r->step = static_cast<uint64_t>(q.step);
      r->default_value = q.default_value;
      r->flags = q.flags;
      r->elem_size = 4;
      r->elems = 1;
      return 0;
    }
    case VIDIOC_QUERYMENU: {
      auto* r = static_cast<v4l2_querymenu*>(rec);
      Control* c = FindControl(m, r->id);
      if (!c || (c->query.type != V4L2_CTRL_TYPE_MENU && c->query.type != V4L2_CTRL_TYPE_INTEGER_MENU)) return EINVAL;
      if (static_cast<int64_t>(r->index) < c->query.minimum || static_cast<int64_t>(r->index) > c->query.maximum) {
        return EINVAL;
      }
      for (const MenuEntry& e : c->menu) {
        if (e.index != r->index) continue;
        const uint32_t id = r->id, index = r->index;
        *r = v4l2_querymenu{};
        r->id = id;
        r->index = index;
        if (c->query.type == V4L2_CTRL_TYPE_MENU) {
          std::strncpy(reinterpret_cast<char*>(r->name), e.name.c_str(), sizeof r->name - 1);
        } else {
          r->value = e.value;
        }
        return 0;
      }
      return EINVAL;
    }
    case VIDIOC_G_CTRL: {
      auto* r = static_cast<v4l2_control*>(rec);
      return GetControl(m, r->id, r->value);
    }
    case VIDIOC_S_CTRL: {
      auto* r = static_cast<v4l2_control*>(rec);
      Control* c = FindControl(m, r->id);
      const int32_t before = c ? c->value : 0;
      if (int err = SetControl(m, r->id, r->value)) return err;
      if (c->value != before || c->query.type == V4L2_CTRL_TYPE_BUTTON) ControlChanged(d, fd, *c);
      return 0;
    }
    case VIDIOC_G_EXT_CTRLS:
    case VIDIOC_S_EXT_CTRLS:
    case VIDIOC_TRY_EXT_CTRLS:
      return ExtControls(d, fd, req, *static_cast<v4l2_ext_controls*>(rec));

    case VIDIOC_SUBSCRIBE_EVENT:
      return Subscribe(d, fd, *static_cast<v4l2_event_subscription*>(rec));
    case VIDIOC_UNSUBSCRIBE_EVENT:
      Unsubscribe(d, fd, *static_cast<v4l2_event_subscription*>(rec));
      return 0;
    case VIDIOC_DQEVENT: {
      std::deque<v4l2_event>& queue = d.events[fd];
      if (queue.empty()) return ENOENT;
      auto* r = static_cast<v4l2_event*>(rec);
      *r = queue.front();
      queue.pop_front();
      r->pending = static_cast<uint32_t>(queue.size());
      return 0;
    }

    case VIDIOC_G_TUNER: {
      if (m.tuners.empty()) return ENOTTY;
      auto* r = static_cast<v4l2_tuner*>(rec);
      if (r->index >= m.tuners.size()) return EINVAL;
      const uint32_t index = r->index;
      *r = m.tuners[index];
      r->index = index;
      return 0;
    }
    case VIDIOC_S_TUNER: {
      if (m.tuners.empty()) return ENOTTY;
      auto* r = static_cast<v4l2_tuner*>(rec);
      if (r->index >= m.tuners.size()) return EINVAL;
      // A mode the tuner cannot receive becomes stereo, as drivers do.
      v4l2_tuner& t = m.tuners[r->index];
      const uint32_t caps = t.capability;
      const uint32_t mode = r->audmode;
      const bool valid =
          mode == V4L2_TUNER_MODE_MONO || (mode == V4L2_TUNER_MODE_STEREO && (caps & V4L2_TUNER_CAP_STEREO)) ||
          (mode == V4L2_TUNER_MODE_LANG1 && (caps & V4L2_TUNER_CAP_LANG1)) ||
          ((mode == V4L2_TUNER_MODE_LANG2 || mode == V4L2_TUNER_MODE_LANG1_LANG2) && (caps & V4L2_TUNER_CAP_LANG2));
      t.audmode = valid ? r->audmode : V4L2_TUNER_MODE_STEREO;
      return 0;
    }
    case VIDIOC_G_MODULATOR: {
      if (m.modulators.empty()) return ENOTTY;
      auto* r = static_cast<v4l2_modulator*>(rec);
      if (r->index >= m.modulators.size()) return EINVAL;
      const uint32_t index = r->index;
      *r = m.modulators[index];
      r->index = index;
      return 0;
    }
    case VIDIOC_ENUM_FREQ_BANDS: {
      if (m.tuners.empty() && m.modulators.empty()) return ENOTTY;
      auto* r = static_cast<v4l2_frequency_band*>(rec);
      if (r->tuner != 0 || r->index != 0) return EINVAL;
      const uint32_t type = r->type;
      *r = v4l2_frequency_band{};
      r->type = type;
      r->capability = m.tuners.empty() ? m.modulators[0].capability : m.tuners[0].capability;
      r->rangelow = m.tuners.empty() ? m.modulators[0].rangelow : m.tuners[0].rangelow;
      r->rangehigh = m.tuners.empty() ? m.modulators[0].rangehigh : m.tuners[0].rangehigh;
      r->modulation = V4L2_BAND_MODULATION_VSB;
      return 0;
    }
    case VIDIOC_G_FREQUENCY:
    case VIDIOC_S_FREQUENCY: {
      if (m.tuners.empty() && m.modulators.empty()) return ENOTTY;
      auto* r = static_cast<v4l2_frequency*>(rec);
      if (r->tuner != 0) return EINVAL;
      const uint32_t tuner_type = m.tuners.empty() ? m.modulators[0].type : m.tuners[0].type;
      if (req == VIDIOC_S_FREQUENCY && r->type != tuner_type) return EINVAL;
      if (req == VIDIOC_S_FREQUENCY) {
        const uint32_t lo = m.tuners.empty() ? m.modulators[0].rangelow : m.tuners[0].rangelow;
        const uint32_t hi = m.tuners.empty() ? m.modulators[0].rangehigh : m.tuners[0].rangehigh;
        m.frequency = std::min(std::max(r->frequency, lo), hi);
      }
      r->type = tuner_type;
      r->frequency = m.frequency;
      return 0;
    }

    case VIDIOC_REQBUFS:
      return Reqbufs(d, fd, *static_cast<v4l2_requestbuffers*>(rec));
    case VIDIOC_QUERYBUF:
      return Querybuf(d, *static_cast<v4l2_buffer*>(rec));
    case VIDIOC_QBUF:
      return Qbuf(d, fd, *static_cast<v4l2_buffer*>(rec));
    case VIDIOC_DQBUF:
      return Dqbuf(d, lock, fd, *static_cast<v4l2_buffer*>(rec));
    case VIDIOC_STREAMON:
      return Streamon(d, fd, *static_cast<int*>(rec));
    case VIDIOC_STREAMOFF:
      return Streamoff(d, fd, *static_cast<int*>(rec));

    default:
      return ENOTTY;
  }
}

bool KnownRequest(unsigned long req)
{
  switch (req) {
    case VIDIOC_QUERYCAP:
    case VIDIOC_G_PRIORITY:
    case VIDIOC_S_PRIORITY:
    case VIDIOC_ENUMINPUT:
    case VIDIOC_G_INPUT:
    case VIDIOC_S_INPUT:
    case VIDIOC_ENUMOUTPUT:
    case VIDIOC_G_OUTPUT:
    case VIDIOC_S_OUTPUT:
    case VIDIOC_ENUMSTD:
    case VIDIOC_G_STD:
    case VIDIOC_S_STD:
    case VIDIOC_QUERYSTD:
    case VIDIOC_CROPCAP:
    case VIDIOC_G_CROP:
    case VIDIOC_S_CROP:
    case VIDIOC_G_SELECTION:
    case VIDIOC_ENUM_FMT:
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT:
    case VIDIOC_ENUM_FRAMESIZES:
    case VIDIOC_ENUM_FRAMEINTERVALS:
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM:
    case VIDIOC_QUERYCTRL:
    case VIDIOC_QUERY_EXT_CTRL:
    case VIDIOC_QUERYMENU:
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL:
    case VIDIOC_G_EXT_CTRLS:
    case VIDIOC_S_EXT_CTRLS:
    case VIDIOC_TRY_EXT_CTRLS:
    case VIDIOC_SUBSCRIBE_EVENT:
    case VIDIOC_UNSUBSCRIBE_EVENT:
    case VIDIOC_DQEVENT:
    case VIDIOC_G_TUNER:
    case VIDIOC_G_MODULATOR:
    case VIDIOC_S_TUNER:
    case VIDIOC_ENUM_FREQ_BANDS:
    case VIDIOC_G_FREQUENCY:
    case VIDIOC_S_FREQUENCY:
    case VIDIOC_REQBUFS:
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF:
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
      return true;
    default:
      return false;
  }
}

std::string Result(int result, int err)
{
  return result < 0 ? "-1 " + errno_name(err) : std::to_string(result);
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

}  // namespace

// ---- entry points of the interposed calls ----------------------------------

namespace detail {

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
  if (TakeCallFault(d, Call::close, err)) {
    trace_line("close -> -1 " + errno_name(err));
    errno = err;
    return -1;
  }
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
  d.subscriptions.erase(std::remove_if(d.subscriptions.begin(), d.subscriptions.end(),
                                       [fd](const Device::Subscription& s) { return s.fd == fd; }),
                        d.subscriptions.end());
  if (!d.fd_priority.empty()) d.model.priority = HighestPriority(d, -1);
  MarkVirtual(fd, false);
  g_device_fd = d.fds.empty() ? -1 : d.fds.back();
  int r = real().close(fd);
  err = errno;
  trace_line("close -> " + Result(r, err));
  errno = err;
  return r;
}

namespace {

// The trace entry of S_FMT/TRY_FMT, from its fields: v[0] 1 for S_FMT, v[1]
// type, v[2..5] width height fourcc field asked, v[6] errno (0: success),
// v[7..12] width height fourcc field bytesperline sizeimage answered.
void FormatFormatEntry(const CompactEntry& e, std::string& out)
{
  out += e.v[0] ? "ioctl VIDIOC_S_FMT" : "ioctl VIDIOC_TRY_FMT";
  char text[32];
  out.append(text, PutField(text, "type", e.v[1]));
  v4l2_pix_format asked{};
  asked.width = e.v[2], asked.height = e.v[3], asked.pixelformat = e.v[4], asked.field = e.v[5];
  AppendPixFields(out, asked, false);
  if (e.v[6]) {
    out += " -> -1 ";
    out += errno_name(static_cast<int>(e.v[6]));
    return;
  }
  out += " -> 0";
  v4l2_pix_format answer{};
  answer.width = e.v[7], answer.height = e.v[8], answer.pixelformat = e.v[9], answer.field = e.v[10];
  answer.bytesperline = e.v[11], answer.sizeimage = e.v[12];
  AppendPixFields(out, answer, true);
}

// S_FMT and TRY_FMT (copied in, no fault or hook): handled as any request,
// traced as fields.
int FormatRequest(Device& d, Lock& lock, int fd, unsigned long req, void* arg, v4l2_format* rec)
{
  CompactEntry e;
  e.format = FormatFormatEntry;
  const v4l2_pix_format& pix = rec->fmt.pix;
  e.v[0] = req == VIDIOC_S_FMT, e.v[1] = rec->type;
  e.v[2] = pix.width, e.v[3] = pix.height, e.v[4] = pix.pixelformat, e.v[5] = pix.field;
  int err = HandleRequest(d, lock, fd, req, rec);
  if (!err && !CopyOut(arg, rec, sizeof *rec)) err = EFAULT;
  e.v[6] = static_cast<uint32_t>(err);
  if (!err) {
    e.v[7] = pix.width, e.v[8] = pix.height, e.v[9] = pix.pixelformat, e.v[10] = pix.field;
    e.v[11] = pix.bytesperline, e.v[12] = pix.sizeimage;
  }
  if (!trace_compact(e)) {
    std::string text;
    FormatFormatEntry(e, text);
    trace_line(std::move(text));
  }
  if (err) {
    errno = err;
    return -1;
  }
  return 0;
}

}  // namespace

int device_ioctl(int fd, unsigned long req, void* arg)
{
  Device& d = Dev();
  Lock lock(d.mu);
  if (!IsOpen(d, fd)) return real().ioctl(fd, req, arg);
  const size_t size = _IOC_SIZE(req);
  alignas(16) unsigned char rec[1024];
  std::memset(rec, 0, std::min(size, sizeof rec));
  const bool known = KnownRequest(req) && size <= sizeof rec;
  const bool copied = known && (_IOC_DIR(req) & _IOC_WRITE) ? CopyIn(rec, arg, size) : known;

  int& calls = ++d.request_calls[req];
  if (auto u = d.unplug_requests.find(req); u != d.unplug_requests.end() && u->second == calls) Unplug(d);
  auto fault = d.request_faults.find(req);
  const bool faulted = d.unplugged || (fault != d.request_faults.end() && fault->second.err &&
                                       (fault->second.nth == 0 || fault->second.nth == calls));
  if (copied && !faulted && !d.hook && (req == VIDIOC_S_FMT || req == VIDIOC_TRY_FMT)) {
    return FormatRequest(d, lock, fd, req, arg, reinterpret_cast<v4l2_format*>(rec));
  }
  std::string text = "ioctl ";
  text += request_name_text(req);
  if (copied) AppendDescribe(text, req, rec, false);
  if (faulted) {
    const int err = d.unplugged ? ENODEV : fault->second.err;
    trace_line(std::move(text += " -> -1 " + errno_name(err)));
    errno = err;
    return -1;
  }
  if (d.hook) {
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
  } else {
    err = HandleRequest(d, lock, fd, req, rec);
    if (!err && (_IOC_DIR(req) & _IOC_READ) && !CopyOut(arg, rec, size)) err = EFAULT;
    // The extended control requests report the failing index even on failure.
    if (err && err != EFAULT &&
        (req == VIDIOC_G_EXT_CTRLS || req == VIDIOC_S_EXT_CTRLS || req == VIDIOC_TRY_EXT_CTRLS)) {
      CopyOut(arg, rec, size);
    }
  }
  if (err) {
    text += " -> -1 ";
    text += errno_name(err);
    trace_line(std::move(text));
    errno = err;
    return -1;
  }
  text += " -> 0";
  AppendDescribe(text, req, rec, true);
  trace_line(std::move(text));
  return 0;
}

void* device_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
  Device& d = Dev();
  Lock lock(d.mu);
  const std::string text = "mmap length=" + std::to_string(length) + " offset=" + std::to_string(offset);
  auto fail = [&](int err) {
    trace_line(text + " -> -1 " + errno_name(err));
    errno = err;
    return MAP_FAILED;
  };
  int err = 0;
  if (TakeCallFault(d, Call::mmap, err)) return fail(err);
  if (length == 0) return fail(EINVAL);
  if (d.count == 0 || d.memory != V4L2_MEMORY_MMAP || (d.owner >= 0 && d.owner != fd)) return fail(EINVAL);
  if (!(flags & MAP_SHARED)) return fail(EINVAL);
  const uint64_t aligned = PageAlign(d.buflen);
  if (aligned == 0 || offset < 0 || static_cast<uint64_t>(offset) % aligned != 0) return fail(EINVAL);
  const uint64_t index = static_cast<uint64_t>(offset) / aligned;
  if (index >= d.count) return fail(EINVAL);
  if (length > aligned) return fail(EINVAL);
  Buffer& b = d.bufs[static_cast<uint32_t>(index)];
  if (!EnsureMemory(d, b)) return fail(ENOMEM);
  void* p = real().mmap(addr, length, prot, flags, b.memfd, 0);
  if (p == MAP_FAILED) return fail(errno);
  ++b.user_maps;
  d.maps.push_back({reinterpret_cast<uintptr_t>(p), length, static_cast<uint32_t>(index)});
  trace_line(text + " -> ok");
  return p;
}

int device_munmap(void* addr, size_t length)
{
  Device& d = Dev();
  Lock lock(d.mu);
  const auto start = reinterpret_cast<uintptr_t>(addr);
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
  err = errno;
  if (r == 0 && ours) {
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
  if (!d.model.read_supported || d.model.buffer_type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
  if (d.count > 0 || d.streaming) return fail(EBUSY);
  if (count == 0) {
    trace_line(text + " -> 0");
    return 0;
  }
  if (d.reading && d.read_owner != fd) return fail(EBUSY);
  if (!d.reading) {
    d.reading = true;
    d.read_owner = fd;
    d.read_sequence = 0;
    d.read_frame.clear();
    d.read_pos = 0;
    d.next_frame = Clock::now() + Interval(d.model);
  }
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
    AdvanceClock(d);
  }
  size_t n = std::min(count, d.read_frame.size() - d.read_pos);
  if (scripted && *ff.read_result > 0) n = std::min(n, static_cast<size_t>(*ff.read_result));
  if (!CopyOut(buf, d.read_frame.data() + d.read_pos, n)) return fail(EFAULT);
  d.read_pos += n;
  if (scripted) d.read_pos = d.read_frame.size();  // a short read loses the rest of its frame
  trace_line(text + " -> " + std::to_string(n));
  return static_cast<ssize_t>(n);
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
  lock.unlock();
  return fast ? 0 : real().usleep(usec);
}

short FrameReadiness(Device& d, int fd, short requested, long long* wait_ns);

short device_poll_events(int fd, short requested, long long* wait_ns)
{
  Device& d = Dev();
  Lock lock(d.mu);
  *wait_ns = -1;
  if (d.unplugged) return POLLERR | POLLHUP;
  const short event = (requested & POLLPRI) && !d.events[fd].empty() ? POLLPRI : 0;
  return static_cast<short>(event | FrameReadiness(d, fd, requested, wait_ns));
}

short FrameReadiness(Device& d, int fd, short requested, long long* wait_ns)
{
  const short readable = POLLIN | POLLRDNORM;
  // Like videobuf2: a capture queue polled without asking for input says
  // nothing (and does not start reading).
  if (d.model.buffer_type == V4L2_BUF_TYPE_VIDEO_CAPTURE && !(requested & readable)) return 0;
  auto due = [&]() -> short {
    if (d.stalled) return 0;  // never: nothing to wait for either
    if (d.fast || Clock::now() >= d.next_frame) return readable;
    *wait_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d.next_frame - Clock::now()).count();
    return 0;
  };
  if (d.model.buffer_type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return POLLERR;
  if (d.streaming) {
    if (d.waiting_for_buffers) return POLLERR;
    if (d.queue.empty()) return 0;
    return static_cast<short>(due() & (requested | POLLERR));
  }
  if (d.reading && d.read_owner != fd) return POLLERR;
  if (d.count == 0 && d.model.read_supported) {
    // As videobuf2 does, polling a read() device starts its reading.
    if (!d.reading) {
      d.reading = true;
      d.read_owner = fd;
      d.read_sequence = 0;
      d.read_frame.clear();
      d.read_pos = 0;
      d.next_frame = Clock::now() + Interval(d.model);
    }
    if (d.read_pos < d.read_frame.size()) return static_cast<short>(readable & requested);
    return static_cast<short>(due() & requested);
  }
  return POLLERR;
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

}  // namespace detail

// ---- the test API -----------------------------------------------------------

void reset(Profile p)
{
  Device& d = Dev();
  Lock lock(d.mu);
  for (int fd : d.fds) {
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
  return Dev().model;
}

FrameFaults& frame_faults()
{
  return Dev().faults;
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
void apply_environment() {}
}  // namespace detail
#endif

}  // namespace vcam
