// Settings of the preload library, read from the environment once, before
// the first device call:
//   VCAM_PROFILE   a profile of Profiles.def (default webcam)
//   VCAM_DEVICE    the device path (default /dev/video0)
//   VCAM_FAST      1: no real pauses and no frame pacing (default 0)
//   VCAM_TRACE     a file that receives the trace, one line per call
//   VCAM_BLOCK_MS  give up a wait that nothing can end after this many ms
//                  (default: wait for ever, as a driver does)
//   VCAM_FAULTS    comma-separated faults:
//                    VIDIOC_NAME:ERR[:N]  the request fails with ERR (a name
//                                         such as EIO, or a number), always
//                                         or at its N-th call; the VIDIOC_
//                                         prefix may be left out
//                    open|close|mmap|munmap|read|usleep|poll|select:ERR[:N]
//                    REQBUFS_GRANT=N      REQBUFS grants N buffers
//                    BYTESUSED=N          DQBUF reports N bytes used
//                    SHORT_FRAMES=N       frames carry only N bytes
//                    BUFFER_LENGTH=N      buffers are N bytes long
//                    SIZEIMAGE=N          formats report an image size of N
//                    DQBUF_INDEX=I[:N]    DQBUF answers index I (at call N)
//                    DQBUF_PLANES=N       multi-planar DQBUF answers N planes
//                    READ_RESULT=R[:ERR[:N]]  read() returns R (-1: fails
//                                         with ERR) always or at call N
//                    STALL                frames never become ready
//                    JPEG_NO_DHT          MJPG/JPEG frames without Huffman tables
//                    JPEG_420             MJPG/JPEG frames with 4:2:0 chroma
//                    JPEG_FAULT=KIND[:N]  MJPG/JPEG frames damaged: truncated,
//                                         corrupt, empty or other_size; every
//                                         frame or only frame number N
//                    SEQUENCE_START=N     STREAMON's first sequence number
//                    SEQUENCE_GAP=A:S     after sequence number A, S numbers
//                                         are skipped (may be repeated)
//                    ERROR_FLAG=N         every N-th buffer flagged ERROR
//                    PACED_TIMESTAMPS     timestamps one frame interval apart
//                    TIMESTAMP_JITTER=US  every other timestamp US late, the
//                                         others US early
//                    TIMESTAMP_BACKWARDS=N  every N-th timestamp 1 ms back
//                    TIMESTAMP_REPEAT=N   every N-th timestamp repeated
//                    TIMESTAMP_ZERO       every timestamp 0
//                    TIMESTAMP_TYPE=monotonic|copy|unknown
//                    TIMESTAMP_SOURCE=eof|soe
//                    ZERO_FRAMES=N        the first N frames all zero bytes
//                    PARM_TIMEPERFRAME=N/D  G_PARM answers N/D (0/0: without
//                                         V4L2_CAP_TIMEPERFRAME)
//                    QUEUE_ERROR=N        after N buffers the queue is in its
//                                         error state (EIO, POLLERR)
//                    UNPLUG=NAME[:N]      the device is unplugged just before
//                                         the N-th (default first) call of
//                                         a request (VIDIOC_ prefix optional)
//                                         or of open|close|mmap|...|select
// A malformed entry is reported on stderr and ignored.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vcam/Internal.h"

namespace vcam::detail {
namespace {

std::vector<std::string> Split(const std::string& text, char sep)
{
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool Number(const std::string& text, long long& value)
{
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 0);
  return end && *end == '\0';
}

bool ErrorNumber(const std::string& text, int& err)
{
  long long n = 0;
  if (Number(text, n)) {
    err = static_cast<int>(n);
    return n > 0;
  }
  for (int e = 1; e < 4096; ++e) {
    const char* name = strerrorname_np(e);
    if (name && text == name) {
      err = e;
      return true;
    }
  }
  return false;
}

bool CallByName(const std::string& name, Call& call)
{
  static const struct {
    const char* name;
    Call call;
  } kCalls[] = {{"open", Call::open}, {"close", Call::close},   {"mmap", Call::mmap}, {"munmap", Call::munmap},
                {"read", Call::read}, {"usleep", Call::usleep}, {"poll", Call::poll}, {"select", Call::select}};
  for (const auto& c : kCalls) {
    if (name == c.name) {
      call = c.call;
      return true;
    }
  }
  return false;
}

// UNPLUG=NAME[:N]
bool ApplyUnplug(const std::vector<std::string>& args)
{
  long long nth = 1;
  if (args.size() > 2 || (args.size() == 2 && (!Number(args[1], nth) || nth < 1))) return false;
  Call call{};
  if (CallByName(args[0], call)) {
    unplug_at(call, static_cast<int>(nth));
    return true;
  }
  const RequestInfo* request = find_request(args[0]);
  if (!request) return false;
  unplug_at(request->code, static_cast<int>(nth));
  return true;
}

// JPEG_FAULT=KIND[:N]
bool ApplyJpegFault(const std::vector<std::string>& args)
{
  static const struct {
    const char* name;
    JpegFault fault;
  } kKinds[] = {{"truncated", JpegFault::truncated},
                {"corrupt", JpegFault::corrupt},
                {"empty", JpegFault::empty},
                {"other_size", JpegFault::other_size}};
  long long frame = -1;
  if (args.size() > 2 || (args.size() == 2 && (!Number(args[1], frame) || frame < 0))) return false;
  for (const auto& k : kKinds) {
    if (args[0] == k.name) {
      frame_faults().jpeg.fault = k.fault;
      frame_faults().jpeg.fault_frame = frame;
      return true;
    }
  }
  return false;
}

// The stream faults named by `key` with the value `value`; false when the
// key is not one of them or the value is malformed.
bool ApplyStreamFault(const std::string& key, const std::string& value)
{
  StreamFaults& f = stream_faults();
  std::vector<std::string> args = Split(value, ':');
  long long a = 0, b = 0;
  if (key == "TIMESTAMP_TYPE") {
    if (value == "monotonic") return f.timestamp_type = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, true;
    if (value == "copy") return f.timestamp_type = V4L2_BUF_FLAG_TIMESTAMP_COPY, true;
    if (value == "unknown") return f.timestamp_type = V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN, true;
    return false;
  }
  if (key == "TIMESTAMP_SOURCE") {
    if (value == "eof") return f.timestamp_source = V4L2_BUF_FLAG_TSTAMP_SRC_EOF, true;
    if (value == "soe") return f.timestamp_source = V4L2_BUF_FLAG_TSTAMP_SRC_SOE, true;
    return false;
  }
  if (key == "PARM_TIMEPERFRAME") {
    const std::vector<std::string> parts = Split(value, '/');
    if (parts.size() != 2 || !Number(parts[0], a) || !Number(parts[1], b) || a < 0 || b < 0) return false;
    f.parm_timeperframe = v4l2_fract{static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
    return true;
  }
  if (key == "SEQUENCE_GAP") {
    if (args.size() != 2 || !Number(args[0], a) || !Number(args[1], b) || a < 0 || b < 0) return false;
    f.gaps.push_back({static_cast<uint32_t>(a), static_cast<uint32_t>(b)});
    return true;
  }
  if (args.size() != 1 || !Number(args[0], a)) return false;
  if (key == "SEQUENCE_START") return f.first_sequence = static_cast<uint32_t>(a), true;
  if (key == "ERROR_FLAG") return f.error_every = static_cast<uint32_t>(a), true;
  if (key == "TIMESTAMP_JITTER") return f.jitter_us = a, true;
  if (key == "TIMESTAMP_BACKWARDS") return f.backwards_every = static_cast<uint32_t>(a), true;
  if (key == "TIMESTAMP_REPEAT") return f.repeat_every = static_cast<uint32_t>(a), true;
  if (key == "ZERO_FRAMES") return f.zero_frames = static_cast<uint32_t>(a), true;
  if (key == "QUEUE_ERROR") return f.queue_error_after = static_cast<uint32_t>(a), true;
  return false;
}

bool IsStreamFault(const std::string& key)
{
  static const char* const kKeys[] = {
      "TIMESTAMP_TYPE",   "TIMESTAMP_SOURCE",    "PARM_TIMEPERFRAME", "SEQUENCE_GAP", "SEQUENCE_START", "ERROR_FLAG",
      "TIMESTAMP_JITTER", "TIMESTAMP_BACKWARDS", "TIMESTAMP_REPEAT",  "ZERO_FRAMES",  "QUEUE_ERROR"};
  for (const char* k : kKeys) {
    if (key == k) return true;
  }
  return false;
}

bool ApplyFault(const std::string& item)
{
  if (item == "STALL") {
    set_frames_stalled(true);
    return true;
  }
  if (item == "JPEG_NO_DHT") return frame_faults().jpeg.huffman_tables = false, true;
  if (item == "JPEG_420") return frame_faults().jpeg.chroma_420 = true, true;
  if (item == "PACED_TIMESTAMPS") return stream_faults().paced_timestamps = true, true;
  if (item == "TIMESTAMP_ZERO") return stream_faults().zero_timestamps = true, true;
  if (size_t eq = item.find('='); eq != std::string::npos) {
    const std::string key = item.substr(0, eq);
    if (IsStreamFault(key)) return ApplyStreamFault(key, item.substr(eq + 1));
    std::vector<std::string> args = Split(item.substr(eq + 1), ':');
    if (key == "UNPLUG") return ApplyUnplug(args);
    if (key == "JPEG_FAULT") return ApplyJpegFault(args);
    long long a = 0, b = 0;
    if (!Number(args[0], a)) return false;
    if (key == "REQBUFS_GRANT") return set_reqbufs_grant(static_cast<uint32_t>(a)), true;
    if (key == "BYTESUSED") return set_bytesused(static_cast<uint32_t>(a)), true;
    if (key == "SHORT_FRAMES") return set_short_frames(static_cast<uint32_t>(a)), true;
    if (key == "BUFFER_LENGTH") return frame_faults().buffer_length = static_cast<uint32_t>(a), true;
    if (key == "SIZEIMAGE") {
      model().adjust.sizeimage_override = static_cast<uint32_t>(a);
      complete_format(model(), model().format);
      return true;
    }
    if (key == "DQBUF_PLANES") return set_dqbuf_planes(static_cast<uint32_t>(a)), true;
    if (key == "DQBUF_INDEX") {
      if (args.size() > 1 && !Number(args[1], b)) return false;
      set_dqbuf_index(static_cast<uint32_t>(a), static_cast<int>(b));
      return true;
    }
    if (key == "READ_RESULT") {
      int err = EIO;
      if (args.size() > 1 && !ErrorNumber(args[1], err)) return false;
      if (args.size() > 2 && !Number(args[2], b)) return false;
      set_read_result(static_cast<ssize_t>(a), err, static_cast<int>(b));
      return true;
    }
    return false;
  }
  std::vector<std::string> args = Split(item, ':');
  if (args.size() < 2 || args.size() > 3) return false;
  int err = 0;
  long long nth = 0;
  if (!ErrorNumber(args[1], err)) return false;
  if (args.size() == 3 && !Number(args[2], nth)) return false;
  Call call{};
  if (CallByName(args[0], call)) {
    fail_call(call, err, static_cast<int>(nth));
    return true;
  }
  const RequestInfo* request = find_request(args[0]);
  if (!request) return false;
  fail_request(request->code, err, static_cast<int>(nth));
  return true;
}

}  // namespace

void apply_environment()
{
  const char* profile = std::getenv("VCAM_PROFILE");
  Profile p = Profile::webcam;
  if (profile && *profile && !profile_named(profile, p)) {
    std::fprintf(stderr, "vcam: unknown VCAM_PROFILE \"%s\", using webcam\n", profile);
  }
  reset(p);
  const char* fast = std::getenv("VCAM_FAST");
  set_fast_mode(fast && std::strcmp(fast, "0") != 0 && *fast);
  const char* block = std::getenv("VCAM_BLOCK_MS");
  set_block_limit(block && *block ? std::atol(block) : -1, BlockEnd::interrupt);
  if (const char* device = std::getenv("VCAM_DEVICE"); device && *device) set_device_path(device);
  if (const char* trace = std::getenv("VCAM_TRACE"); trace && *trace) set_trace_file(trace);
  if (const char* faults = std::getenv("VCAM_FAULTS"); faults && *faults) {
    for (const std::string& item : Split(faults, ',')) {
      if (!item.empty() && !ApplyFault(item))
        std::fprintf(stderr, "vcam: ignoring VCAM_FAULTS entry \"%s\"\n", item.c_str());
    }
  }
}

}  // namespace vcam::detail
