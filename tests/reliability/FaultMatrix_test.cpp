// The fault matrix: whole runs of vidprobe against the virtual camera, each
// with one fault. Every device request a build makes fails, one at a time, at
// its first call with each of EINVAL, EIO, EBUSY and ENOTTY; then the capture
// faults and absurd sizes of the table below. Each case runs in a child of its
// own and is checked by CheckCase (status, lines, signals, hangs, mappings,
// allocations, descriptors, the close, the frame files).
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reliability/CaseRunner.h"
#include "vcam/vcam.h"

namespace reliability {
namespace {

// The device requests the program can make, by name.
const std::vector<std::pair<std::string, unsigned long>> kRequests = {
    {"VIDIOC_QUERYCAP", VIDIOC_QUERYCAP},
    {"VIDIOC_G_PRIORITY", VIDIOC_G_PRIORITY},
    {"VIDIOC_S_PRIORITY", VIDIOC_S_PRIORITY},
    {"VIDIOC_G_OUTPUT", VIDIOC_G_OUTPUT},
    {"VIDIOC_S_OUTPUT", VIDIOC_S_OUTPUT},
    {"VIDIOC_ENUMOUTPUT", VIDIOC_ENUMOUTPUT},
    {"VIDIOC_G_INPUT", VIDIOC_G_INPUT},
    {"VIDIOC_S_INPUT", VIDIOC_S_INPUT},
    {"VIDIOC_ENUMINPUT", VIDIOC_ENUMINPUT},
    {"VIDIOC_QUERYSTD", VIDIOC_QUERYSTD},
    {"VIDIOC_G_STD", VIDIOC_G_STD},
    {"VIDIOC_S_STD", VIDIOC_S_STD},
    {"VIDIOC_ENUMSTD", VIDIOC_ENUMSTD},
    {"VIDIOC_CROPCAP", VIDIOC_CROPCAP},
    {"VIDIOC_S_CROP", VIDIOC_S_CROP},
    {"VIDIOC_G_CROP", VIDIOC_G_CROP},
    {"VIDIOC_G_FMT", VIDIOC_G_FMT},
    {"VIDIOC_G_SELECTION", VIDIOC_G_SELECTION},
    {"VIDIOC_S_FMT", VIDIOC_S_FMT},
    {"VIDIOC_TRY_FMT", VIDIOC_TRY_FMT},
    {"VIDIOC_ENUM_FMT", VIDIOC_ENUM_FMT},
    {"VIDIOC_ENUM_FRAMESIZES", VIDIOC_ENUM_FRAMESIZES},
    {"VIDIOC_ENUM_FRAMEINTERVALS", VIDIOC_ENUM_FRAMEINTERVALS},
    {"VIDIOC_QUERYCTRL", VIDIOC_QUERYCTRL},
    {"VIDIOC_QUERYMENU", VIDIOC_QUERYMENU},
    {"VIDIOC_G_CTRL", VIDIOC_G_CTRL},
    {"VIDIOC_S_CTRL", VIDIOC_S_CTRL},
    {"VIDIOC_REQBUFS", VIDIOC_REQBUFS},
    {"VIDIOC_QUERYBUF", VIDIOC_QUERYBUF},
    {"VIDIOC_QBUF", VIDIOC_QBUF},
    {"VIDIOC_DQBUF", VIDIOC_DQBUF},
    {"VIDIOC_STREAMON", VIDIOC_STREAMON},
    {"VIDIOC_STREAMOFF", VIDIOC_STREAMOFF},
    {"VIDIOC_G_PARM", VIDIOC_G_PARM},
};

const int kErrors[] = {EINVAL, EIO, EBUSY, ENOTTY};

// Requests whose first call, in every build here, is inside a walk or a probe
// that ends or skips silently on a failure: their failure prints nothing.
const std::vector<std::string> kSilentFirstCalls = {
    "VIDIOC_ENUMOUTPUT",          "VIDIOC_ENUMINPUT", "VIDIOC_ENUMSTD",   "VIDIOC_ENUM_FMT",  "VIDIOC_ENUM_FRAMESIZES",
    "VIDIOC_ENUM_FRAMEINTERVALS", "VIDIOC_TRY_FMT",   "VIDIOC_QUERYCTRL", "VIDIOC_QUERYMENU", "VIDIOC_G_CTRL",
    "VIDIOC_G_SELECTION",         "VIDIOC_G_PARM"};

constexpr unsigned kMaxCount = 5;

// A capture card that answers every request a build can make: the tv profile
// with video outputs, every control the control changes set (ranges holding
// the values they send), a standard menu control and two driver-specific
// controls. Without faults, no run on it prints a warning.
void CompleteDevice()
{
  vcam::reset(vcam::Profile::output);
  const std::vector<v4l2_output> outputs = vcam::model().outputs;
  vcam::reset(vcam::Profile::tv);
  vcam::Model& m = vcam::model();
  m.outputs = outputs;
  m.outputs_supported = true;
  m.current_output = 0;

  vcam::Control power =
      vcam::make_control(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 1);
  power.menu = {{0, "Disabled", 0}, {1, "50 Hz", 0}, {2, "60 Hz", 0}};
  vcam::Control mode = vcam::make_control(V4L2_CID_PRIVATE_BASE + 1, V4L2_CTRL_TYPE_MENU, "Mode", 0, 2, 1, 0);
  mode.menu = {{0, "Off", 0}, {2, "Auto", 0}};
  m.controls = {
      vcam::make_control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128),
      vcam::make_control(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 255, 1, 128),
      vcam::make_control(V4L2_CID_SATURATION, V4L2_CTRL_TYPE_INTEGER, "Saturation", 0, 255, 1, 128),
      vcam::make_control(V4L2_CID_HUE, V4L2_CTRL_TYPE_INTEGER, "Hue", 0, 255, 1, 128),
      vcam::make_control(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0, 1, 1, 1),
      vcam::make_control(V4L2_CID_RED_BALANCE, V4L2_CTRL_TYPE_INTEGER, "Red Balance", 0, 255, 1, 128),
      vcam::make_control(V4L2_CID_BLUE_BALANCE, V4L2_CTRL_TYPE_INTEGER, "Blue Balance", 0, 255, 1, 128),
      vcam::make_control(V4L2_CID_GAMMA, V4L2_CTRL_TYPE_INTEGER, "Gamma", 0, 255, 1, 128),
      vcam::make_control(V4L2_CID_AUTOGAIN, V4L2_CTRL_TYPE_BOOLEAN, "Gain, Automatic", 0, 1, 1, 1),
      vcam::make_control(V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 255, 1, 128),
      vcam::make_control(V4L2_CID_HFLIP, V4L2_CTRL_TYPE_BOOLEAN, "Horizontal Flip", 0, 1, 1, 0),
      vcam::make_control(V4L2_CID_VFLIP, V4L2_CTRL_TYPE_BOOLEAN, "Vertical Flip", 0, 1, 1, 0),
      power,
      vcam::make_control(V4L2_CID_HUE_AUTO, V4L2_CTRL_TYPE_BOOLEAN, "Hue, Automatic", 0, 1, 1, 1),
      vcam::make_control(V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER, "White Balance Temperature", 0,
                         255, 1, 128),
      vcam::make_control(V4L2_CID_SHARPNESS, V4L2_CTRL_TYPE_INTEGER, "Sharpness", 0, 255, 1, 128),
      vcam::make_control(V4L2_CID_BACKLIGHT_COMPENSATION, V4L2_CTRL_TYPE_INTEGER, "Backlight Compensation", 0, 2, 1, 0),
      vcam::make_control(V4L2_CID_PRIVATE_BASE, V4L2_CTRL_TYPE_INTEGER, "Level", 0, 10, 1, 5),
      mode,
  };
}

std::vector<std::string> With(std::vector<std::string> settings, const std::vector<std::string>& more)
{
  settings.insert(settings.end(), more.begin(), more.end());
  return settings;
}

const std::vector<std::string> kCommon = {"maxcount=" + std::to_string(kMaxCount)};
// Every report and choice switch on, forced values off, over a tiny grid.
const std::vector<std::string> kEverything =
    With(kCommon, {"bEnableShowPriority=1", "bEnablePriorityChoice=1", "bEnableShowCurrentVideoOutput=1",
                   "bEnumVideoOutputs=1", "bEnumAllSupportedVideoOutputsStandards=1", "bEnableVideoOutputChoice=1",
                   "bEnumSupportedVideoFrameSizes=1", "bEnumSupportedVideoFrameIntervals=1", "bEnumSpecificControls=1",
                   "bEnableStandardControlsChanges=1", "bForceUserValues=0", "min_resolution_width=320",
                   "max_resolution_width=324", "min_resolution_height=240", "max_resolution_height=242", "step=2"});

// The named builds of the matrix.
const std::vector<Build> kBuilds = {
    {"default", kCommon, CompleteDevice},
    {"read", With(kCommon, {"bUseOptimizedCaptureLoop=0"}), CompleteDevice},
    {"userptr", With(kCommon, {"memorytype=2"}), CompleteDevice},
    {"everything-method1", With(kEverything, {"enum_resolutions_method=1"}), CompleteDevice},
    {"everything-method2", With(kEverything, {"enum_resolutions_method=2"}), CompleteDevice},
    {"everything-method3", With(kEverything, {"enum_resolutions_method=3"}), CompleteDevice},
};

const Build& BuildNamed(const std::string& name)
{
  for (const Build& b : kBuilds) {
    if (b.name == name) return b;
  }
  std::abort();
}

bool Silent(const Build& build, const std::string& request)
{
  if (std::find(kSilentFirstCalls.begin(), kSilentFirstCalls.end(), request) != kSilentFirstCalls.end()) return true;
  // With probing, the first format set is the enumeration's unexamined write-back.
  const RunSettings s = SettingsOf(build);
  return request == "VIDIOC_S_FMT" && s.bEnumSupportedVideoFrameSizes && s.enum_resolutions_method != 1;
}

const char* ErrorName(int err)
{
  switch (err) {
    case EINVAL:
      return "EINVAL";
    case EIO:
      return "EIO";
    case EBUSY:
      return "EBUSY";
    case ENOTTY:
      return "ENOTTY";
    default:
      return "E?";
  }
}

// The tally behind the closing summary line.
struct Tally {
  int run = 0;
  int held = 0;
  int blocked = 0;
  int failed = 0;
  std::vector<std::string> unreached;
};
Tally tally;

class Summary : public ::testing::Environment {
 public:
  void TearDown() override
  {
    std::printf(
        "fault matrix: %d cases run, %d held (%d of them waiting in VIDIOC_DQBUF as a driver does), %d failed\n",
        tally.run, tally.held, tally.blocked, tally.failed);
    if (!tally.unreached.empty()) {
      std::string names;
      for (const std::string& n : tally.unreached) names += " " + n;
      std::printf("fault matrix: requests no build makes:%s\n", names.c_str());
    }
    std::printf("%d passed, %d failed\n", tally.held, tally.failed);
  }
};
const auto* const summary = ::testing::AddGlobalTestEnvironment(new Summary);

int Parallel()
{
  if (const char* jobs = std::getenv("VIDPROBE_MATRIX_JOBS")) return std::max(1, std::atoi(jobs));
  return static_cast<int>(std::min(4L, std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))));
}

// Runs the cases and reports each one that did not hold.
std::vector<RunResult> RunAndCheck(const std::vector<Case>& cases)
{
  std::vector<RunResult> results = RunCases(cases, Parallel());
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::vector<std::string> problems = CheckCase(cases[i], results[i]);
    ++tally.run;
    if (problems.empty()) {
      ++tally.held;
      if (results[i].blocked) ++tally.blocked;
      continue;
    }
    ++tally.failed;
    std::string text;
    for (const std::string& p : problems) text += "\n  - " + p;
    const std::string& trace = results[i].trace;
    if (!results[i].kept.empty()) text += "\n  kept in " + results[i].kept;
    ADD_FAILURE() << cases[i].name << " (build " << cases[i].build->name << "):" << text << "\n  output (end):\n"
                  << results[i].out.substr(results[i].out.size() - std::min<size_t>(results[i].out.size(), 2000))
                  << "\n  trace (end):\n"
                  << trace.substr(trace.size() - std::min<size_t>(trace.size(), 2000));
  }
  return results;
}

TEST(FaultMatrix, EveryRequestFailsAtItsFirstCallWithEachError)
{
  if (const std::string why = WhyCasesCannotRunHere(); !why.empty()) GTEST_SKIP() << why;
  // A run without faults first: it must be clean, and its trace tells which
  // requests the build makes.
  std::vector<Case> baselines;
  for (const Build& build : kBuilds) {
    Case c;
    c.name = build.name + "/no-fault";
    c.build = &build;
    c.expect.frames = static_cast<int>(kMaxCount);
    baselines.push_back(c);
  }
  const std::vector<RunResult> base = RunAndCheck(baselines);
  for (size_t i = 0; i < base.size(); ++i) {
    EXPECT_EQ(base[i].out.find(" warning : "), std::string::npos)
        << kBuilds[i].name << ": a run without faults prints a warning:\n"
        << base[i].out;
  }

  std::vector<std::string> reached;
  std::vector<Case> cells;
  for (size_t b = 0; b < kBuilds.size(); ++b) {
    const Build& build = kBuilds[b];
    for (const std::string& name : RequestsIssued(base[b].trace)) {
      const auto request = std::find_if(kRequests.begin(), kRequests.end(), [&](auto& r) { return r.first == name; });
      ASSERT_NE(request, kRequests.end()) << build.name << " makes a request outside the list: " << name;
      if (std::find(reached.begin(), reached.end(), name) == reached.end()) reached.push_back(name);
      for (int err : kErrors) {
        Case c;
        c.name = build.name + "/" + name + "/" + ErrorName(err);
        c.build = &build;
        const unsigned long number = request->second;
        c.faults = [number, err] { vcam::fail_request(number, err, 1); };
        const std::string line = "ioctl() " + name;
        if (name == "VIDIOC_QUERYCAP") {
          c.expect.status = 1;
          c.expect.exact = true;
          c.expect.output = Error(line, err) + "\n";
          c.expect.lines = {Error(line, err)};
          c.expect.closes = 0;
          c.expect.frames = 0;
        } else if (Silent(build, name)) {
          c.expect.absent = {Warning(line, err)};
        } else {
          c.expect.once = {Warning(line, err)};
        }
        c.expect.first_call = name;
        c.expect.first_call_error = ErrorName(err);
        if (name == "VIDIOC_DQBUF") c.expect.frames = static_cast<int>(kMaxCount) - 1;
        cells.push_back(c);
      }
    }
  }
  for (const auto& [name, number] : kRequests) {
    if (std::find(reached.begin(), reached.end(), name) == reached.end()) tally.unreached.push_back(name);
  }
  EXPECT_TRUE(tally.unreached.empty());
  RunAndCheck(cells);
}

// The capture's own faults and absurd sizes. Each row: name, build, faults,
// expectations.
struct Row {
  const char* name;
  const char* build;
  std::function<void()> faults;
  Expect expect;
};

Expect Lines(std::vector<std::string> lines, int frames = -1)
{
  Expect e;
  e.lines = std::move(lines);
  e.frames = frames;
  return e;
}

Expect Fatal(std::vector<std::string> lines)
{
  Expect e = Lines(std::move(lines), 0);
  e.status = 1;
  return e;
}

// The driver holds no buffer once streaming: no wait, one warning, the
// capture ends early (status 1) and is torn down as usual.
Expect NoBufferQueued(std::vector<std::string> lines)
{
  lines.push_back("capture warning : No buffer space available. ");
  Expect e = Lines(std::move(lines), 0);
  e.once = {"capture warning : No buffer space available. "};
  e.status = 1;
  return e;
}

// The wait for a frame timed out after `frames` frames.
Expect TimedOut(int frames = 0)
{
  Expect e = Lines({"poll() warning : Timer expired. "}, frames);
  e.once = {"poll() warning : Timer expired. "};
  e.status = 1;
  return e;
}

// The device went away at the call that prints `warning`, after `frames`
// frames; the capture stops there.
Expect Unplugged(const std::string& warning, int frames)
{
  Expect e = Lines({warning}, frames);
  e.once = {warning};
  e.status = 1;
  return e;
}

Expect Left(Expect e, int mappings_left)
{
  e.mappings_left = mappings_left;
  return e;
}

Expect Empty(Expect e)
{
  e.empty_frames = true;
  return e;
}

Expect Status(Expect e, int status)
{
  e.status = status;
  return e;
}

// Nothing is opened: the error line alone, no pause, no device call.
Expect OpenFailed(int err)
{
  Expect e = Fatal({Error("open()", err)});
  e.exact = true;
  e.output = Error("open()", err) + "\n";
  e.closes = 0;
  e.descriptors_left = 0;
  return e;
}

// A failed close leaves the virtual camera open: its descriptor and the memory
// descriptors of its 4 buffers.
Expect CloseFailed(Expect e)
{
  e.status = 1;
  e.descriptors_left = 5;
  return e;
}

void Grant(uint32_t n)
{
  vcam::set_reqbufs_grant(n);
}
void SizeImage(uint32_t n)
{
  vcam::model().adjust.sizeimage_override = n;
}

const std::string kGranted = "Video device buffers allocated : ";
const std::string kUser = "Video user buffers allocated : 4. ";
const int kAll = static_cast<int>(kMaxCount);

// Builds used only by the rows below.
const std::vector<Build> kRowBuilds = {
    // Forced values give the capture an image the writer cannot allocate: 30000
    // x 30000 fails in the allocator, 40000 x 40000 does not fit 32 bits.
    {"forced-30000", With(kCommon, {"bForceUserValues=1", "width=30000", "height=30000"}), CompleteDevice},
    {"forced-40000", With(kCommon, {"bForceUserValues=1", "width=40000", "height=40000"}), CompleteDevice},
    // A user-pointer list too large to allocate.
    {"userptr-huge-list", With(kCommon, {"memorytype=2", "nbframes=2147483647"}), CompleteDevice},
    // A pass-through format whose byte count says more than the frame holds.
    {"read-passthrough-large-count",
     With(kCommon, {"bUseOptimizedCaptureLoop=0", "szFourCC=XVCM", "minbuffersize=4294967295"}),
     [] { vcam::reset(vcam::Profile::all_formats); }},
    {"mmap-passthrough", With(kCommon, {"szFourCC=XVCM"}), [] { vcam::reset(vcam::Profile::all_formats); }},
    {"userptr-passthrough", With(kCommon, {"memorytype=2", "szFourCC=XVCM"}),
     [] { vcam::reset(vcam::Profile::all_formats); }},
};

const Build& AnyBuild(const std::string& name)
{
  for (const Build& b : kRowBuilds) {
    if (b.name == name) return b;
  }
  return BuildNamed(name);
}

TEST(FaultMatrix, CaptureFaultsAndAbsurdSizes)
{
  if (const std::string why = WhyCasesCannotRunHere(); !why.empty()) GTEST_SKIP() << why;
  using vcam::Call;
  const std::vector<Row> rows = {
      // Mappings.
      {"first mmap fails", "default", [] { vcam::fail_call(Call::mmap, ENOMEM, 1); },
       Lines({Warning("mmap()", ENOMEM), Warning("munmap()", EINVAL)}, 3)},
      {"every mmap fails", "default", [] { vcam::fail_call(Call::mmap, ENOMEM); },
       Lines({Warning("mmap()", ENOMEM), Warning("munmap()", EINVAL)}, 0)},
      {"first munmap fails", "default", [] { vcam::fail_call(Call::munmap, EINVAL, 1); },
       Left(Lines({Warning("munmap()", EINVAL)}, kAll), 1)},
      {"every munmap fails", "default", [] { vcam::fail_call(Call::munmap, EINVAL); },
       Left(Lines({Warning("munmap()", EINVAL)}, kAll), 4)},
      {"buffers of one page", "default",
       [] { vcam::frame_faults().buffer_length = static_cast<uint32_t>(getpagesize()); }, Lines({}, kAll)},

      // Granted buffer counts.
      {"mmap, 0 granted", "default", [] { Grant(0); },
       Lines({kGranted + "0. ", Warning("ioctl() VIDIOC_STREAMON", EINVAL), Warning("ioctl() VIDIOC_DQBUF", EINVAL)},
             0)},
      {"mmap, 1 granted", "default", [] { Grant(1); }, Lines({kGranted + "1. "}, kAll)},
      {"mmap, 32 granted", "default", [] { Grant(32); }, Lines({kGranted + "32. "}, kAll)},
      {"mmap, absurd count granted", "default", [] { Grant(0xffffffffU); },
       Fatal({kGranted + "4294967295. ", Error("calloc()", ENOMEM)})},
      {"userptr, 0 granted", "userptr", [] { Grant(0); },
       Lines({kUser, Warning("ioctl() VIDIOC_QBUF", EINVAL), Warning("ioctl() VIDIOC_STREAMON", EINVAL)}, 0)},
      {"userptr, 1 granted", "userptr", [] { Grant(1); }, Lines({kUser, Warning("ioctl() VIDIOC_QBUF", EINVAL)}, kAll)},
      {"userptr, 32 granted", "userptr", [] { Grant(32); }, Lines({kUser}, kAll)},
      {"userptr, absurd count granted", "userptr", [] { Grant(0xffffffffU); }, Lines({kUser}, kAll)},

      // Dequeued buffers the program cannot read.
      {"mmap, first dequeue names index 4", "default", [] { vcam::set_dqbuf_index(4, 1); },
       Lines({Warning("ioctl() VIDIOC_QBUF", EINVAL)}, kAll - 1)},
      // Each buffer handed back under an absurd index cannot be queued again:
      // once the driver holds none, the capture ends.
      {"mmap, every dequeue names an absurd index", "default", [] { vcam::set_dqbuf_index(0x7fffffff); },
       NoBufferQueued({Warning("ioctl() VIDIOC_QBUF", EINVAL)})},
      {"userptr, first dequeue names index 4", "userptr", [] { vcam::set_dqbuf_index(4, 1); },
       Lines({Warning("ioctl() VIDIOC_QBUF", EINVAL)})},
      {"every dequeue fails", "default", [] { vcam::fail_request(VIDIOC_DQBUF, EIO); },
       Lines({Warning("ioctl() VIDIOC_DQBUF", EIO)}, 0)},
      {"userptr, every dequeue fails", "userptr", [] { vcam::fail_request(VIDIOC_DQBUF, EIO); },
       Lines({Warning("ioctl() VIDIOC_DQBUF", EIO)}, 0)},

      // Byte counts.
      {"mmap, bytesused 0", "default", [] { vcam::set_bytesused(0); }, Lines({}, kAll)},
      {"mmap, bytesused beyond the buffer", "default", [] { vcam::set_bytesused(0xfffffff0U); }, Lines({}, kAll)},
      {"userptr, bytesused beyond the buffer", "userptr", [] { vcam::set_bytesused(0xfffffff0U); }, Lines({}, kAll)},
      {"mmap, short frames", "default", [] { vcam::set_short_frames(100); }, Lines({}, kAll)},
      {"mmap pass-through, bytesused 0", "mmap-passthrough", [] { vcam::set_bytesused(0); }, Lines({}, kAll)},
      {"mmap pass-through, bytesused beyond the buffer", "mmap-passthrough", [] { vcam::set_bytesused(0xfffffff0U); },
       Lines({}, kAll)},
      {"userptr pass-through, bytesused beyond the buffer", "userptr-passthrough",
       [] { vcam::set_bytesused(0xfffffff0U); }, Lines({}, kAll)},
      {"read pass-through, byte count beyond the frame", "read-passthrough-large-count", nullptr, Lines({}, kAll)},

      // read().
      {"read returns 0", "read", [] { vcam::set_read_result(0); }, Lines({}, kAll)},
      {"read returns short frames", "read", [] { vcam::set_read_result(1000); }, Lines({}, kAll)},
      {"first read fails", "read", [] { vcam::set_read_result(-1, EIO, 1); }, Fatal({Error("read()", EIO)})},
      {"third read fails", "read", [] { vcam::set_read_result(-1, EIO, 3); },
       Status(Lines({Error("read()", EIO)}, 2), 1)},
      {"read, image size smaller than the format needs", "read", [] { SizeImage(100); }, Lines({}, kAll)},

      // Absurd sizes.
      {"read buffer too large to allocate", "read", [] { SizeImage(0xfffff000U); }, Fatal({Error("calloc()", ENOMEM)})},
      // User buffers take their zero pages only as frames fill them: four of
      // 4 GiB less a page are set up, and every frame is saved.
      {"user buffers of 4 GiB less a page", "userptr", [] { SizeImage(0xfffff000U); }, Lines({kUser}, kAll)},
      // A page-rounded length above 32 bits cannot be queued: refused before
      // anything is allocated.
      {"user buffers beyond 32 bits", "userptr", [] { SizeImage(0xffffffffU); },
       Status(Lines({Warning("capture", EOVERFLOW)}, 0), 1)},
      {"userptr, image size smaller than the format needs", "userptr", [] { SizeImage(100); }, Lines({}, kAll)},
      {"user-pointer list too large to allocate", "userptr-huge-list", nullptr, Fatal({Error("calloc()", ENOMEM)})},
      {"image too large to allocate", "forced-30000", nullptr, Empty(Lines({}, kAll))},
      {"image size beyond 32 bits", "forced-40000", nullptr, Empty(Lines({}, kAll))},

      // The device could never hand a frame back: every queue request refused.
      {"mmap, every queue refused", "default", [] { vcam::fail_request(VIDIOC_QBUF, EINVAL); },
       NoBufferQueued({Warning("ioctl() VIDIOC_QBUF", EINVAL)})},
      {"userptr, every queue refused", "userptr", [] { vcam::fail_request(VIDIOC_QBUF, EINVAL); },
       NoBufferQueued({Warning("ioctl() VIDIOC_QBUF", EINVAL)})},

      // A device that stops delivering: the bounded wait ends at its time-out
      // (at once here), one warning, the capture torn down, status 1.
      {"mmap, frames never come", "default", [] { vcam::set_frames_stalled(true); }, TimedOut()},
      {"userptr, frames never come", "userptr", [] { vcam::set_frames_stalled(true); }, TimedOut()},
      {"read, frames never come", "read", [] { vcam::set_frames_stalled(true); }, TimedOut()},
      {"mmap, frames stop after two", "default",
       [] {
         vcam::set_ioctl_hook([](unsigned long request, void*) -> std::optional<int> {
           // Frames stop once the second one is given back.
           static int dequeues = 0;
           if (request == VIDIOC_STREAMON) dequeues = 0;
           if (request == VIDIOC_DQBUF) ++dequeues;
           if (request == VIDIOC_QBUF && dequeues == 2) vcam::set_frames_stalled(true);
           return std::nullopt;
         });
       },
       TimedOut(2)},

      // The device unplugged: the failing call's warning once, every later
      // request fails with ENODEV too, the mappings are still undone and the
      // device closed; status 1.
      {"mmap, unplugged at the first dequeue", "default", [] { vcam::unplug_at(VIDIOC_DQBUF, 1); },
       Unplugged(Warning("ioctl() VIDIOC_DQBUF", ENODEV), 0)},
      {"mmap, unplugged at the third dequeue", "default", [] { vcam::unplug_at(VIDIOC_DQBUF, 3); },
       Unplugged(Warning("ioctl() VIDIOC_DQBUF", ENODEV), 2)},
      {"mmap, unplugged at a queue", "default", [] { vcam::unplug_at(VIDIOC_QBUF, 6); },
       Unplugged(Warning("ioctl() VIDIOC_QBUF", ENODEV), 2)},
      {"userptr, unplugged at the third dequeue", "userptr", [] { vcam::unplug_at(VIDIOC_DQBUF, 3); },
       Unplugged(Warning("ioctl() VIDIOC_DQBUF", ENODEV), 2)},
      {"read, unplugged at the second read", "read", [] { vcam::unplug_at(vcam::Call::read, 2); },
       Unplugged(Warning("read()", ENODEV), 1)},

      // The open and the final close.
      {"open fails", "default", [] { vcam::fail_call(Call::open, EACCES, 1); }, OpenFailed(EACCES)},
      {"close fails", "default", [] { vcam::fail_call(Call::close, EIO, 1); },
       CloseFailed(Lines({Error("close()", EIO)}, kAll))},
  };

  std::vector<Case> cases;
  for (const Row& row : rows) {
    Case c;
    c.name = row.name;
    c.build = &AnyBuild(row.build);
    c.faults = row.faults;
    c.expect = row.expect;
    cases.push_back(c);
  }
  RunAndCheck(cases);
}

}  // namespace
}  // namespace reliability
