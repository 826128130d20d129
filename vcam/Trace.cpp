// The trace of calls made to the virtual camera, and the transcript that
// merges it with what the program printed.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "vcam/Internal.h"

namespace vcam {
namespace detail {
namespace {

// Keeps recorded camera calls as text, paired with the standard output offset at that moment, and
// later weaves them into captured program output. trace_line() stores finished text, while
// trace_compact() stores raw fields in Pending(). Entries() turns those fields into text before
// Written() is read or appended to, which keeps the two lists in call order. One recursive mutex
// guards both lists and the trace file descriptor, and WritePending() and Entries() expect their
// caller to hold it. The describe functions and format_request_entry() produce the "key=value"
// text, and transcript() uses the offsets to place entries.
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
  // The returned reference stays valid while more entries are added, because growing the outer
  // vector moves the block pointers and not the blocks. It ends with clear(). trace_compact()
  // relies on this to fill in the offset after adding.
  CompactEntry& add(const CompactEntry& entry)
  {
    // A new block is needed exactly when the existing ones are full, which includes the empty
    // start (0 == 0 * kBlock).
    if (size_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<CompactEntry[]>(kBlock));
    // With 16384 entries per block, entry 16383 is the last slot of block 0 and entry 16384 is
    // slot 0 of block 1.
    CompactEntry& slot = blocks_[size_ / kBlock][size_ % kBlock];
    slot = entry;
    ++size_;
    return slot;
  }
  size_t size() const { return size_; }
  const CompactEntry& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  void clear()
  {
    // Blocks and count must be reset together, since add() compares them to decide whether a slot
    // exists.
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
// Moves the pending entries to the end of Written(), making their text on the way. Code that
// appends to Written() must run this first, or the new entry would land ahead of older ones still
// pending.
void WritePending()
{
  PendingEntries& pending = Pending();
  if (pending.size() == 0) return;
  std::vector<TraceEntry>& written = Written();
  written.reserve(written.size() + pending.size());
  for (size_t i = 0; i < pending.size(); ++i) {
    const CompactEntry& e = pending[i];
    std::string text;
    // The entry carries its own formatter, so this loop needs no knowledge of what its fields
    // mean.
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
// Negative means no trace file is open, and entries are then kept in memory only. Read and changed
// under TraceMutex().
int g_trace_fd = -1;

#ifndef VCAM_PRELOAD
// Counts changes to what descriptor 1 refers to. StdoutOffset() compares it with the value it last
// saw to decide whether its cached answer may still hold.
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
  // Starts at a value the counter does not have at first (0), so the first call takes the slow
  // path and learns the kind of output.
  static unsigned seen_generation = ~0u;
  static StdoutKind kind = StdoutKind::unknown;
  static long last = -1;
  const unsigned generation = g_stdout_generation.load(std::memory_order_acquire);
  FILE* out = stdout;
  // Bytes waiting in the stream mean something was printed since the last flush, so even an
  // unchanged binding needs a new look.
  if (generation == seen_generation && __fpending(out) == 0) {
    if (kind == StdoutKind::unseekable || kind == StdoutKind::null_device) return last;
    // A line-buffered or unbuffered stream can write and leave its buffer empty again, so an empty
    // buffer proves nothing there and the file offset must be asked for anew.
    if (kind == StdoutKind::file && (out->_flags & (kUnbuffered | kLineBuffered)) == 0) return last;
  }
  // The flush has to come before lseek(), because bytes still in the stream's buffer are not yet
  // part of the kernel's offset.
  real_fflush(out);
  const off_t at = lseek(STDOUT_FILENO, 0, SEEK_CUR);
  // Taken at once, since the fstat() below may overwrite the error that tells a pipe or terminal
  // from other failures.
  const int err = errno;
  last = at < 0 ? -1 : static_cast<long>(at);
  // The kind is worked out once per generation. Later slow passes with the same binding only
  // refresh the offset.
  if (generation != seen_generation) {
    seen_generation = generation;
    struct stat st {};
    if (at < 0) {
      kind = err == ESPIPE ? StdoutKind::unseekable : StdoutKind::unknown;
    } else if (fstat(STDOUT_FILENO, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)) {
      // Device 1:3 is /dev/null on Linux. Its offset does not advance with writes, so the cached
      // value can be reused whatever the buffering mode.
      kind = StdoutKind::null_device;
    } else {
      kind = StdoutKind::file;
    }
  }
  // An undetermined kind is not cached: forgetting the generation makes the next call examine the
  // descriptor again.
  if (kind == StdoutKind::unknown) seen_generation = ~0u;
  errno = err;
  return last;
#endif
}

}  // namespace

// Takes over the text, which must have no trailing newline, since trace_text() and transcript()
// add their own.
void trace_line(std::string&& text)
{
  const long offset = StdoutOffset();
  std::lock_guard lock(TraceMutex());
  if (g_trace_fd >= 0) {
    // The newline is joined to the text so that line and terminator go out in one write, then
    // removed again so the stored entry stays bare.
    text += '\n';
    ssize_t ignored = write(g_trace_fd, text.data(), text.size());
    (void)ignored;
    text.pop_back();
  }
  // Going through Entries() first turns older pending entries into text, so this one follows them.
  Entries().push_back({std::move(text), offset});
}

// The cheap way to record: it copies the fields and leaves formatting for later. Returns false,
// with nothing recorded, while a trace file is open.
bool trace_compact(const CompactEntry& entry)
{
  std::lock_guard lock(TraceMutex());
  if (g_trace_fd >= 0) return false;  // the file gets each line at once
  CompactEntry& e = Pending().add(entry);
  // Set on the stored copy, so whatever offset the caller's entry held is ignored.
  e.stdout_offset = StdoutOffset();
  return true;
}

void trace_line(const std::string& text)
{
  trace_line(std::string(text));
}

// To be called after descriptor 1 or its stream may have changed. The release here pairs with the
// acquire in StdoutOffset(). It does nothing in the preload build, where offsets are fixed at -1.
void stdout_rebound()
{
#ifndef VCAM_PRELOAD
  g_stdout_generation.fetch_add(1, std::memory_order_release);
#endif
}

// Switches the trace file, and an empty path turns it off. An existing file is truncated, and
// entries recorded before the switch stay in memory without being copied to it. If the open fails,
// the descriptor is negative and recording goes on in memory with no error reported.
void set_trace_file(const std::string& path)
{
  std::lock_guard lock(TraceMutex());
  WritePending();
  if (g_trace_fd >= 0) real().close(g_trace_fd);
  g_trace_fd = path.empty() ? -1 : real().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
}

// Both lists have to be emptied, or pending entries would reappear at the next read. An open trace
// file keeps its contents and stays open.
void trace_reset()
{
  std::lock_guard lock(TraceMutex());
  Pending().clear();
  Written().clear();
}

std::string errno_name(int err)
{
  // Null comes back for a number glibc has no name for, and the fallback then gives, for example,
  // "E9999".
  if (const char* name = strerrorname_np(err)) return name;
  char text[24];
  std::snprintf(text, sizeof text, "E%d", err);
  return text;
}

// Reads the code from its low byte up: 0x56595559 holds 0x59, 0x55, 0x59, 0x56 and gives "YUYV".
// Bytes outside printable ASCII become '.', so the result has four visible characters whatever the
// input.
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

const char* request_name_text(unsigned long request)
{
  if (const RequestInfo* r = find_request(request)) return r->name;
  // The returned pointer may refer to this buffer, which the next unknown request on the same
  // thread overwrites. Copy the text if it must last longer.
  thread_local char text[32];
  std::snprintf(text, sizeof text, "0x%08lx", request);
  return text;
}

// ---- the fields of each request ---------------------------------------------

namespace {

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
// Appends " key=value" (decimal) at p, returning the end.
template <size_t N>
char* PutField(char* p, const char (&key)[N], uint64_t v)
{
  *p++ = ' ';
  // N counts the literal's terminating zero, so N - 1 characters are copied.
  std::memcpy(p, key, N - 1);
  p += N - 1;
  *p++ = '=';
  // Twenty characters hold the largest 64-bit value, so the conversion cannot run out of room. The
  // caller's buffer must have space for the key, two separators and those 20 characters, as
  // nothing here checks it.
  return std::to_chars(p, p + 20, v).ptr;
}

// Writes into a stack buffer and appends once, avoiding a temporary string per field. Line length
// and image size are printed for answers only.
void AppendPixFields(std::string& out, const v4l2_pix_format& p, bool answer)
{
  // Six fields with 32-bit values need at most 109 characters, and the 20-character span given to
  // the last conversion still ends inside the buffer. Recount when adding a field.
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

}  // namespace

namespace describe {

// The public functions of this namespace share one shape. The record is cast without a check, so
// it must be of the type belonging to the request. With answer false they append what the client
// asked, with answer true what came back, and they append nothing where that side has nothing to
// show.
void enum_fmt(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_fmtdesc*>(record);
  out += answer ? " fourcc=" + fourcc_text(r->pixelformat) : Field("type", r->type) + Field("index", r->index);
}

namespace {

bool IsMultiplanar(uint32_t type)
{
  return type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE || type == V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE;
}

// " key=v0,v1,..." over n entries.
template <typename Value>
std::string List(const char* key, uint32_t n, Value value)
{
  // With no entries the key still appears with an empty value, as in " length=". Two entries give
  // " length=10,20".
  std::string s = std::string(" ") + key + "=";
  for (uint32_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += std::to_string(value(i));
  }
  return s;
}

// Reuses the single-plane text for the fields both layouts share, then adds the per-plane lists to
// an answer.
void AppendPlaneFormats(std::string& out, const v4l2_pix_format_mplane& mp, bool answer)
{
  v4l2_pix_format common{};
  common.width = mp.width, common.height = mp.height, common.pixelformat = mp.pixelformat, common.field = mp.field;
  // Passed as a request even for an answer: line length and image size exist per plane here, and
  // the copied struct holds only zeros for them.
  AppendPixFields(out, common, false);
  if (!answer) return;
  // Keeps the index inside plane_fmt, which has VIDEO_MAX_PLANES (8) entries. The "planes" field
  // still shows the count as given, so 9 is printed with eight list entries.
  const uint32_t n = std::min<uint32_t>(mp.num_planes, VIDEO_MAX_PLANES);
  out += Field("planes", mp.num_planes) +
         List("bytesperline", n, [&](uint32_t i) { return mp.plane_fmt[i].bytesperline; }) +
         List("sizeimage", n, [&](uint32_t i) { return mp.plane_fmt[i].sizeimage; });
}

// The plane entries a buffer record's answer holds: its plane count, no
// more than the client's array has.
uint32_t AnsweredPlanes(const BufferRecord& r)
{
  // Meaningful for multi-planar buffers only, where length counts planes; in a single-planar
  // buffer it is a size in bytes. A count of 3 with room for 2 gives 2.
  return std::min(r.buffer.length, r.client_planes);
}

}  // namespace

void get_format(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_format*>(record);
  if (answer) {
    // The type decides which member of the fmt union is valid, so it has to be tested before
    // either is read.
    if (IsMultiplanar(r->type)) {
      AppendPlaneFormats(out, r->fmt.pix_mp, true);
    } else {
      AppendPixFields(out, r->fmt.pix, true);
    }
  } else {
    char text[32];
    out.append(text, PutField(text, "type", r->type));
  }
}

void set_format(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_format*>(record);
  // The request side of get_format() is just the type, which is put in front of the wanted format
  // here. An answer leaves the type out.
  if (!answer) get_format(record, false, out);
  if (IsMultiplanar(r->type)) {
    AppendPlaneFormats(out, r->fmt.pix_mp, answer);
  } else {
    AppendPixFields(out, r->fmt.pix, answer);
  }
}

void reqbufs(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_requestbuffers*>(record);
  out += answer ? Field("count", r->count)
                : Field("type", r->type) + Field("memory", r->memory) + Field("count", r->count);
}

void querybuf(const void* record, bool answer, std::string& out)
{
  const auto& rec = *static_cast<const BufferRecord*>(record);
  const v4l2_buffer* r = &rec.buffer;
  if (!answer) {
    out += Field("type", r->type) + Field("memory", r->memory) + Field("index", r->index);
  } else if (IsMultiplanar(r->type)) {
    const uint32_t n = AnsweredPlanes(rec);
    // "planes" shows the full count even when the lists are shorter because the client's array was
    // smaller.
    out += Field("planes", r->length) + List("length", n, [&](uint32_t i) { return rec.planes[i].length; }) +
           List("offset", n, [&](uint32_t i) { return rec.planes[i].m.mem_offset; });
  } else {
    out += Field("length", r->length) + Field("offset", r->m.offset);
  }
}

void qbuf(const void* record, bool answer, std::string& out)
{
  const auto& rec = *static_cast<const BufferRecord*>(record);
  const v4l2_buffer* r = &rec.buffer;
  // A queued buffer's answer adds no text.
  if (answer) return;
  out += Field("type", r->type) + Field("memory", r->memory) + Field("index", r->index);
  // The length is shown only for user-pointer buffers, where the client supplies the memory and so
  // states its size.
  if (r->memory != V4L2_MEMORY_USERPTR) return;
  if (IsMultiplanar(r->type)) {
    // On the request side the client's own array size sets how many planes are listed, not the
    // answered plane count. It must not exceed the entries held in the record.
    out += List("length", rec.client_planes, [&](uint32_t i) { return rec.planes[i].length; });
  } else {
    out += Field("length", r->length);
  }
}

void dqbuf(const void* record, bool answer, std::string& out)
{
  const auto& rec = *static_cast<const BufferRecord*>(record);
  const v4l2_buffer* r = &rec.buffer;
  if (!answer) {
    // No index is printed for the request, because which buffer comes back is known only from the
    // answer.
    out += Field("type", r->type) + Field("memory", r->memory);
  } else if (IsMultiplanar(r->type)) {
    out += Field("index", r->index) +
           List("bytesused", AnsweredPlanes(rec), [&](uint32_t i) { return rec.planes[i].bytesused; }) +
           Field("sequence", r->sequence) + Field("planes", r->length);
  } else {
    out += Field("index", r->index) + Field("bytesused", r->bytesused) + Field("sequence", r->sequence);
  }
}

void stream(const void* record, bool answer, std::string& out)
{
  if (!answer) out += FieldS("type", *static_cast<const int*>(record));
}

namespace {
std::string TimePerFrame(const v4l2_streamparm& r)
{
  // The type selects the union member to read. The fraction is printed as stored, without reducing
  // or dividing, so 1/30 and 2/60 stay distinct and a zero denominator does no harm.
  const v4l2_fract& t = r.type == V4L2_BUF_TYPE_VIDEO_OUTPUT ? r.parm.output.timeperframe : r.parm.capture.timeperframe;
  return " timeperframe=" + std::to_string(t.numerator) + "/" + std::to_string(t.denominator);
}
}  // namespace

void get_parm(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_streamparm*>(record);
  out += answer ? TimePerFrame(*r) : Field("type", r->type);
}

void set_parm(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_streamparm*>(record);
  if (!answer) out += Field("type", r->type);
  // Printed on both sides, so an interval changed by the camera shows up against the one asked
  // for.
  out += TimePerFrame(*r);
}

void std_asked(const void* record, bool answer, std::string& out)
{
  // A standard id is a 64-bit set of flags, hence hexadecimal.
  if (!answer) out += Hex("std", *static_cast<const v4l2_std_id*>(record));
}

void std_answered(const void* record, bool answer, std::string& out)
{
  if (answer) out += Hex("std", *static_cast<const v4l2_std_id*>(record));
}

void enumstd(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_standard*>(record);
  out += answer ? Hex("std", r->id) : Field("index", r->index);
}

void index_asked(const void* record, bool answer, std::string& out)
{
  if (!answer) out += Field("index", *static_cast<const uint32_t*>(record));
}

void io_asked(const void* record, bool answer, std::string& out)
{
  // Inputs and outputs are selected by a signed int, so a negative index is shown as such instead
  // of as a huge number.
  if (!answer) out += FieldS("index", *static_cast<const int*>(record));
}

void io_answered(const void* record, bool answer, std::string& out)
{
  if (answer) out += FieldS("index", *static_cast<const int*>(record));
}

void priority_asked(const void* record, bool answer, std::string& out)
{
  if (!answer) out += Field("priority", *static_cast<const uint32_t*>(record));
}

void priority_answered(const void* record, bool answer, std::string& out)
{
  if (answer) out += Field("priority", *static_cast<const uint32_t*>(record));
}

void get_ctrl(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_control*>(record);
  out += answer ? FieldS("value", r->value) : Hex("id", r->id);
}

void set_ctrl(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_control*>(record);
  if (!answer) out += Hex("id", r->id);
  // The value appears in the answer too, which makes an adjusted control value visible.
  out += FieldS("value", r->value);
}

void queryctrl(const void* record, bool answer, std::string& out)
{
  if (!answer) out += Hex("id", static_cast<const v4l2_queryctrl*>(record)->id);
}

void query_ext_ctrl(const void* record, bool answer, std::string& out)
{
  if (!answer) out += Hex("id", static_cast<const v4l2_query_ext_ctrl*>(record)->id);
}

void querymenu(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_querymenu*>(record);
  if (!answer) out += Hex("id", r->id) + Field("index", r->index);
}

void cropcap(const void* record, bool answer, std::string& out)
{
  if (!answer) out += Field("type", static_cast<const v4l2_cropcap*>(record)->type);
}

void get_crop(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_crop*>(record);
  out += answer ? Rect(r->c) : Field("type", r->type);
}

void set_crop(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_crop*>(record);
  // VIDIOC_S_CROP passes data one way only, so there is no answer to print. set_selection()
  // differs: its rectangle comes back and is printed again.
  if (!answer) out += Field("type", r->type) + Rect(r->c);
}

void get_selection(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_selection*>(record);
  out += answer ? Rect(r->r) : Field("type", r->type) + Field("target", r->target);
}

void set_selection(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_selection*>(record);
  out += answer ? Rect(r->r) : Field("type", r->type) + Field("target", r->target) + Rect(r->r);
}

void dv_timings_asked(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_dv_timings*>(record);
  if (!answer)
    out += Field("width", r->bt.width) + Field("height", r->bt.height) + Field("pixelclock", r->bt.pixelclock);
}

void dv_timings_answered(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_dv_timings*>(record);
  if (answer)
    out += Field("width", r->bt.width) + Field("height", r->bt.height) + Field("pixelclock", r->bt.pixelclock);
}

void framesizes(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_frmsizeenum*>(record);
  // The answer gives only the kind of size entry, not the sizes themselves.
  out += answer ? Field("kind", r->type) : " fourcc=" + fourcc_text(r->pixel_format) + Field("index", r->index);
}

void frameintervals(const void* record, bool answer, std::string& out)
{
  auto* r = static_cast<const v4l2_frmivalenum*>(record);
  if (answer) {
    out += Field("kind", r->type);
  } else {
    out += " fourcc=" + fourcc_text(r->pixel_format) + Field("index", r->index) + Field("width", r->width) +
           Field("height", r->height);
  }
}

}  // namespace describe

// Rebuilds the line of a format request from the slots of a compact entry, so the recorder must
// fill them in this order: v[0] set or try, v[1] type, v[2] to v[5] the format asked, v[6] the
// error, v[7] to v[12] the answer. For example 0, 1, 640, 480, 0x56595559, 0, 22 gives "ioctl
// VIDIOC_TRY_FMT type=1 width=640 height=480 fourcc=YUYV field=0 -> -1 EINVAL".
void format_request_entry(const CompactEntry& e, std::string& out)
{
  out += e.v[0] ? "ioctl VIDIOC_S_FMT" : "ioctl VIDIOC_TRY_FMT";
  char text[32];
  out.append(text, PutField(text, "type", e.v[1]));
  v4l2_pix_format asked{};
  asked.width = e.v[2], asked.height = e.v[3], asked.pixelformat = e.v[4], asked.field = e.v[5];
  AppendPixFields(out, asked, false);
  // Nonzero is the errno of a failed call. The answer slots are not read then.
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

}  // namespace detail

// Makes the text of pending entries before returning. The result refers to the live list and the
// lock ends with the call, so later recording or clearing changes what the caller sees; copy it to
// keep a snapshot.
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

// Copies captured output up to each entry's offset, then the entry on a line of its own. With
// "one\ntwo" and entries A at 2 and B at 7, the result is "on\n> A\ne\ntwo\n> B\n".
std::string transcript(const std::string& captured_stdout)
{
  std::lock_guard lock(detail::TraceMutex());
  std::string out;
  size_t printed = 0;
  for (const TraceEntry& e : detail::Entries()) {
    // An entry without an offset (-1) moves no output and simply follows the entry before it.
    if (e.stdout_offset >= 0) {
      // An offset past the captured text is cut to its end, so a short capture cannot cause a read
      // out of range.
      size_t upto = std::min(static_cast<size_t>(e.stdout_offset), captured_stdout.size());
      // Output only moves forward: an equal or smaller offset, as after a rewind, copies nothing
      // and no text appears twice.
      if (upto > printed) {
        out.append(captured_stdout, printed, upto - printed);
        printed = upto;
      }
    }
    // Output stopped in mid-line gets a line break, so that the "> " marker starts its own line.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += "> " + e.text + "\n";
  }
  // What was printed after the last entry, or the whole capture when there are no entries.
  if (printed < captured_stdout.size()) out.append(captured_stdout, printed, std::string::npos);
  return out;
}

}  // namespace vcam
