// Whole runs of the program against the virtual camera, one scenario per row:
// the device requests and messages of the capture, the exit status, and the
// frame files left in the working directory.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/RunSettings.h"
#include "capture/CaptureTestSupport.h"
#include "run/RunSequence.h"
#include "stages/DeviceState.h"
#include "support/StageSettings.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace {

using capturetest::FrameNames;
using capturetest::ReadPpmRaster;
using capturetest::ScratchDir;

// The transcript with every device call cut down to its name and, when it
// failed, its error: "> QBUF", "> mmap !ENOMEM", "> usleep 100000". What the
// program printed stays as it was.
std::string CompactTranscript(const std::string& transcript)
{
  std::istringstream in(transcript);
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    if (line.rfind("> ", 0) != 0) {
      out += line + "\n";
      continue;
    }
    std::istringstream words(line.substr(2));
    std::string call;
    words >> call;
    if (call == "ioctl") {
      words >> call;
      if (call.rfind("VIDIOC_", 0) == 0) call = call.substr(7);
    } else if (call == "usleep") {
      std::string micros;
      words >> micros;
      call += " " + micros;
    }
    const size_t failed = line.find("-> -1 ");
    if (failed != std::string::npos) call += " !" + line.substr(failed + 6);
    out += "> " + call + "\n";
  }
  return out;
}

std::string Repeat(const std::string& text, uint32_t times)
{
  std::string out;
  for (uint32_t i = 0; i < times; ++i) out += text;
  return out;
}

// The all_formats profile's vendor code: no converter, the pass-through copy.
constexpr uint32_t kVendorFormat = v4l2_fourcc('X', 'V', 'C', 'M');

const std::string kPause = "> usleep 100000\n";
// The end of every capture that ran: the summary's one request (the rate set
// on the device), then the close.
const std::string kClose = "> G_PARM\n> close\n";
// Every frame is waited for (poll) before its dequeue or read.
const std::string kFrame = "> poll\n> DQBUF\n> QBUF\n";
const std::string kRead = "> poll\n> read\n";
const std::string kNoBufferQueued = "capture warning : No buffer space available. \n";
const std::string kRequest = "> REQBUFS\n" + kPause;

std::string MmapSetup(uint32_t granted)
{
  return kRequest + "Video device buffers allocated : " + std::to_string(granted) + ". \n" +
         Repeat("> QUERYBUF\n> mmap\n> QBUF\n", granted) + "> STREAMON\n" + kPause;
}
std::string MmapTeardown(uint32_t granted)
{
  return "> STREAMOFF\n" + kPause + Repeat("> munmap\n", granted) + kClose;
}
std::string UserPtrSetup(uint32_t buffers, const std::string& queue = "> QBUF\n")
{
  return kRequest + Repeat(queue, buffers) + "Video user buffers allocated : " + std::to_string(buffers) + ". \n" +
         "> STREAMON\n" + kPause;
}
const std::string kUserPtrTeardown = "> STREAMOFF\n" + kPause + kClose;

// How the frame files are checked.
enum class Content {
  none,     // only names and sizes
  pattern,  // file k decodes to the camera's pattern for frame k, within `tolerance`
  empty,    // every file exists and is empty
  copied,   // file k starts with `copied(frame size)` bytes of the camera's frame k, the rest zero
  exact,    // file k's raster is `raster(k)`
};

struct Scenario {
  const char* name;
  vcam::Profile profile = vcam::Profile::tv;
  std::function<void(RunSettings&)> settings = [](RunSettings&) {};
  std::function<void()> camera = [] {};
  int status = 0;
  std::string capture = {};  // the end of the compact transcript, from the capture's first call
  std::string absent = {};   // text that appears nowhere in the compact transcript
  std::vector<std::string> files = {};
  uint32_t width = 320;
  uint32_t height = 240;
  Content content = Content::none;
  int tolerance = 0;
  std::function<size_t(size_t)> copied = [](size_t) { return size_t{0}; };
  std::function<std::vector<uint8_t>(uint32_t)> raster = [](uint32_t) { return std::vector<uint8_t>{}; };
  // The summary's lines, the machine's own figures masked (MaskedSummary);
  // unset: not checked.
  std::optional<std::vector<std::string>> summary = std::nullopt;
  bool full_trace = false;    // `capture` is the end of the whole transcript, every field of every call
  bool limit_memory = false;  // run with a 1 GiB data limit, so absurd sizes fail to allocate
};

// The summary with what depends on the machine masked: the time taken
// ("in T s") and the rate measured by the program's own clock ("R Hz ...
// from A ms to B ms").
std::string MaskedSummary(const std::string& summary)
{
  std::string out = std::regex_replace(summary, std::regex(", in [0-9]+\\.[0-9]{3} s\\. "), ", in T s. ");
  return std::regex_replace(
      out,
      std::regex("Frame rate : [0-9.]+ Hz measured by the program's clock \\(frame intervals from -?[0-9.]+ ms to "
                 "-?[0-9.]+ ms\\)"),
      "Frame rate : R Hz measured by the program's clock (frame intervals from A ms to B ms)");
}

std::string Joined(const std::vector<std::string>& lines)
{
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

void PrintTo(const Scenario& s, std::ostream* os)
{
  *os << s.name;
}

// The RGB decode of YUV frames differs from the camera's encoder (limited
// against full range), by at most this much per sample.
constexpr int kYuvTolerance = 40;

std::vector<std::string> Names(std::initializer_list<uint32_t> counts)
{
  std::vector<std::string> all = FrameNames(100);
  std::vector<std::string> names;
  for (uint32_t c : counts) names.push_back(all[c]);
  return names;
}

// Limits the data segment (which covers anonymous mappings) for the lifetime of
// the object, so that allocations of gigabytes fail on any machine.
class DataLimit {
 public:
  explicit DataLimit(bool on) : on_(on)
  {
    if (!on_) return;
    getrlimit(RLIMIT_DATA, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = rlim_t{1} << 30;
    setrlimit(RLIMIT_DATA, &limited);
  }
  ~DataLimit()
  {
    if (on_) setrlimit(RLIMIT_DATA, &saved_);
  }
  DataLimit(const DataLimit&) = delete;
  DataLimit& operator=(const DataLimit&) = delete;

  // Whether the limit holds here: a user-mode emulator (qemu-user) accepts it
  // but never applies it, so a mapping twice its size still succeeds.
  static bool Enforced()
  {
    const DataLimit limit(true);
    const size_t size = size_t{2} << 30;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return true;
    munmap(p, size);
    return false;
  }

 private:
  bool on_;
  rlimit saved_{};
};

// A scenario name made at run time, kept for the life of the program.
const char* KeepName(const std::string& name)
{
  static std::deque<std::string> names;
  names.push_back(name);
  return names.back().c_str();
}

// The summary a run prints, line by line; a blank part is left out.
struct SummaryLines {
  uint32_t captured = 10;
  uint32_t asked = 10;
  uint32_t saved = 10;
  std::string rate = "25.00 Hz measured from the device's timestamps (frame intervals from 40.0 ms to 40.0 ms)";
  std::string set = ", 25.00 Hz set on the device";
  std::string dropped = "0 (sequence numbers from 0 to 9)";  // blank: read()
  std::string damaged = "0";
  std::string shorter = "0";
  std::string one_colour = "0";
  std::string timestamps = "monotonic clock, taken at the end of the frame";
  std::string ended = {};
};

std::vector<std::string> Summary(const SummaryLines& l)
{
  std::vector<std::string> lines = {"Capture summary : " + std::to_string(l.captured) + " frames captured of " +
                                    std::to_string(l.asked) + " asked for, " + std::to_string(l.saved) +
                                    " saved, in T s. "};
  if (l.captured >= 2) lines.push_back("Frame rate : " + l.rate + l.set + ". ");
  if (!l.dropped.empty()) {
    lines.push_back("Frames dropped by the device : " + l.dropped + ". ");
    lines.push_back("Frames flagged as damaged by the device : " + l.damaged + ". ");
  }
  lines.push_back("Frames shorter than the image size : " + l.shorter + ". ");
  lines.push_back("Frames of one colour : " + l.one_colour + ". ");
  if (!l.dropped.empty() && l.captured > 0) lines.push_back("Timestamps : " + l.timestamps + ". ");
  if (!l.ended.empty()) lines.push_back("Capture ended early : " + l.ended + ". ");
  return lines;
}

const std::string kByTheClock = "R Hz measured by the program's clock (frame intervals from A ms to B ms)";

// The stream as the device delivers it, through each streaming method (and
// read() where it applies), against the exact summary: 10 frames of the tv
// camera at PAL's 25 Hz, timestamps one interval apart unless a case says
// otherwise.
void AddStreamScenarios(std::vector<Scenario>& list)
{
  struct StreamCase {
    const char* name;
    std::function<void()> camera;
    SummaryLines summary;
    bool read;  // also through read()
  };
  const auto faults = [] { return &vcam::stream_faults(); };
  const std::vector<StreamCase> cases = {
      {"steady", [] {}, {}, true},
      {"sequence_gaps",
       [faults] {
         faults()->gaps = {{3, 2}, {6, 1}};
       },
       {.rate = "18.75 Hz measured from the device's timestamps (frame intervals from 40.0 ms to 120.0 ms)",
        .dropped = "3 (sequence numbers from 0 to 12, gaps after 3 (2), 6 (1))"},
       false},
      {"sequence_wraps",
       [faults] { faults()->first_sequence = 4294967291U; },
       {.dropped = "0 (sequence numbers from 4294967291 to 4)"},
       false},
      {"gap_across_the_wrap",
       [faults] {
         faults()->first_sequence = 4294967291U;
         faults()->gaps = {{4294967295U, 3}};
       },
       {.rate = "18.75 Hz measured from the device's timestamps (frame intervals from 40.0 ms to 160.0 ms)",
        .dropped = "3 (sequence numbers from 4294967291 to 7, gaps after 4294967295 (3))"},
       false},
      {"damaged", [faults] { faults()->error_every = 4; }, {.damaged = "2"}, false},
      {"short_frames", [] { vcam::set_short_frames(1000); }, {.shorter = "10 (smallest 1000 bytes)"}, true},
      {"first_frames_all_zero", [faults] { faults()->zero_frames = 3; }, {.one_colour = "3"}, true},
      {"timestamp_jitter",
       [faults] { faults()->jitter_us = 2000; },
       {.rate = "24.73 Hz measured from the device's timestamps (frame intervals from 36.0 ms to 44.0 ms)"},
       false},
      {"timestamps_backwards",
       [faults] { faults()->backwards_every = 3; },
       {.rate = "25.00 Hz measured from the device's timestamps (frame intervals from -1.0 ms to 81.0 ms)",
        .timestamps = "monotonic clock, taken at the end of the frame, 3 went backwards or repeated"},
       false},
      {"timestamps_repeated",
       [faults] { faults()->repeat_every = 3; },
       {.rate = "25.00 Hz measured from the device's timestamps (frame intervals from 0.0 ms to 80.0 ms)",
        .timestamps = "monotonic clock, taken at the end of the frame, 3 went backwards or repeated"},
       false},
      {"timestamps_zero",
       [faults] { faults()->zero_timestamps = true; },
       {.rate = kByTheClock,
        .timestamps = "monotonic clock, taken at the end of the frame, 9 went backwards or repeated"},
       false},
      {"timestamps_copied_at_the_start_of_exposure",
       [faults] {
         faults()->timestamp_type = V4L2_BUF_FLAG_TIMESTAMP_COPY;
         faults()->timestamp_source = V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
       },
       {.timestamps = "copied from the output, taken at the start of exposure"},
       false},
      {"timestamps_of_no_known_clock",
       [faults] { faults()->timestamp_type = V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN; },
       {.rate = kByTheClock, .timestamps = "unknown clock, taken at the end of the frame"},
       false},
      {"rate_set_ntsc",
       [faults] {
         faults()->parm_timeperframe = v4l2_fract{1001, 30000};
       },
       {.set = ", 29.97 Hz set on the device"},
       true},
      {"rate_set_without_the_capability",
       [faults] {
         faults()->parm_timeperframe = v4l2_fract{0, 0};
       },
       {.set = ""},
       false},
      {"rate_set_unknown", [] { vcam::fail_request(VIDIOC_G_PARM, EINVAL); }, {.set = ""}, false},
  };
  static const char* const kMethod[] = {"read", "mmap", "userptr"};
  for (const StreamCase& c : cases) {
    for (int method = c.read ? 0 : 1; method < 3; ++method) {
      SummaryLines summary = c.summary;
      if (method == 0) {
        summary.rate = kByTheClock;
        summary.dropped = "";
      }
      const std::string teardown = method == 0   ? "> poll\n> read\n" + kClose
                                   : method == 1 ? kFrame + MmapTeardown(4)
                                                 : kFrame + kUserPtrTeardown;
      list.push_back({.name = KeepName(std::string("stream_") + c.name + "_" + kMethod[method]),
                      .settings =
                          [method](RunSettings& s) {
                            s.maxcount = 10;
                            s.bUseOptimizedCaptureLoop = method == 0 ? 0 : 1;
                            s.memorytype = method == 2 ? 2 : 1;
                          },
                      .camera = c.camera,
                      .capture = teardown,
                      .files = FrameNames(10),
                      .summary = Summary(summary)});
      // A refused G_PARM prints no warning: it only leaves out the rate set.
      if (c.name == std::string("rate_set_unknown")) {
        std::string& capture = list.back().capture;
        capture.replace(capture.rfind("> G_PARM\n"), 9, "> G_PARM !EINVAL\n");
      }
    }
  }

  // The queue in its error state (a fatal streaming error): the one warning of
  // the request that met it, the capture ends and is torn down, status 1.
  for (int method = 1; method < 3; ++method) {
    const std::string setup = method == 1 ? MmapSetup(4) : UserPtrSetup(4);
    const std::string teardown = method == 1 ? MmapTeardown(4) : kUserPtrTeardown;
    list.push_back({.name = KeepName(std::string("stream_fatal_error_at_a_queue_") + kMethod[method]),
                    .settings =
                        [method](RunSettings& s) {
                          s.maxcount = 10;
                          s.memorytype = method;
                        },
                    .camera = [faults] { faults()->queue_error_after = 3; },
                    .status = 1,
                    .capture = setup + Repeat(kFrame, 2) +
                               "> poll\n> DQBUF\n> QBUF !EIO\nioctl() VIDIOC_QBUF warning : Input/output error. \n"
                               "> poll\n" +
                               teardown,
                    .files = FrameNames(3),
                    .summary = Summary({.captured = 3,
                                        .saved = 3,
                                        .dropped = "0 (sequence numbers from 0 to 2)",
                                        .ended = "the device reported a fatal streaming error"})});
    list.push_back(
        {.name = KeepName(std::string("stream_fatal_error_from_the_start_") + kMethod[method]),
         .settings =
             [method](RunSettings& s) {
               s.maxcount = 10;
               s.memorytype = method;
             },
         .camera = [faults] { faults()->queue_error_after = 0; },
         .status = 1,
         .capture =
             setup + "> poll\n> DQBUF !EIO\nioctl() VIDIOC_DQBUF warning : Input/output error. \n> poll\n" + teardown,
         .summary = Summary(
             {.captured = 0, .saved = 0, .dropped = "0", .ended = "the device reported a fatal streaming error"})});
  }

  // STREAMON refused: the capture goes on as without a stream (every dequeue
  // fails at once), and the summary names the cause in plain words.
  struct Refusal {
    const char* name;
    int err;
    const char* text;
    const char* cause;
  };
  const Refusal refusals[] = {
      {"epipe", EPIPE, "Broken pipe",
       "the formats along the device's media pipeline do not match: set them with media-ctl"},
      {"enospc", ENOSPC, "No space left on device", "not enough USB bandwidth for this format, size and rate"},
      {"enolink", ENOLINK, "Link has been severed", "no signal, or the receiver cannot lock to it"},
      {"ebusy", EBUSY, "Device or resource busy", "Device or resource busy"},
  };
  for (const Refusal& r : refusals) {
    for (int method = 1; method < 3; ++method) {
      const int err = r.err;
      list.push_back({.name = KeepName(std::string("streamon_refused_") + r.name + "_" + kMethod[method]),
                      .settings =
                          [method](RunSettings& s) {
                            s.maxcount = 2;
                            s.memorytype = method;
                          },
                      .camera = [err] { vcam::fail_request(VIDIOC_STREAMON, err); },
                      .status = 1,
                      .capture = "> STREAMON !" + std::string(strerrorname_np(err)) +
                                 "\nioctl() VIDIOC_STREAMON warning : " + r.text + ". \n" + kPause +
                                 Repeat("> DQBUF !EINVAL\nioctl() VIDIOC_DQBUF warning : Invalid argument. \n", 2) +
                                 (method == 1 ? MmapTeardown(4) : kUserPtrTeardown),
                      .summary = Summary({.captured = 0, .asked = 2, .saved = 0, .dropped = "0", .ended = r.cause})});
    }
  }
}

std::vector<Scenario> Scenarios()
{
  std::vector<Scenario> list;

  // The unmodified defaults: 4 mapped buffers, 100 frames of 320x240 YUYV.
  list.push_back({.name = "defaults_mmap",
                  .capture = MmapSetup(4) + Repeat(kFrame, 100) + MmapTeardown(4),
                  .files = FrameNames(100),
                  .content = Content::pattern,
                  .tolerance = kYuvTolerance});

  list.push_back({.name = "userptr_defaults",
                  .settings = [](RunSettings& s) { s.memorytype = 2; },
                  .capture = UserPtrSetup(4) + Repeat(kFrame, 100) + kUserPtrTeardown,
                  .files = FrameNames(100),
                  .content = Content::pattern,
                  .tolerance = kYuvTolerance});

  list.push_back({.name = "read_yuyv",
                  .settings =
                      [](RunSettings& s) {
                        s.bUseOptimizedCaptureLoop = 0;
                        s.maxcount = 5;
                      },
                  .capture = Repeat(kRead, 5) + kClose,
                  .files = FrameNames(5),
                  .content = Content::pattern,
                  .tolerance = kYuvTolerance});

  // RGB24 frames decode exactly, so any mix-up of buffers or frames shows.
  for (int method = 0; method < 3; ++method) {
    static const char* const names[] = {"read_rgb24_exact", "mmap_rgb24_exact", "userptr_rgb24_exact"};
    static const std::string captures[] = {
        Repeat(kRead, 6) + kClose,
        MmapSetup(4) + Repeat(kFrame, 6) + MmapTeardown(4),
        UserPtrSetup(4) + Repeat(kFrame, 6) + kUserPtrTeardown,
    };
    list.push_back({.name = names[method],
                    .profile = vcam::Profile::all_formats,
                    .settings =
                        [method](RunSettings& s) {
                          std::snprintf(s.szFourCC, sizeof s.szFourCC, "RGB3");
                          s.width = 64;
                          s.height = 48;
                          s.maxcount = 6;
                          s.bUseOptimizedCaptureLoop = method == 0 ? 0 : 1;
                          s.memorytype = method == 2 ? 2 : 1;
                        },
                    .capture = captures[method],
                    .files = FrameNames(6),
                    .width = 64,
                    .height = 48,
                    .content = Content::pattern});
  }

  // Formats of today's devices, captured whole and shown in colour: NV12 in
  // two buffer planes of the multi-planar camera, and XR24 (B, G, R, X) on
  // the all-formats camera, exactly.
  list.push_back({.name = "multiplanar_nm12_in_colour",
                  .profile = vcam::Profile::multiplanar,
                  .settings =
                      [](RunSettings& s) {
                        std::snprintf(s.szFourCC, sizeof s.szFourCC, "NM12");
                        s.maxcount = 3;
                      },
                  .files = FrameNames(3),
                  .content = Content::pattern,
                  .tolerance = kYuvTolerance});
  list.push_back({.name = "all_formats_xr24_exact",
                  .profile = vcam::Profile::all_formats,
                  .settings =
                      [](RunSettings& s) {
                        std::snprintf(s.szFourCC, sizeof s.szFourCC, "XR24");
                        s.width = 64;
                        s.height = 48;
                        s.maxcount = 3;
                      },
                  .files = FrameNames(3),
                  .width = 64,
                  .height = 48,
                  .content = Content::pattern});

  // A format without a converter gets a plain copy of the byte count handed
  // over: the setting when it is nonzero, else the used byte count when
  // streaming (0 included) and one 256th of the image size with read().
  const auto passthrough = [](RunSettings& s, int method, uint32_t minbuffersize) {
    std::snprintf(s.szFourCC, sizeof s.szFourCC, "XVCM");
    s.width = 64;
    s.height = 48;
    s.maxcount = 3;
    s.minbuffersize = minbuffersize;
    s.bUseOptimizedCaptureLoop = method == 0 ? 0 : 1;
    s.memorytype = method == 2 ? 2 : 1;
  };
  const auto used_bytes = [](size_t frame_size) { return frame_size; };
  const size_t read_count = vcam::natural_sizeimage(kVendorFormat, 64, 48) >> 8;
  list.push_back({.name = "copy_of_the_used_bytes_mmap",
                  .profile = vcam::Profile::all_formats,
                  .settings = [passthrough](RunSettings& s) { passthrough(s, 1, 0); },
                  .capture = MmapSetup(4) + Repeat(kFrame, 3) + MmapTeardown(4),
                  .files = FrameNames(3),
                  .width = 64,
                  .height = 48,
                  .content = Content::copied,
                  .copied = used_bytes});
  list.push_back({.name = "copy_of_the_used_bytes_userptr",
                  .profile = vcam::Profile::all_formats,
                  .settings = [passthrough](RunSettings& s) { passthrough(s, 2, 0); },
                  .capture = UserPtrSetup(4) + Repeat(kFrame, 3) + kUserPtrTeardown,
                  .files = FrameNames(3),
                  .width = 64,
                  .height = 48,
                  .content = Content::copied,
                  .copied = used_bytes});
  list.push_back({.name = "copy_of_zero_used_bytes_mmap",
                  .profile = vcam::Profile::all_formats,
                  .settings = [passthrough](RunSettings& s) { passthrough(s, 1, 0); },
                  .camera = [] { vcam::set_bytesused(0); },
                  .capture = MmapSetup(4) + Repeat(kFrame, 3) + MmapTeardown(4),
                  .files = FrameNames(3),
                  .width = 64,
                  .height = 48,
                  .content = Content::copied});
  list.push_back({.name = "copy_of_the_setting_mmap",
                  .profile = vcam::Profile::all_formats,
                  .settings = [passthrough](RunSettings& s) { passthrough(s, 1, 100); },
                  .camera = [] { vcam::set_bytesused(0); },
                  .capture = MmapSetup(4) + Repeat(kFrame, 3) + MmapTeardown(4),
                  .files = FrameNames(3),
                  .width = 64,
                  .height = 48,
                  .content = Content::copied,
                  .copied = [](size_t) { return size_t{100}; }});
  list.push_back({.name = "copy_of_a_256th_read",
                  .profile = vcam::Profile::all_formats,
                  .settings = [passthrough](RunSettings& s) { passthrough(s, 0, 0); },
                  .capture = Repeat(kRead, 3) + kClose,
                  .files = FrameNames(3),
                  .width = 64,
                  .height = 48,
                  .content = Content::copied,
                  .copied = [read_count](size_t) { return read_count; }});
  list.push_back({.name = "copy_of_the_setting_read",
                  .profile = vcam::Profile::all_formats,
                  .settings = [passthrough](RunSettings& s) { passthrough(s, 0, 100); },
                  .capture = Repeat(kRead, 3) + kClose,
                  .files = FrameNames(3),
                  .width = 64,
                  .height = 48,
                  .content = Content::copied,
                  .copied = [](size_t) { return size_t{100}; }});

  list.push_back({.name = "maxcount_0_mmap",
                  .settings = [](RunSettings& s) { s.maxcount = 0; },
                  .capture = MmapSetup(4) + MmapTeardown(4)});
  list.push_back({.name = "maxcount_0_userptr",
                  .settings =
                      [](RunSettings& s) {
                        s.maxcount = 0;
                        s.memorytype = 2;
                      },
                  .capture = UserPtrSetup(4) + kUserPtrTeardown});
  list.push_back({.name = "maxcount_0_read",
                  .settings =
                      [](RunSettings& s) {
                        s.maxcount = 0;
                        s.bUseOptimizedCaptureLoop = 0;
                      },
                  .capture = kClose,
                  .absent = "> read"});

  // The driver's grant decides the mapped buffers; the user buffers stay as asked.
  list.push_back({.name = "mmap_grants_2_of_4",
                  .settings = [](RunSettings& s) { s.maxcount = 5; },
                  .camera = [] { vcam::set_reqbufs_grant(2); },
                  .capture = MmapSetup(2) + Repeat(kFrame, 5) + MmapTeardown(2),
                  .files = FrameNames(5),
                  .content = Content::pattern,
                  .tolerance = kYuvTolerance});
  list.push_back({.name = "mmap_grants_6",
                  .settings = [](RunSettings& s) { s.maxcount = 7; },
                  .camera = [] { vcam::set_reqbufs_grant(6); },
                  .capture = MmapSetup(6) + Repeat(kFrame, 7) + MmapTeardown(6),
                  .files = FrameNames(7)});
  // No buffer granted: an empty list, nothing mapped, and every dequeue fails
  // without a file or a read of a buffer that does not exist.
  list.push_back({.name = "mmap_grants_0",
                  .settings = [](RunSettings& s) { s.maxcount = 2; },
                  .camera = [] { vcam::set_reqbufs_grant(0); },
                  .status = 1,
                  .capture = kRequest +
                             "Video device buffers allocated : 0. \n> STREAMON !EINVAL\nioctl() VIDIOC_STREAMON "
                             "warning : Invalid argument. \n" +
                             kPause +
                             // No stream: no wait before the dequeues.
                             Repeat("> DQBUF !EINVAL\nioctl() VIDIOC_DQBUF warning : Invalid argument. \n", 2) +
                             MmapTeardown(0)});
  list.push_back({.name = "userptr_grants_2_of_4",
                  .settings =
                      [](RunSettings& s) {
                        s.memorytype = 2;
                        s.maxcount = 5;
                      },
                  .camera = [] { vcam::set_reqbufs_grant(2); },
                  .capture = kRequest + "> QBUF\n> QBUF\n" +
                             Repeat("> QBUF !EINVAL\nioctl() VIDIOC_QBUF warning : Invalid argument. \n", 2) +
                             "Video user buffers allocated : 4. \n> STREAMON\n" + kPause + Repeat(kFrame, 5) +
                             kUserPtrTeardown,
                  .files = FrameNames(5)});

  list.push_back(
      {.name = "memorytype_3",
       .settings = [](RunSettings& s) { s.memorytype = 3; },
       .capture = "> REQBUFS !EINVAL\nioctl() VIDIOC_REQBUFS warning : Invalid argument. \n" + kPause + "> close\n"});

  // The working directory is gone: every frame costs a warning, the capture
  // goes on, and the run fails: no frame it asked for was saved.
  list.push_back(
      {.name = "frame_files_cannot_be_created",
       .settings = [](RunSettings& s) { s.maxcount = 3; },
       .camera =
           [] {
             std::filesystem::create_directory("gone");
             std::filesystem::current_path("gone");
             std::filesystem::remove("../gone");
           },
       .status = 1,
       .capture = MmapSetup(4) + Repeat("> poll\n> DQBUF\nfopen() warning : No such file or directory. \n> QBUF\n", 3) +
                  MmapTeardown(4),
       .summary =
           std::vector<std::string>{
               "Capture summary : 3 frames captured of 3 asked for, 0 saved, in T s. ",
               "Frame rate : 25.00 Hz measured from the device's timestamps (frame intervals from 40.0 ms to 40.0 "
               "ms), 25.00 Hz set on the device. ",
               "Frames dropped by the device : 0 (sequence numbers from 0 to 2). ",
               "Frames flagged as damaged by the device : 0. ", "Frames shorter than the image size : 0. ",
               "Frames of one colour : 0. ", "Timestamps : monotonic clock, taken at the end of the frame. "}});

  // A failed dequeue writes nothing and gives nothing back; the counter moves
  // on. After its EIO the queue is looked at (poll): not in its error state,
  // so the capture goes on. A frame asked for is missing: status 1.
  for (int method = 1; method <= 2; ++method) {
    list.push_back({.name = method == 1 ? "mmap_dqbuf_fails_once" : "userptr_dqbuf_fails_once",
                    .settings =
                        [method](RunSettings& s) {
                          s.maxcount = 4;
                          s.memorytype = method;
                        },
                    .camera = [] { vcam::fail_request(VIDIOC_DQBUF, EIO, 2); },
                    .status = 1,
                    .capture = (method == 1 ? MmapSetup(4) : UserPtrSetup(4)) + kFrame +
                               "> poll\n> DQBUF !EIO\nioctl() VIDIOC_DQBUF warning : Input/output error. \n> poll\n" +
                               Repeat(kFrame, 2) + (method == 1 ? MmapTeardown(4) : kUserPtrTeardown),
                    .files = Names({0, 2, 3})});
  }

  // An index outside the list is never used, but the buffer is handed back.
  list.push_back({.name = "mmap_dqbuf_index_out_of_range",
                  .settings = [](RunSettings& s) { s.maxcount = 4; },
                  .camera = [] { vcam::set_dqbuf_index(7, 2); },
                  .status = 1,
                  .capture = MmapSetup(4) + kFrame +
                             "> poll\n> DQBUF\n> QBUF !EINVAL\nioctl() VIDIOC_QBUF warning : Invalid argument. \n" +
                             Repeat(kFrame, 2) + MmapTeardown(4),
                  .files = Names({0, 2, 3})});

  // Buffer 0 could not be mapped: it is queued and handed back, never read
  // (each time with a warning naming it), and its unmapping warns.
  const std::string kLostFrame =
      "> poll\n> DQBUF\ncapture warning : buffer 0 cannot be read: its mapping failed. \n> QBUF\n";
  list.push_back({.name = "mmap_fails_for_buffer_0",
                  .settings = [](RunSettings& s) { s.maxcount = 8; },
                  .camera = [] { vcam::fail_call(vcam::Call::mmap, ENOMEM, 1); },
                  .status = 1,
                  .capture = kRequest + "Video device buffers allocated : 4. \n" +
                             "> QUERYBUF\n> mmap !ENOMEM\nmmap() warning : Cannot allocate memory. \n> QBUF\n" +
                             Repeat("> QUERYBUF\n> mmap\n> QBUF\n", 3) + "> STREAMON\n" + kPause +
                             Repeat(kLostFrame + Repeat(kFrame, 3), 2) + "> STREAMOFF\n" + kPause +
                             "> munmap !EINVAL\nmunmap() warning : Invalid argument. \n" + Repeat("> munmap\n", 3) +
                             kClose,
                  .files = Names({1, 2, 3, 5, 6, 7})});

  // Frames and buffers shorter than the format: full-size files, nothing read
  // past the end of the buffer.
  list.push_back({.name = "mmap_short_frames",
                  .settings = [](RunSettings& s) { s.maxcount = 3; },
                  .camera = [] { vcam::set_short_frames(1000); },
                  .capture = MmapSetup(4) + Repeat(kFrame, 3) + MmapTeardown(4),
                  .files = FrameNames(3)});
  list.push_back({.name = "mmap_short_buffers",
                  .settings = [](RunSettings& s) { s.maxcount = 3; },
                  .camera = [] { vcam::frame_faults().buffer_length = 1000; },
                  .capture = MmapSetup(4) + Repeat(kFrame, 3) + MmapTeardown(4),
                  .files = FrameNames(3)});
  list.push_back({.name = "userptr_image_size_too_small",
                  .settings =
                      [](RunSettings& s) {
                        s.maxcount = 3;
                        s.memorytype = 2;
                      },
                  .camera = [] { vcam::model().adjust.sizeimage_override = 100; },
                  .capture = UserPtrSetup(4) + Repeat(kFrame, 3) + kUserPtrTeardown,
                  .files = FrameNames(3)});
  list.push_back({.name = "read_image_size_too_small",
                  .settings =
                      [](RunSettings& s) {
                        s.maxcount = 3;
                        s.bUseOptimizedCaptureLoop = 0;
                      },
                  .camera = [] { vcam::model().adjust.sizeimage_override = 100; },
                  .capture = Repeat(kRead, 3) + kClose,
                  .files = FrameNames(3)});

  // read(): a short or an empty read still writes the whole buffer, whose tail
  // holds what earlier reads left there (zeros before the first frame).
  const auto read_rgb24 = [](RunSettings& s) {
    std::snprintf(s.szFourCC, sizeof s.szFourCC, "RGB3");
    s.width = 64;
    s.height = 48;
    s.maxcount = 3;
    s.bUseOptimizedCaptureLoop = 0;
  };
  const auto frame = [](uint32_t k) { return vcam::pattern_rgb(k, 64, 48); };
  list.push_back({.name = "read_short_read_keeps_the_earlier_tail",
                  .profile = vcam::Profile::all_formats,
                  .settings = read_rgb24,
                  .camera = [] { vcam::set_read_result(100, EIO, 2); },
                  .capture = Repeat(kRead, 3) + kClose,
                  .files = FrameNames(3),
                  .width = 64,
                  .height = 48,
                  .content = Content::exact,
                  .raster =
                      [frame](uint32_t k) {
                        std::vector<uint8_t> want = frame(k);
                        if (k == 1) {
                          const std::vector<uint8_t> earlier = frame(0);
                          std::copy(earlier.begin() + 100, earlier.end(), want.begin() + 100);
                        }
                        return want;
                      }});
  list.push_back(
      {.name = "read_empty_first_read_writes_black",
       .profile = vcam::Profile::all_formats,
       .settings = read_rgb24,
       .camera = [] { vcam::set_read_result(0, EIO, 1); },
       .capture = Repeat(kRead, 3) + kClose,
       .files = FrameNames(3),
       .width = 64,
       .height = 48,
       .content = Content::exact,
       .raster = [frame](uint32_t k) { return k == 0 ? std::vector<uint8_t>(size_t{64} * 48 * 3) : frame(k - 1); }});
  // Each read asks for the whole image size, with no pause before or between
  // the reads. A failed read ends the run: the buffer is freed, the device
  // closed, nothing more printed, and the frames written so far stay.
  list.push_back({.name = "read_fails_at_the_third_frame",
                  .settings =
                      [](RunSettings& s) {
                        s.bUseOptimizedCaptureLoop = 0;
                        s.maxcount = 5;
                      },
                  .camera = [] { vcam::set_read_result(-1, EIO, 3); },
                  .status = 1,
                  .capture = "> usleep 100000\n\n"  // the control list's last pause and its closing line
                             "> poll -> 1\n> read count=345600 -> 345600\n"
                             "> poll -> 1\n> read count=345600 -> 345600\n"
                             "> poll -> 1\n> read count=345600 -> -1 EIO\n"
                             "read() error : Input/output error. \n"
                             "> close -> 0\n",
                  .files = FrameNames(2),
                  .full_trace = true});

  // The driver hands back an address that is none of ours, or the null one of
  // a failed allocation: nothing is read there, and the buffer still goes back.
  const std::string handed_back =
      UserPtrSetup(4) + kFrame + "> poll\n> DQBUF\n> QBUF !EINVAL\nioctl() VIDIOC_QBUF warning : Invalid argument. \n" +
      Repeat(kFrame, 2) + kUserPtrTeardown;
  for (const unsigned long address : {0x1000UL, 0UL}) {
    list.push_back({.name = address != 0 ? "userptr_dqbuf_unknown_address" : "userptr_dqbuf_null_address",
                    .settings =
                        [](RunSettings& s) {
                          s.memorytype = 2;
                          s.maxcount = 4;
                        },
                    .camera =
                        [address] {
                          auto calls = std::make_shared<int>(0);
                          vcam::set_ioctl_hook(
                              [calls, address](unsigned long request, void* arg) -> std::optional<int> {
                                if (request != VIDIOC_DQBUF || ++*calls != 2) return std::nullopt;
                                auto* buf = static_cast<v4l2_buffer*>(arg);
                                buf->index = 1;
                                buf->m.userptr = address;
                                buf->length = 155648;
                                buf->bytesused = 153600;
                                return 0;
                              });
                        },
                    .status = 1,
                    .capture = handed_back,
                    .files = Names({0, 2, 3})});
  }

  // Every field of every capture request: the types, memory kinds, indexes,
  // counts, mapping offsets and lengths, and the user buffers' lengths rounded
  // up to whole pages (two pages stay two, one byte more makes three).
  // The tv camera keeps the 1440-byte lines of its 720-wide current format, so
  // each 320x240 buffer holds 345600 bytes; the second one's offset is the
  // first one's length rounded up to whole pages.
  const uint32_t page_size = static_cast<uint32_t>(getpagesize());
  const std::string second_offset = std::to_string((345600 + page_size - 1) / page_size * page_size);
  list.push_back(
      {.name = "mmap_every_field",
       .settings = [](RunSettings& s) { s.maxcount = 3; },
       .camera = [] { vcam::set_reqbufs_grant(2); },
       .capture = "> ioctl VIDIOC_REQBUFS type=1 memory=1 count=4 -> 0 count=2\n"
                  "> usleep 100000\n"
                  "Video device buffers allocated : 2. \n"
                  "> ioctl VIDIOC_QUERYBUF type=1 memory=1 index=0 -> 0 length=345600 offset=0\n"
                  "> mmap length=345600 offset=0 -> ok\n"
                  "> ioctl VIDIOC_QBUF type=1 memory=1 index=0 -> 0\n"
                  "> ioctl VIDIOC_QUERYBUF type=1 memory=1 index=1 -> 0 length=345600 offset=" +
                  second_offset +
                  "\n"
                  "> mmap length=345600 offset=" +
                  second_offset +
                  " -> ok\n"
                  "> ioctl VIDIOC_QBUF type=1 memory=1 index=1 -> 0\n"
                  "> ioctl VIDIOC_STREAMON type=1 -> 0\n"
                  "> usleep 100000\n"
                  "> poll -> 1\n> ioctl VIDIOC_DQBUF type=1 memory=1 -> 0 index=0 bytesused=345600 sequence=0\n"
                  "> ioctl VIDIOC_QBUF type=1 memory=1 index=0 -> 0\n"
                  "> poll -> 1\n> ioctl VIDIOC_DQBUF type=1 memory=1 -> 0 index=1 bytesused=345600 sequence=1\n"
                  "> ioctl VIDIOC_QBUF type=1 memory=1 index=1 -> 0\n"
                  "> poll -> 1\n> ioctl VIDIOC_DQBUF type=1 memory=1 -> 0 index=0 bytesused=345600 sequence=2\n"
                  "> ioctl VIDIOC_QBUF type=1 memory=1 index=0 -> 0\n"
                  "> ioctl VIDIOC_STREAMOFF type=1 -> 0\n"
                  "> usleep 100000\n"
                  "> munmap length=345600 -> 0\n"
                  "> munmap length=345600 -> 0\n"
                  "> ioctl VIDIOC_G_PARM type=1 -> 0 timeperframe=1/25\n"
                  "> close -> 0\n",
       .files = FrameNames(3),
       .full_trace = true});
  // A failed query leaves length and offset 0 in the cleared record: the
  // mapping is still tried with them, the buffer still queued, and the failed
  // mapping unmapped with the others.
  list.push_back({.name = "mmap_query_fails_for_buffer_1",
                  .settings = [](RunSettings& s) { s.maxcount = 0; },
                  .camera =
                      [] {
                        vcam::set_reqbufs_grant(2);
                        vcam::fail_request(VIDIOC_QUERYBUF, EIO, 2);
                      },
                  .capture = "Video device buffers allocated : 2. \n"
                             "> ioctl VIDIOC_QUERYBUF type=1 memory=1 index=0 -> 0 length=345600 offset=0\n"
                             "> mmap length=345600 offset=0 -> ok\n"
                             "> ioctl VIDIOC_QBUF type=1 memory=1 index=0 -> 0\n"
                             "> ioctl VIDIOC_QUERYBUF type=1 memory=1 index=1 -> -1 EIO\n"
                             "ioctl() VIDIOC_QUERYBUF warning : Input/output error. \n"
                             "> mmap length=0 offset=0 -> -1 EINVAL\n"
                             "mmap() warning : Invalid argument. \n"
                             "> ioctl VIDIOC_QBUF type=1 memory=1 index=1 -> 0\n"
                             "> ioctl VIDIOC_STREAMON type=1 -> 0\n"
                             "> usleep 100000\n"
                             "> ioctl VIDIOC_STREAMOFF type=1 -> 0\n"
                             "> usleep 100000\n"
                             "> munmap length=345600 -> 0\n"
                             "> munmap length=0 -> -1 EINVAL\n"
                             "munmap() warning : Invalid argument. \n"
                             "> ioctl VIDIOC_G_PARM type=1 -> 0 timeperframe=1/25\n"
                             "> close -> 0\n",
                  .full_trace = true});
  const uint32_t page = static_cast<uint32_t>(getpagesize());
  for (const uint32_t sizeimage : {2 * page, 2 * page + 1}) {
    const std::string length = std::to_string(sizeimage == 2 * page ? 2 * page : 3 * page);
    const auto queue = [&length](int index) {
      return "> ioctl VIDIOC_QBUF type=1 memory=2 index=" + std::to_string(index) + " length=" + length + " -> 0\n";
    };
    const auto dequeue = [&length](int index) {
      return "> poll -> 1\n> ioctl VIDIOC_DQBUF type=1 memory=2 -> 0 index=" + std::to_string(index) +
             " bytesused=" + length + " sequence=" + std::to_string(index) + "\n";
    };
    std::string capture = "> ioctl VIDIOC_REQBUFS type=1 memory=2 count=2 -> 0 count=2\n> usleep 100000\n";
    capture += queue(0);
    capture += queue(1);
    capture += "Video user buffers allocated : 2. \n> ioctl VIDIOC_STREAMON type=1 -> 0\n> usleep 100000\n";
    for (int index = 0; index < 2; ++index) {
      capture += dequeue(index);
      capture += queue(index);
    }
    capture +=
        "> ioctl VIDIOC_STREAMOFF type=1 -> 0\n> usleep 100000\n"
        "> ioctl VIDIOC_G_PARM type=1 -> 0 timeperframe=1/25\n> close -> 0\n";
    list.push_back({.name = sizeimage == 2 * page ? "userptr_every_field_two_pages" : "userptr_every_field_three_pages",
                    .settings =
                        [](RunSettings& s) {
                          s.memorytype = 2;
                          s.nbframes = 2;
                          s.maxcount = 2;
                        },
                    .camera = [sizeimage] { vcam::model().adjust.sizeimage_override = sizeimage; },
                    .capture = capture,
                    .files = FrameNames(2),
                    .full_trace = true});
  }

  // Allocation failures reached through absurd counts and sizes.
  list.push_back(
      {.name = "mmap_buffer_list_cannot_be_allocated",
       .camera = [] { vcam::set_reqbufs_grant(0xFFFFFFFFU); },
       .status = 1,
       .capture = kRequest +
                  "Video device buffers allocated : 4294967295. \ncalloc() error : Cannot allocate memory. \n"
                  "> close\n",
       .limit_memory = true});
  list.push_back({.name = "userptr_buffer_list_cannot_be_allocated",
                  .settings =
                      [](RunSettings& s) {
                        s.memorytype = 2;
                        s.nbframes = INT_MAX;
                      },
                  .status = 1,
                  .capture = kRequest + "calloc() error : Cannot allocate memory. \n> close\n",
                  .limit_memory = true});
  list.push_back({.name = "read_buffer_cannot_be_allocated",
                  .settings = [](RunSettings& s) { s.bUseOptimizedCaptureLoop = 0; },
                  .camera = [] { vcam::model().adjust.sizeimage_override = 0xF0000000U; },
                  .status = 1,
                  .capture = "calloc() error : Cannot allocate memory. \n> close\n",
                  .limit_memory = true});
  list.push_back(
      {.name = "user_buffers_cannot_be_allocated",
       .settings =
           [](RunSettings& s) {
             s.memorytype = 2;
             s.maxcount = 2;
           },
       // No buffer is queued: the capture ends at once, without a wait.
       .camera =
           [] {
             vcam::model().adjust.sizeimage_override = 0xF0000000U;
             vcam::set_block_limit(10, vcam::BlockEnd::interrupt);
           },
       .status = 1,
       .capture = UserPtrSetup(4,
                               "memalign() warning : Cannot allocate memory. \n> QBUF !EFAULT\n"
                               "ioctl() VIDIOC_QBUF warning : Bad address. \n") +
                  kNoBufferQueued + kUserPtrTeardown,
       .summary = Summary(
           {.captured = 0, .asked = 2, .saved = 0, .dropped = "0", .ended = "the device took none of the buffers"}),
       .limit_memory = true});
  // The forced values make the image itself too large: to allocate, or to size in 32 bits.
  // A format converted whole (the demosaic looks at the rows around): one
  // converted row for row goes to the file in strips and needs no image.
  for (uint32_t side : {20000U, 40000U}) {
    list.push_back({.name = side == 20000 ? "image_cannot_be_allocated" : "image_too_large_for_32_bits",
                    .settings =
                        [side](RunSettings& s) {
                          s.bForceUserValues = 1;
                          std::snprintf(s.szFourCC, sizeof s.szFourCC, "BA81");
                          s.width = static_cast<int>(side);
                          s.height = static_cast<int>(side);
                          s.maxcount = 2;
                        },
                    .status = 1,
                    .capture = Repeat(kFrame, 2) + MmapTeardown(4),
                    .files = FrameNames(2),
                    .content = Content::empty,
                    .limit_memory = side == 20000});
  }

  // Frame waits, lost devices and interrupted calls, in each capture method.
  // 0 read(), 1 memory-mapped, 2 user pointers.
  const auto method_settings = [](int method, uint32_t maxcount) {
    return [method, maxcount](RunSettings& s) {
      s.maxcount = maxcount;
      s.bUseOptimizedCaptureLoop = method == 0 ? 0 : 1;
      s.memorytype = method == 2 ? 2 : 1;
    };
  };
  const auto setup = [](int method) {
    return method == 0 ? std::string() : method == 1 ? MmapSetup(4) : UserPtrSetup(4);
  };
  const auto frames = [](int method, uint32_t n) { return Repeat(method == 0 ? kRead : kFrame, n); };
  const auto teardown = [](int method) {
    return method == 0 ? kClose : method == 1 ? MmapTeardown(4) : kUserPtrTeardown;
  };
  static const char* const kMethod[] = {"read", "mmap", "userptr"};
  for (int method = 0; method < 3; ++method) {
    const std::string m = kMethod[method];
    // A device that never delivers: the bounded wait ends the capture (real
    // time here: a frame every 11 days, the wait is 50 ms).
    list.push_back({.name = KeepName(m + "_wait_times_out"),
                    .settings =
                        [method](RunSettings& s) {
                          // No format request (it would set the camera's frame
                          // rate): the forced values size the buffers, large
                          // enough for the camera's own format.
                          s = testsupport::EveryStageOff();
                          s.bForceUserValues = 1;
                          s.width = 720;
                          s.height = 576;
                          s.frametimeout = 50;
                          s.maxcount = 3;
                          s.bUseOptimizedCaptureLoop = method == 0 ? 0 : 1;
                          s.memorytype = method == 2 ? 2 : 1;
                        },
                    .camera =
                        [] {
                          vcam::set_fast_mode(false);
                          vcam::model().time_per_frame = {1000000, 1};
                        },
                    .status = 1,
                    .capture = setup(method) + "> poll\npoll() warning : Timer expired. \n" + teardown(method),
                    .summary = Summary({.captured = 0,
                                        .asked = 3,
                                        .saved = 0,
                                        .dropped = method == 0 ? "" : "0",
                                        .ended = "no frame arrived within 50 ms: the device delivers nothing (no "
                                                 "signal on the input, a stalled pipeline, a sensor that never "
                                                 "started)"})});
    // The device gone at the first and at a later frame: one warning, the
    // capture ends and is torn down, the frames written so far stay.
    const std::string lost = method == 0 ? "> poll\n> read !ENODEV\nread() warning : No such device. \n"
                                         : "> poll\n> DQBUF !ENODEV\nioctl() VIDIOC_DQBUF warning : No such device. \n";
    const auto lose_at = [method](int nth) {
      return [method, nth] {
        if (method == 0) {
          vcam::set_read_result(-1, ENODEV, nth);
        } else {
          vcam::fail_request(VIDIOC_DQBUF, ENODEV, nth);
        }
      };
    };
    list.push_back({.name = KeepName(m + "_device_lost_at_the_first_frame"),
                    .settings = method_settings(method, 5),
                    .camera = lose_at(1),
                    .status = 1,
                    .capture = setup(method) + lost + teardown(method)});
    list.push_back({.name = KeepName(m + "_device_lost_at_the_third_frame"),
                    .settings = method_settings(method, 5),
                    .camera = lose_at(3),
                    .status = 1,
                    .capture = setup(method) + frames(method, 2) + lost + teardown(method),
                    .files = FrameNames(2),
                    .summary = Summary({.captured = 2,
                                        .asked = 5,
                                        .saved = 2,
                                        .rate = method == 0 ? kByTheClock : SummaryLines().rate,
                                        .dropped = method == 0 ? "" : "0 (sequence numbers from 0 to 1)",
                                        .ended = "the device was unplugged or its driver unbound"})});
  }
  list.push_back({.name = "mmap_device_lost_at_a_queue",
                  .settings = method_settings(1, 5),
                  .camera = [] { vcam::fail_request(VIDIOC_QBUF, ENODEV, 6); },
                  .status = 1,
                  .capture = MmapSetup(4) + kFrame +
                             "> poll\n> DQBUF\n> QBUF !ENODEV\nioctl() VIDIOC_QBUF warning : No such device. \n" +
                             MmapTeardown(4),
                  .files = FrameNames(2)});

  // A call interrupted by a signal (not a stop signal) is issued again: no
  // warning, no frame lost.
  list.push_back(
      {.name = "interrupted_dequeue_is_retried",
       .settings = method_settings(1, 3),
       .camera = [] { vcam::fail_request(VIDIOC_DQBUF, EINTR, 1); },
       .capture = MmapSetup(4) + "> poll\n> DQBUF !EINTR\n> DQBUF\n> QBUF\n" + Repeat(kFrame, 2) + MmapTeardown(4),
       .files = FrameNames(3)});
  list.push_back(
      {.name = "interrupted_queue_is_retried",
       .settings = method_settings(2, 3),
       .camera = [] { vcam::fail_request(VIDIOC_QBUF, EINTR, 5); },
       .capture = UserPtrSetup(4) + "> poll\n> DQBUF\n> QBUF !EINTR\n> QBUF\n" + Repeat(kFrame, 2) + kUserPtrTeardown,
       .files = FrameNames(3)});
  list.push_back({.name = "interrupted_first_queue_is_retried",
                  .settings = method_settings(1, 3),
                  .camera = [] { vcam::fail_request(VIDIOC_QBUF, EINTR, 1); },
                  .capture = kRequest +
                             "Video device buffers allocated : 4. \n> QUERYBUF\n> mmap\n> QBUF !EINTR\n> QBUF\n" +
                             Repeat("> QUERYBUF\n> mmap\n> QBUF\n", 3) + "> STREAMON\n" + kPause + Repeat(kFrame, 3) +
                             MmapTeardown(4),
                  .files = FrameNames(3)});
  list.push_back(
      {.name = "interrupted_wait_is_retried",
       .settings = method_settings(1, 3),
       .camera = [] { vcam::fail_call(vcam::Call::poll, EINTR, 1); },
       .capture = MmapSetup(4) + "> poll !EINTR\n> poll\n> DQBUF\n> QBUF\n" + Repeat(kFrame, 2) + MmapTeardown(4),
       .files = FrameNames(3)});
  list.push_back({.name = "interrupted_read_is_retried",
                  .settings = method_settings(0, 3),
                  .camera = [] { vcam::set_read_result(-1, EINTR, 2); },
                  .capture = kRead + "> poll\n> read !EINTR\n> read\n" + kRead + kClose,
                  .files = FrameNames(3)});

  // A short user-pointer frame converts as a zero-padded one: the rest of the
  // buffer is zero, never what the heap held before (it is dirtied first).
  list.push_back({.name = "userptr_short_frame_is_zero_padded",
                  .profile = vcam::Profile::all_formats,
                  .settings =
                      [](RunSettings& s) {
                        std::snprintf(s.szFourCC, sizeof s.szFourCC, "RGB3");
                        s.width = 16;
                        s.height = 16;
                        s.maxcount = 2;
                        s.memorytype = 2;
                      },
                  .camera =
                      [] {
                        vcam::set_short_frames(100);
                        std::vector<void*> dirty;
                        for (int i = 0; i < 16; ++i) {
                          dirty.push_back(std::malloc(4096));
                          std::memset(dirty.back(), 0xAB, 4096);
                        }
                        for (void* p : dirty) std::free(p);
                      },
                  .capture = UserPtrSetup(4) + Repeat(kFrame, 2) + kUserPtrTeardown,
                  .files = FrameNames(2),
                  .width = 16,
                  .height = 16,
                  .content = Content::exact,
                  .raster =
                      [](uint32_t k) {
                        // The camera keeps the longer lines of its current format, so
                        // the 100 bytes delivered are the start of a padded frame.
                        const uint32_t line = vcam::model().format.fmt.pix.bytesperline;
                        std::vector<uint8_t> frame = vcam::encode_frame(V4L2_PIX_FMT_RGB24, k, 16, 16, line);
                        std::fill(frame.begin() + 100, frame.end(), 0);
                        std::vector<uint8_t> want(size_t{16} * 16 * 3);
                        for (size_t row = 0; row < 16; ++row) {
                          std::copy_n(frame.begin() + static_cast<long>(row * line), 16 * 3,
                                      want.begin() + static_cast<long>(row * 16 * 3));
                        }
                        return want;
                      }});
  AddStreamScenarios(list);
  return list;
}

class CaptureScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(CaptureScenario, Run)
{
  const Scenario& sc = GetParam();
  if (sc.limit_memory && !DataLimit::Enforced())
    GTEST_SKIP() << "the data size limit (RLIMIT_DATA) is not enforced here";
  ScratchDir dir;
  vcam::reset(sc.profile);
  // Timestamps one frame interval apart, so that the rates are exact.
  vcam::stream_faults().paced_timestamps = true;
  sc.camera();
  RunSettings settings = DefaultRunSettings();
  sc.settings(settings);
  ResetDeviceState();

  testsupport::StdoutCapture out;
  int status = 0;
  {
    const DataLimit limit(sc.limit_memory);
    status = RunVidprobe(settings);
  }
  const std::string printed = out.finish();
  std::filesystem::current_path(dir.path());

  EXPECT_EQ(status, sc.status);
  EXPECT_EQ(vcam::descriptor(), -1) << "the device is left open";
  const std::string whole = sc.full_trace ? vcam::transcript(printed) : CompactTranscript(vcam::transcript(printed));
  // The summary closes the run, after every device call: it is checked on
  // its own, and the capture ends where it begins.
  const size_t summary_at = whole.find("Capture summary : ");
  const std::string compact = whole.substr(0, summary_at);
  const std::string summary = summary_at == std::string::npos ? "" : whole.substr(summary_at);
  EXPECT_EQ(summary.find("> "), std::string::npos) << "a device call after the summary:\n" << summary;
  if (sc.summary.has_value()) {
    EXPECT_EQ(MaskedSummary(summary), Joined(*sc.summary));
  }
  ASSERT_GE(compact.size(), sc.capture.size()) << compact;
  EXPECT_EQ(compact.substr(compact.size() - sc.capture.size()), sc.capture)
      << "transcript end:\n"
      << compact.substr(compact.size() - std::min(compact.size(), sc.capture.size() + 400));

  if (!sc.absent.empty()) {
    EXPECT_EQ(compact.find(sc.absent), std::string::npos) << sc.absent;
  }

  ASSERT_EQ(dir.files(), sc.files);
  for (size_t k = 0; k < sc.files.size(); ++k) {
    const std::filesystem::path file = dir.path() / sc.files[k];
    if (sc.content == Content::empty) {
      EXPECT_EQ(std::filesystem::file_size(file), 0U) << file;
      continue;
    }
    const std::vector<uint8_t> raster = ReadPpmRaster(file, sc.width, sc.height);
    if (sc.content == Content::exact) {
      EXPECT_TRUE(raster == sc.raster(static_cast<uint32_t>(k))) << file;
      continue;
    }
    if (sc.content == Content::copied && !raster.empty()) {
      const std::vector<uint8_t> frame =
          vcam::encode_frame(kVendorFormat, static_cast<uint32_t>(k), sc.width, sc.height);
      const size_t copied = std::min(sc.copied(frame.size()), raster.size());
      ASSERT_LE(copied, frame.size());
      EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + static_cast<long>(copied), raster.begin())) << file;
      EXPECT_TRUE(
          std::all_of(raster.begin() + static_cast<long>(copied), raster.end(), [](uint8_t b) { return b == 0; }))
          << file << ": the raster after the " << copied << " copied bytes is not black";
      continue;
    }
    if (sc.content != Content::pattern || raster.empty()) continue;
    const std::vector<uint8_t> want = vcam::pattern_rgb(static_cast<uint32_t>(k), sc.width, sc.height);
    int worst = 0;
    size_t worst_at = 0;
    for (size_t i = 0; i < raster.size(); ++i) {
      const int diff = std::abs(int{raster[i]} - int{want[i]});
      if (diff > worst) {
        worst = diff;
        worst_at = i;
      }
    }
    EXPECT_LE(worst, sc.tolerance) << file << " differs from frame " << k << " at byte " << worst_at;
  }
}

// Under a file size limit the run is not killed (the program ignores SIGXFSZ):
// frames that the limit cuts short are reported one by one and removed, every
// frame is tried, and the run ends with status 1 as no frame was saved.
TEST(CaptureRun, ShortFrameFilesAreReportedAndRemovedAndTheRunFails)
{
  ScratchDir dir;
  vcam::reset(vcam::Profile::tv);
  RunSettings settings = DefaultRunSettings();
  settings.maxcount = 3;
  settings.memorytype = 2;  // the camera's own buffers are files, which the limit would also cut
  ResetDeviceState();
  constexpr rlim_t kLimit = 10000;

  testsupport::StdoutCapture out;
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const rlimit limit{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int status = RunVidprobe(settings);
    std::fflush(stdout);
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string printed = out.finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string tail = "Video user buffers allocated : 4. \n" + Repeat("fwrite() warning : File too large. \n", 3);
  const std::string before = printed.substr(0, printed.find("Capture summary : "));
  ASSERT_GE(before.size(), tail.size());
  EXPECT_EQ(before.substr(before.size() - tail.size()), tail);
  EXPECT_NE(printed.find("Capture summary : 3 frames captured of 3 asked for, 0 saved, in "), std::string::npos)
      << printed;
  EXPECT_EQ(dir.files(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Capture, CaptureScenario, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace
