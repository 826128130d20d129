// uvc_feeder: the program behind a UVC gadget in the guest. It answers the
// host's video probe and commit requests (and the control interface's
// requests, with fixed values) through the gadget's UVC_EVENT_* events and
// streams a fixed picture into the gadget's video output node: YUYV as is,
// MJPEG encoded with libjpeg. The host's uvcvideo then shows that picture as
// a webcam.
//
//   uvc_feeder [GADGET_NODE] [SECONDS]
//
// Without a node it takes the first /dev/video* whose driver is "g_uvc".
// The formats must match the gadget's configfs layout (uvc_gadget.sh):
// format 1 YUYV, format 2 MJPEG, each with one 320x240 frame.
#include <linux/usb/ch9.h>
#include <linux/usb/g_uvc.h>
#include <linux/usb/video.h>
#include <linux/videodev2.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr unsigned kWidth = 320;
constexpr unsigned kHeight = 240;
// YUYV packs two pixels into four bytes, so a frame takes 320 * 240 * 2 = 153600 bytes.
constexpr unsigned kYuyvSize = kWidth * kHeight * 2;
constexpr unsigned kBuffers = 4;

// Eight vertical bars, limited-range YCbCr: white, yellow, cyan, green,
// magenta, red, blue, black (75 % bars).
struct Ycc {
  unsigned char y, cb, cr;
};
constexpr Ycc kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                          {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

// Shared by the event handlers and the main loop. Probe and commit requests only change the two
// control blocks; start() and queue() take the format from `commit`, never from `probe`.
struct State {
  int fd = -1;
  uvc_streaming_control probe{};
  uvc_streaming_control commit{};
  int control_selector = 0;  // the SET_CUR whose data stage comes next
  bool streaming = false;
  // A null entry means that buffer is not mapped; stop() relies on this when it unmaps.
  void* mem[kBuffers] = {};
  size_t len[kBuffers] = {};
  std::vector<unsigned char> yuyv, mjpeg;
  // Buffers dequeued from the driver since the last start(), not buffers queued.
  unsigned long frames = 0;
};

std::vector<unsigned char> make_yuyv()
{
  std::vector<unsigned char> p(kYuyvSize);
  for (unsigned y = 0; y < kHeight; ++y)
    for (unsigned x = 0; x < kWidth; x += 2) {
      // Each bar is 40 pixels wide: x = 38 gives 38 * 8 / 320 = 0 and x = 40 gives 1. As 40 is
      // even, the two pixels that share chroma are in the same bar.
      const Ycc& c = kBars[x * 8 / kWidth];
      unsigned char* q = &p[(y * kWidth + x) * 2];
      q[0] = c.y;
      q[1] = c.cb;
      q[2] = c.y;
      q[3] = c.cr;
    }
  return p;
}

// Expands each YUYV row to three bytes per pixel and lets libjpeg compress it. No call is checked
// because libjpeg's standard error handler ends the process on a fatal error.
std::vector<unsigned char> make_mjpeg(const std::vector<unsigned char>& yuyv)
{
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as needed;
  // the caller has to free it.
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_YCbCr;
  // The defaults depend on in_color_space, so that must be set first, and the quality afterwards
  // or it would be overwritten. YCbCr input is stored as YCbCr, which keeps the bars'
  // limited-range values free of any RGB conversion.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(kWidth * 3);
  while (cinfo.next_scanline < kHeight) {
    const unsigned char* s = &yuyv[cinfo.next_scanline * kWidth * 2];
    for (unsigned x = 0; x < kWidth; ++x) {
      row[x * 3] = s[x * 2];
      // Chroma is stored once per pixel pair, so an odd x goes back to its even neighbour: x = 5
      // takes luma from byte 10, Cb from byte 9 and Cr from byte 11.
      row[x * 3 + 1] = s[(x & ~1u) * 2 + 1];
      row[x * 3 + 2] = s[(x & ~1u) * 2 + 3];
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  // `out` and `out_size` are final only after jpeg_finish_compress(). The copy lets the buffer be
  // freed here, which jpeg_destroy_compress() does not do.
  std::vector<unsigned char> v(out, out + out_size);
  free(out);
  jpeg_destroy_compress(&cinfo);
  return v;
}

// Fills in what the device decides in a probe: the one frame of the format,
// an interval it offers, and the sizes.
void fix_probe(uvc_streaming_control* c, const uvc_streaming_control* from)
{
  *c = {};
  // `from` must not be the same object as `c`, which has just been cleared. Without a `from`, or
  // with any index other than 2, the answer is format 1.
  c->bFormatIndex = (from && from->bFormatIndex == 2) ? 2 : 1;
  c->bFrameIndex = 1;
  // Intervals count units of 100 ns, so the choice is 30 or 15 frames a second. A request for
  // 500000 gets 333333; one for 1000000 gets 666666.
  c->dwFrameInterval = (from && from->dwFrameInterval >= 666666) ? 666666 : 333333;
  c->dwMaxVideoFrameSize = kYuyvSize;
  c->dwMaxPayloadTransferSize = 1024;
  c->bmFramingInfo = 3;
  c->bPreferedVersion = 1;
  c->bMaxVersion = 1;
}

// Completes the pending control request. A negative length makes the gadget stall it, which is how
// on_setup() refuses a request; null data with a length of 0 or more is used to accept a SET_CUR.
// The caller keeps the length of real data within r.data.
void respond(State& s, const void* data, int length)
{
  uvc_request_data r{};
  r.length = length;
  if (data && length > 0) memcpy(r.data, data, static_cast<size_t>(length));
  if (ioctl(s.fd, UVCIOC_SEND_RESPONSE, &r) < 0) perror("uvc_feeder: UVCIOC_SEND_RESPONSE");
}

// Answers one control request; every path through it calls respond() exactly once. The high byte
// of wValue is the control selector, and wIndex holds the entity in its high byte and the
// interface in its low byte.
void on_setup(State& s, const usb_ctrlrequest& req)
{
  const unsigned len = req.wLength;
  const unsigned selector = req.wValue >> 8;
  const unsigned entity = req.wIndex >> 8;
  if ((req.bRequestType & USB_TYPE_MASK) != USB_TYPE_CLASS) {
    respond(s, nullptr, -1);
    return;
  }
  unsigned char buf[60] = {};
  // The reply is as long as the host asked for, up to the buffer's size; bytes no case fills stay
  // zero.
  const unsigned n = len < sizeof buf ? len : sizeof buf;
  // Streaming interface requests carry no entity id.
  const bool streaming = entity == 0 && (req.wIndex & 0xff) != 0;
  if (req.bRequest == UVC_SET_CUR) {
    // The new value arrives later in a UVC_EVENT_DATA event that does not name its control, so the
    // selector is kept for on_data(). 0 makes on_data() drop the value.
    s.control_selector = streaming ? static_cast<int>(selector) : 0;
    respond(s, nullptr, static_cast<int>(len));
    return;
  }
  if (streaming && (selector == UVC_VS_PROBE_CONTROL || selector == UVC_VS_COMMIT_CONTROL)) {
    uvc_streaming_control c{};
    switch (req.bRequest) {
      case UVC_GET_INFO:
        buf[0] = 3;
        break;
      case UVC_GET_LEN:
        buf[0] = sizeof c;
        break;
      case UVC_GET_CUR:
        c = selector == UVC_VS_PROBE_CONTROL ? s.probe : s.commit;
        // A host that asks for fewer bytes than the structure has gets only its leading fields.
        memcpy(buf, &c, n < sizeof c ? n : sizeof c);
        break;
      case UVC_GET_MIN:
      case UVC_GET_DEF:
      case UVC_GET_RES:
        fix_probe(&c, nullptr);
        memcpy(buf, &c, n < sizeof c ? n : sizeof c);
        break;
      case UVC_GET_MAX:
        fix_probe(&c, nullptr);
        c.dwFrameInterval = 666666;
        memcpy(buf, &c, n < sizeof c ? n : sizeof c);
        break;
      default:
        respond(s, nullptr, -1);
        return;
    }
    respond(s, buf, static_cast<int>(n));
    return;
  }
  // Control interface: every control reads as 0 within 0..255, step 1.
  switch (req.bRequest) {
    case UVC_GET_INFO:
      buf[0] = 3;
      break;
    case UVC_GET_MAX:
      buf[0] = 255;
      break;
    case UVC_GET_RES:
      buf[0] = 1;
      break;
    case UVC_GET_CUR:
    case UVC_GET_MIN:
    case UVC_GET_DEF:
    case UVC_GET_LEN:
      break;
    default:
      respond(s, nullptr, -1);
      return;
  }
  respond(s, buf, static_cast<int>(n));
}

// Takes the data stage of the last SET_CUR. The host's wishes pass through fix_probe(), so only
// offered values are stored: format 2 with interval 400000 becomes format 2 with 333333. A short
// payload leaves the remaining fields zero.
void on_data(State& s, const uvc_request_data& d)
{
  uvc_streaming_control c{};
  memcpy(&c, d.data, d.length < static_cast<int>(sizeof c) ? static_cast<size_t>(d.length) : sizeof c);
  if (s.control_selector == UVC_VS_PROBE_CONTROL)
    fix_probe(&s.probe, &c);
  else if (s.control_selector == UVC_VS_COMMIT_CONTROL)
    fix_probe(&s.commit, &c);
  s.control_selector = 0;
}

// Copies the committed format's picture into a mapped buffer and hands it to the driver. The
// buffer must not be queued already; start() uses this for the first fill and main() for each
// buffer that comes back.
bool queue(State& s, unsigned index)
{
  const bool mjpeg = s.commit.bFormatIndex == 2;
  const std::vector<unsigned char>& pic = mjpeg ? s.mjpeg : s.yuyv;
  memcpy(s.mem[index], pic.data(), pic.size() < s.len[index] ? pic.size() : s.len[index]);
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  b.memory = V4L2_MEMORY_MMAP;
  b.index = index;
  b.bytesused = static_cast<unsigned>(pic.size());
  if (ioctl(s.fd, VIDIOC_QBUF, &b) < 0) {
    perror("uvc_feeder: VIDIOC_QBUF");
    return false;
  }
  return true;
}

// Does nothing unless streaming, so it can be called repeatedly. The order matters: streaming ends
// first, then the mappings go, and only then does a request for 0 buffers release them.
void stop(State& s)
{
  if (!s.streaming) return;
  int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  ioctl(s.fd, VIDIOC_STREAMOFF, &type);
  for (unsigned i = 0; i < kBuffers; ++i)
    if (s.mem[i]) munmap(s.mem[i], s.len[i]);
  v4l2_requestbuffers rb{};
  rb.count = 0;
  rb.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  rb.memory = V4L2_MEMORY_MMAP;
  ioctl(s.fd, VIDIOC_REQBUFS, &rb);
  for (auto& m : s.mem) m = nullptr;
  s.streaming = false;
  fprintf(stderr, "uvc_feeder: stream off after %lu frames\n", s.frames);
}

void start(State& s)
{
  // A second stream-on event starts afresh: the format cannot be changed while the old buffers are
  // still allocated.
  stop(s);
  const bool mjpeg = s.commit.bFormatIndex == 2;
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  f.fmt.pix.width = kWidth;
  f.fmt.pix.height = kHeight;
  f.fmt.pix.pixelformat = mjpeg ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
  f.fmt.pix.field = V4L2_FIELD_NONE;
  f.fmt.pix.sizeimage = kYuyvSize;
  if (ioctl(s.fd, VIDIOC_S_FMT, &f) < 0) perror("uvc_feeder: VIDIOC_S_FMT");
  v4l2_requestbuffers rb{};
  rb.count = kBuffers;
  rb.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  rb.memory = V4L2_MEMORY_MMAP;
  // The driver may grant fewer buffers than asked for, but the loops over `mem` and `len` count on
  // all kBuffers.
  if (ioctl(s.fd, VIDIOC_REQBUFS, &rb) < 0 || rb.count < kBuffers) {
    perror("uvc_feeder: VIDIOC_REQBUFS");
    return;
  }
  for (unsigned i = 0; i < kBuffers; ++i) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = i;
    if (ioctl(s.fd, VIDIOC_QUERYBUF, &b) < 0) {
      perror("uvc_feeder: VIDIOC_QUERYBUF");
      return;
    }
    s.len[i] = b.length;
    s.mem[i] = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, s.fd, b.m.offset);
    if (s.mem[i] == MAP_FAILED) {
      // MAP_FAILED is not null, so it is replaced to keep null meaning "not mapped".
      s.mem[i] = nullptr;
      perror("uvc_feeder: mmap");
      return;
    }
    // All buffers are filled and queued before streaming is switched on, so the driver has frames
    // from the start.
    if (!queue(s, i)) return;
  }
  int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  if (ioctl(s.fd, VIDIOC_STREAMON, &type) < 0) {
    perror("uvc_feeder: VIDIOC_STREAMON");
    return;
  }
  s.streaming = true;
  s.frames = 0;
  fprintf(stderr, "uvc_feeder: streaming %s, interval %u\n", mjpeg ? "MJPEG" : "YUYV", s.commit.dwFrameInterval);
}

// Numbers with no node, or with one that cannot be opened, are passed over, so gaps in the
// numbering do no harm. Returns an empty string when none of video0 to video63 matches.
std::string find_node()
{
  for (int i = 0; i < 64; ++i) {
    std::string path = "/dev/video" + std::to_string(i);
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) continue;
    v4l2_capability cap{};
    bool ok = ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && strcmp(reinterpret_cast<const char*>(cap.driver), "g_uvc") == 0;
    close(fd);
    if (ok) return path;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv)
{
  // An empty first argument also triggers the search, which allows a time limit to be given
  // without a node.
  std::string node = argc > 1 && argv[1][0] ? argv[1] : find_node();
  const long seconds = argc > 2 ? strtol(argv[2], nullptr, 10) : 0;
  if (node.empty()) {
    fprintf(stderr, "uvc_feeder: no g_uvc video node\n");
    return 1;
  }
  State s;
  // Non-blocking mode is what ends the two dequeue loops below: once nothing is left, the ioctl
  // fails instead of waiting.
  s.fd = open(node.c_str(), O_RDWR | O_NONBLOCK);
  if (s.fd < 0) {
    perror(node.c_str());
    return 1;
  }
  s.yuyv = make_yuyv();
  s.mjpeg = make_mjpeg(s.yuyv);
  // Both blocks start with the defaults, so reading them or starting a stream before any SET_CUR
  // finds a valid format.
  fix_probe(&s.probe, nullptr);
  s.commit = s.probe;
  for (unsigned e : {UVC_EVENT_SETUP, UVC_EVENT_DATA, UVC_EVENT_STREAMON, UVC_EVENT_STREAMOFF, UVC_EVENT_DISCONNECT}) {
    v4l2_event_subscription sub{};
    sub.type = e;
    if (ioctl(s.fd, VIDIOC_SUBSCRIBE_EVENT, &sub) < 0) {
      perror("uvc_feeder: VIDIOC_SUBSCRIBE_EVENT");
      return 1;
    }
  }
  fprintf(stderr, "uvc_feeder: serving %s\n", node.c_str());
  // 0 stands for no time limit, as when the argument is missing, not a number or not positive.
  const time_t end = seconds > 0 ? time(nullptr) + seconds : 0;
  while (end == 0 || time(nullptr) < end) {
    // POLLOUT is asked for only while streaming, when there are buffers to get back. The 200 ms
    // timeout lets the loop check the time limit even when nothing happens.
    pollfd p{s.fd, static_cast<short>(POLLPRI | (s.streaming ? POLLOUT : 0)), 0};
    if (poll(&p, 1, 200) < 0) break;
    if (p.revents & POLLPRI) {
      v4l2_event ev{};
      while (ioctl(s.fd, VIDIOC_DQEVENT, &ev) == 0) {
        const auto* u = reinterpret_cast<const uvc_event*>(ev.u.data);
        if (ev.type == UVC_EVENT_SETUP)
          on_setup(s, u->req);
        else if (ev.type == UVC_EVENT_DATA)
          on_data(s, u->data);
        else if (ev.type == UVC_EVENT_STREAMON)
          start(s);
        else if (ev.type == UVC_EVENT_STREAMOFF || ev.type == UVC_EVENT_DISCONNECT)
          stop(s);
      }
    }
    // `streaming` is tested again because an event handled just above may have stopped the stream
    // since poll() returned.
    if (s.streaming && (p.revents & POLLOUT)) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
      b.memory = V4L2_MEMORY_MMAP;
      while (ioctl(s.fd, VIDIOC_DQBUF, &b) == 0) {
        ++s.frames;
        if (!queue(s, b.index)) break;
      }
    }
  }
  stop(s);
  close(s.fd);
  return 0;
}
