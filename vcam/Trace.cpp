// The trace of calls made to the virtual camera, and the transcript that
// merges it with what the program printed.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "vcam/Internal.h"

namespace vcam {
namespace detail {
namespace {

std::recursive_mutex& TraceMutex()
{
  static std::recursive_mutex mutex;
  return mutex;
}
std::vector<TraceEntry>& Written()
{
  static std::vector<TraceEntry> entries;
  return entries;
}
// Entries recorded as fields, after those in Written(): their text is made
// when the trace is read (or another entry follows them). Kept in blocks,
// so that millions of them are never moved while they accumulate.
class PendingEntries {
 public:
  CompactEntry& add(const CompactEntry& entry)
  {
    if (size_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<CompactEntry[]>(kBlock));
    CompactEntry& slot = blocks_[size_ / kBlock][size_ % kBlock];
    slot = entry;
    ++size_;
    return slot;
  }
  size_t size() const { return size_; }
  const CompactEntry& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  void clear()
  {
    blocks_.clear();
    size_ = 0;
  }

 private:
  static constexpr size_t kBlock = 16384;
  std::vector<std::unique_ptr<CompactEntry[]>> blocks_;
  size_t size_ = 0;
};
PendingEntries& Pending()
{
  static PendingEntries entries;
  return entries;
}
void WritePending()
{
  PendingEntries& pending = Pending();
  if (pending.size() == 0) return;
  std::vector<TraceEntry>& written = Written();
  written.reserve(written.size() + pending.size());
  for (size_t i = 0; i < pending.size(); ++i) {
    const CompactEntry& e = pending[i];
    std::string text;
    e.format(e, text);
    written.push_back({std::move(text), e.stdout_offset});
  }
  pending.clear();
}
// Every entry as text, in order.
std::vector<TraceEntry>& Entries()
{
  WritePending();
  return Written();
}
int g_trace_fd = -1;

#ifndef VCAM_PRELOAD
std::atomic<unsigned> g_stdout_generation{0};

// What descriptor 1 is, learnt once per binding (see stdout_rebound()).
enum class StdoutKind { unknown, unseekable, null_device, file };

// glibc's buffering flags in FILE::_flags (stable ABI).
constexpr int kUnbuffered = 0x0002;
constexpr int kLineBuffered = 0x0200;
#endif

// The offset of standard output as a flush would leave it. Flushing and
// asking the kernel costs two system calls, so the answer is reused while
// nothing can have moved it: the same binding of descriptor 1 (dup2, dup3,
// close, freopen and fflush bump the generation) and nothing printed since
// (the stream's buffer empty and fully buffered, so no line or unbuffered
// output went out on its own). A pipe or terminal has no offset (-1); the
// null device always answers 0.
long StdoutOffset()
{
#ifdef VCAM_PRELOAD
  return -1;
#else
  static unsigned seen_generation = ~0u;
  static StdoutKind kind = StdoutKind::unknown;
  static long last = -1;
  const unsigned generation = g_stdout_generation.load(std::memory_order_acquire);
  FILE* out = stdout;
  if (generation == seen_generation && __fpending(out) == 0) {
    if (kind == StdoutKind::unseekable || kind == StdoutKind::null_device) return last;
    if (kind == StdoutKind::file && (out->_flags & (kUnbuffered | kLineBuffered)) == 0) return last;
  }
  real_fflush(out);
  const off_t at = lseek(STDOUT_FILENO, 0, SEEK_CUR);
  const int err = errno;
  last = at < 0 ? -1 : static_cast<long>(at);
  if (generation != seen_generation) {
    seen_generation = generation;
    struct stat st {};
    if (at < 0) {
      kind = err == ESPIPE ? StdoutKind::unseekable : StdoutKind::unknown;
    } else if (fstat(STDOUT_FILENO, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)) {
      kind = StdoutKind::null_device;
    } else {
      kind = StdoutKind::file;
    }
  }
  if (kind == StdoutKind::unknown) seen_generation = ~0u;
  errno = err;
  return last;
#endif
}

}  // namespace

void trace_line(std::string&& text)
{
  const long offset = StdoutOffset();
  std::lock_guard lock(TraceMutex());
  if (g_trace_fd >= 0) {
    text += '\n';
    ssize_t ignored = write(g_trace_fd, text.data(), text.size());
    (void)ignored;
    text.pop_back();
  }
  Entries().push_back({std::move(text), offset});
}

bool trace_compact(const CompactEntry& entry)
{
  std::lock_guard lock(TraceMutex());
  if (g_trace_fd >= 0) return false;  // the file gets each line at once
  CompactEntry& e = Pending().add(entry);
  e.stdout_offset = StdoutOffset();
  return true;
}

void trace_line(const std::string& text)
{
  trace_line(std::string(text));
}

void stdout_rebound()
{
#ifndef VCAM_PRELOAD
  g_stdout_generation.fetch_add(1, std::memory_order_release);
#endif
}

void set_trace_file(const std::string& path)
{
  std::lock_guard lock(TraceMutex());
  WritePending();
  if (g_trace_fd >= 0) real().close(g_trace_fd);
  g_trace_fd = path.empty() ? -1 : real().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
}

void trace_reset()
{
  std::lock_guard lock(TraceMutex());
  Pending().clear();
  Written().clear();
}

std::string errno_name(int err)
{
  const char* name = strerrorname_np(err);
  return name ? name : "E" + std::to_string(err);
}

std::string fourcc_text(uint32_t code)
{
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((code >> (8 * i)) & 0xff);
    text += (c >= 0x20 && c < 0x7f) ? c : '.';
  }
  // Trailing blanks are part of some codes ("Y10 "); keep them visible.
  for (char& c : text)
    if (c == ' ') c = '_';
  return text;
}

namespace {

struct RequestName {
  unsigned long request;
  const char* name;
};

#define VCAM_NAME(r) {r, #r},
const RequestName kRequestNames[] = {
    VCAM_NAME(VIDIOC_QUERYCAP) VCAM_NAME(VIDIOC_ENUM_FMT) VCAM_NAME(VIDIOC_G_FMT) VCAM_NAME(VIDIOC_S_FMT)
        VCAM_NAME(VIDIOC_TRY_FMT) VCAM_NAME(VIDIOC_REQBUFS) VCAM_NAME(VIDIOC_QUERYBUF) VCAM_NAME(VIDIOC_QBUF) VCAM_NAME(
            VIDIOC_DQBUF) VCAM_NAME(VIDIOC_STREAMON) VCAM_NAME(VIDIOC_STREAMOFF) VCAM_NAME(VIDIOC_G_PARM)
            VCAM_NAME(VIDIOC_S_PARM) VCAM_NAME(VIDIOC_G_STD) VCAM_NAME(VIDIOC_S_STD) VCAM_NAME(VIDIOC_ENUMSTD)
                VCAM_NAME(VIDIOC_QUERYSTD) VCAM_NAME(VIDIOC_ENUMINPUT) VCAM_NAME(VIDIOC_G_INPUT) VCAM_NAME(
                    VIDIOC_S_INPUT) VCAM_NAME(VIDIOC_ENUMOUTPUT) VCAM_NAME(VIDIOC_G_OUTPUT) VCAM_NAME(VIDIOC_S_OUTPUT)
                    VCAM_NAME(VIDIOC_G_CTRL) VCAM_NAME(VIDIOC_S_CTRL) VCAM_NAME(VIDIOC_QUERYCTRL) VCAM_NAME(
                        VIDIOC_QUERY_EXT_CTRL) VCAM_NAME(VIDIOC_QUERYMENU) VCAM_NAME(VIDIOC_G_EXT_CTRLS)
                        VCAM_NAME(VIDIOC_S_EXT_CTRLS) VCAM_NAME(VIDIOC_TRY_EXT_CTRLS) VCAM_NAME(VIDIOC_CROPCAP)
                            VCAM_NAME(VIDIOC_G_CROP) VCAM_NAME(VIDIOC_S_CROP) VCAM_NAME(VIDIOC_G_SELECTION) VCAM_NAME(
                                VIDIOC_S_SELECTION) VCAM_NAME(VIDIOC_G_PRIORITY) VCAM_NAME(VIDIOC_S_PRIORITY)
                                VCAM_NAME(VIDIOC_ENUM_FRAMESIZES) VCAM_NAME(VIDIOC_ENUM_FRAMEINTERVALS) VCAM_NAME(
                                    VIDIOC_G_AUDIO) VCAM_NAME(VIDIOC_ENUMAUDIO) VCAM_NAME(VIDIOC_G_AUDOUT)
                                    VCAM_NAME(VIDIOC_G_TUNER) VCAM_NAME(VIDIOC_S_TUNER) VCAM_NAME(
                                        VIDIOC_G_MODULATOR) VCAM_NAME(VIDIOC_S_MODULATOR) VCAM_NAME(VIDIOC_G_FREQUENCY)
                                        VCAM_NAME(VIDIOC_S_FREQUENCY) VCAM_NAME(VIDIOC_LOG_STATUS) VCAM_NAME(
                                            VIDIOC_SUBSCRIBE_EVENT) VCAM_NAME(VIDIOC_UNSUBSCRIBE_EVENT)
                                            VCAM_NAME(VIDIOC_DQEVENT) VCAM_NAME(VIDIOC_CREATE_BUFS)
                                                VCAM_NAME(VIDIOC_PREPARE_BUF) VCAM_NAME(VIDIOC_EXPBUF) VCAM_NAME(
                                                    VIDIOC_G_JPEGCOMP) VCAM_NAME(VIDIOC_G_ENC_INDEX)
                                                    VCAM_NAME(VIDIOC_G_DV_TIMINGS) VCAM_NAME(VIDIOC_QUERY_DV_TIMINGS)
                                                        VCAM_NAME(VIDIOC_ENUM_DV_TIMINGS)
                                                            VCAM_NAME(VIDIOC_DV_TIMINGS_CAP) VCAM_NAME(VIDIOC_G_EDID)
                                                                VCAM_NAME(VIDIOC_ENUM_FREQ_BANDS)
                                                                    VCAM_NAME(VIDIOC_G_FBUF) VCAM_NAME(VIDIOC_OVERLAY)
                                                                        VCAM_NAME(VIDIOC_G_SLICED_VBI_CAP)
                                                                            VCAM_NAME(VIDIOC_ENCODER_CMD)
                                                                                VCAM_NAME(VIDIOC_DECODER_CMD)};
#undef VCAM_NAME

}  // namespace

const char* request_name_text(unsigned long request)
{
  // The last request looked up, and its name: the walks repeat one request.
  static thread_local unsigned long last_request = 0;
  static thread_local const char* last_name = nullptr;
  if (last_name && request == last_request) return last_name;
  for (const RequestName& r : kRequestNames) {
    if (r.request == request) {
      last_request = request, last_name = r.name;
      return r.name;
    }
  }
  thread_local char text[32];
  std::snprintf(text, sizeof text, "0x%08lx", request);
  return text;
}

std::string request_name(unsigned long request)
{
  return request_name_text(request);
}

unsigned long request_by_name(const std::string& name)
{
  for (const RequestName& r : kRequestNames)
    if (name == r.name || "VIDIOC_" + name == r.name) return r.request;
  return 0;
}

}  // namespace detail

const std::vector<TraceEntry>& trace()
{
  std::lock_guard lock(detail::TraceMutex());
  return detail::Entries();
}

std::string trace_text()
{
  std::lock_guard lock(detail::TraceMutex());
  std::string text;
  for (const TraceEntry& e : detail::Entries()) text += e.text + "\n";
  return text;
}

void clear_trace()
{
  detail::trace_reset();
}

std::string transcript(const std::string& captured_stdout)
{
  std::lock_guard lock(detail::TraceMutex());
  std::string out;
  size_t printed = 0;
  for (const TraceEntry& e : detail::Entries()) {
    if (e.stdout_offset >= 0) {
      size_t upto = std::min(static_cast<size_t>(e.stdout_offset), captured_stdout.size());
      if (upto > printed) {
        out.append(captured_stdout, printed, upto - printed);
        printed = upto;
      }
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += "> " + e.text + "\n";
  }
  if (printed < captured_stdout.size()) out.append(captured_stdout, printed, std::string::npos);
  return out;
}

}  // namespace vcam
