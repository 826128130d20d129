// How a whole run ends when its surroundings fail it: a stop signal mid-capture,
// standard descriptors closed at start, a standard output that cannot be
// written. Each run is a child process, so that its signals, descriptors and
// exit status are its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/RunSettings.h"
#include "run/RunSequence.h"
#include "stages/DeviceState.h"
#include "support/ScratchDir.h"
#include "vcam/vcam.h"

namespace {

std::string Slurp(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr rlim_t kMaxFileBytes = 8 << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif

struct ChildRun {
  int status = -1;  // exit status, -1 when the child did not exit
  long peak_rss_kb = 0;
  std::string out;
  std::string err;
  std::string trace;
};

// Runs vidprobe with `settings` in a child against the webcam profile, in the
// working folder, its standard output and error going to files (unless
// `prepare` rearranges them). `prepare` runs in the child first; `during` in
// the parent while the child runs.
ChildRun RunInChild(const RunSettings& settings, const std::function<void()>& prepare,
                    const std::function<void(pid_t)>& during = {})
{
  const std::filesystem::path results = testsupport::MakeScratchFolder("vidprobe-child");
  const std::filesystem::path out = results / "out";
  const std::filesystem::path err = results / "err";
  const std::filesystem::path trace = results / "trace";

  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    close(out_fd);
    close(err_fd);
    // No file of the run may grow past a few frames' worth (SIGXFSZ is
    // ignored by the run: a larger one shows as a failed write).
    const rlimit file_size{kMaxFileBytes, kMaxFileBytes};
    setrlimit(RLIMIT_FSIZE, &file_size);
    ResetDeviceState();
    vcam::reset(vcam::Profile::webcam);
    if (prepare) prepare();
    const int status = RunVidprobe(settings);
    std::ofstream(trace) << vcam::trace_text();
    _exit(status);
  }
  ChildRun run;
  if (child == -1) {
    std::filesystem::remove_all(results);
    return run;
  }
  if (during) during(child);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.peak_rss_kb = usage.ru_maxrss;
  run.out = Slurp(out);
  run.err = Slurp(err);
  run.trace = Slurp(trace);
  std::filesystem::remove_all(results);
  return run;
}

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The memory-mapped teardown after a stop closes the trace: STREAMOFF (no
// pause: the run is ending), every buffer unmapped, the summary's request for
// the rate set, the close.
void ExpectMmapTeardownLast(const std::string& trace, int buffers)
{
  const std::vector<std::string> lines = Lines(trace);
  ASSERT_GE(lines.size(), static_cast<size_t>(buffers + 3)) << trace;
  const size_t first = lines.size() - static_cast<size_t>(buffers) - 3;
  EXPECT_EQ(lines[first].rfind("ioctl VIDIOC_STREAMOFF", 0), 0U) << trace.substr(trace.size() - 600);
  for (int i = 0; i < buffers; ++i) EXPECT_EQ(lines[first + 1 + i].rfind("munmap ", 0), 0U) << lines[first + 1 + i];
  EXPECT_EQ(lines[lines.size() - 2].rfind("ioctl VIDIOC_G_PARM", 0), 0U) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "close -> 0");
}

// The lines of what the run printed that are warnings.
std::vector<std::string> Warnings(const std::string& out)
{
  std::vector<std::string> found;
  for (const std::string& line : Lines(out)) {
    if (line.find(" warning : ") != std::string::npos) found.push_back(line);
  }
  return found;
}

// A stop is not a failure: the stopped run's warnings are the first ones of
// the same run without the stop (the device's own refusals), none more.
void ExpectNoWarningAtTheStop(const std::string& stopped_out, const std::string& unstopped_out)
{
  const std::vector<std::string> stopped = Warnings(stopped_out);
  const std::vector<std::string> unstopped = Warnings(unstopped_out);
  ASSERT_LE(stopped.size(), unstopped.size()) << stopped.back();
  for (size_t i = 0; i < stopped.size(); ++i) EXPECT_EQ(stopped[i], unstopped[i]);
}

// Every frame file in the folder is whole, and nothing else is there.
void ExpectOnlyWholeFrames(const std::filesystem::path& dir, uint32_t width, uint32_t height)
{
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + " 255\n";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    EXPECT_EQ(name.size(), 12U) << "not a frame file: " << name;
    EXPECT_EQ(entry.file_size(), header.size() + size_t{width} * height * 3) << name;
  }
}

// A stop signal ends the run cleanly: the frame in hand is finished, the
// stream stopped, every buffer unmapped, the device closed, the buffered
// report flushed, and the status is 128 + the signal number. The signal comes
// from the device's own call (at a known frame) or from outside at any moment
// of a capture of large frames (most likely during a conversion or a write).
struct SignalCase {
  const char* name;
  int signo;
  bool from_outside;
};

class StopSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignal, EndsTheRunCleanly)
{
  const SignalCase& c = GetParam();
  testsupport::ScratchDir dir;
  RunSettings s = DefaultRunSettings();
  // From outside the signal comes as soon as the first frame file is there,
  // long before the last of 64 frames: a run that ignored it would end with
  // status 0 after writing 64 frames at most.
  s.maxcount = c.from_outside ? 64 : 10;
  if (c.from_outside) {
    std::snprintf(s.szFourCC, sizeof s.szFourCC, "YUYV");
    s.width = 640;
    s.height = 480;
  }
  const int signo = c.signo;
  const bool from_outside = c.from_outside;
  const ChildRun run = RunInChild(
      s,
      [signo, from_outside] {
        if (from_outside) return;
        auto dequeues = std::make_shared<int>(0);
        vcam::set_ioctl_hook([signo, dequeues](unsigned long request, void*) -> std::optional<int> {
          if (request == VIDIOC_DQBUF && ++*dequeues == 3) raise(signo);
          return std::nullopt;
        });
      },
      [signo, from_outside, &dir](pid_t child) {
        if (!from_outside) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (dir.files().empty() && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(child, signo);
      });
  EXPECT_EQ(run.status, 128 + signo);
  EXPECT_EQ(run.err, "");
  {
    testsupport::ScratchDir unstopped_dir;
    RunSettings unstopped = s;
    unstopped.maxcount = 2;
    ExpectNoWarningAtTheStop(run.out, RunInChild(unstopped, {}).out);
  }
  ExpectMmapTeardownLast(run.trace, 4);
  // The report reached the redirected output whole, up to the capture, and
  // the summary names the stop.
  EXPECT_NE(run.out.find("Video device buffers allocated : 4. \n"), std::string::npos) << run.out;
  const std::string stopped = std::string("Capture ended early : stopped by SIG") + sigabbrev_np(signo) + ". \n";
  ASSERT_GE(run.out.size(), stopped.size());
  EXPECT_EQ(run.out.substr(run.out.size() - stopped.size()), stopped);
  if (!from_outside) {
    EXPECT_NE(run.out.find("Capture summary : 3 frames captured of 10 asked for, 3 saved, in "), std::string::npos)
        << run.out;
  }
  if (from_outside) {
    ExpectOnlyWholeFrames(dir.path(), 640, 480);
    EXPECT_FALSE(dir.files().empty()) << "the signal came before the first frame";
  } else {
    // The third frame was in hand when the signal came: it is finished.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"00000000.ppm", "00000001.ppm", "00000002.ppm"}));
    ExpectOnlyWholeFrames(dir.path(), 320, 240);
  }
}

INSTANTIATE_TEST_SUITE_P(Run, StopSignal,
                         ::testing::Values(SignalCase{"sigint_at_a_dequeue", SIGINT, false},
                                           SignalCase{"sigterm_at_a_dequeue", SIGTERM, false},
                                           SignalCase{"sighup_at_a_dequeue", SIGHUP, false},
                                           SignalCase{"sigterm_from_outside", SIGTERM, true},
                                           SignalCase{"sigint_from_outside", SIGINT, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A stop signal from outside as soon as the first frame file is there, in
// each capture method: the capture stops at the frame in hand (far short of
// its 64 frames), tears down as the method does and closes the device, with
// no warning for the stop.
struct MethodStopCase {
  const char* name;
  int read;                       // bUseOptimizedCaptureLoop 0: read()
  int memorytype;                 // for streaming
  const char* last_before_close;  // the teardown's last request before the close
};

class StopDuringACapture : public ::testing::TestWithParam<MethodStopCase> {};

TEST_P(StopDuringACapture, EndsAtTheFrameInHand)
{
  const MethodStopCase& c = GetParam();
  testsupport::ScratchDir dir;
  RunSettings s = DefaultRunSettings();
  s.bUseOptimizedCaptureLoop = c.read ? 0 : 1;
  s.memorytype = c.memorytype;
  s.width = 640;
  s.height = 480;
  std::snprintf(s.szFourCC, sizeof s.szFourCC, "YUYV");
  constexpr uint32_t kFrames = 64;
  s.maxcount = kFrames;
  const auto tv = [] { vcam::reset(vcam::Profile::tv); };
  const ChildRun run = RunInChild(s, tv, [&dir](pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dir.files().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(child, SIGINT);
  });
  EXPECT_EQ(run.status, 128 + SIGINT);
  EXPECT_EQ(run.err, "");
  const size_t files = dir.files().size();
  EXPECT_GE(files, 1U);
  EXPECT_LT(files, size_t{kFrames} / 2) << "the capture went on after the stop";
  ExpectOnlyWholeFrames(dir.path(), 640, 480);
  const std::vector<std::string> lines = Lines(run.trace);
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines.back(), "close -> 0");
  if (c.last_before_close != nullptr) {
    bool found = false;
    for (size_t i = lines.size() - 1; i-- > 0 && !found;) found = lines[i].rfind(c.last_before_close, 0) == 0;
    EXPECT_TRUE(found) << c.last_before_close << " missing from the teardown";
  }
  {
    testsupport::ScratchDir unstopped_dir;
    RunSettings unstopped = s;
    unstopped.maxcount = 2;
    ExpectNoWarningAtTheStop(run.out, RunInChild(unstopped, tv).out);
  }
}

INSTANTIATE_TEST_SUITE_P(Run, StopDuringACapture,
                         ::testing::Values(MethodStopCase{"read", 1, V4L2_MEMORY_MMAP, nullptr},
                                           MethodStopCase{"mmap", 0, V4L2_MEMORY_MMAP, "ioctl VIDIOC_STREAMOFF"},
                                           MethodStopCase{"userptr", 0, V4L2_MEMORY_USERPTR, "ioctl VIDIOC_STREAMOFF"}),
                         [](const ::testing::TestParamInfo<MethodStopCase>& info) {
                           return std::string(info.param.name);
                         });

// A stop signal during any stage ends the run there: the walk or probe in
// progress asks nothing more, no later stage runs, no pause is taken, the
// capture never begins, the device is closed and the report flushed, with
// status 128 + the signal and no warning. Each case makes its stage long or
// endless (as a driver that answers every index would) and raises the
// signal from inside the n-th request of the stage.
struct StageStopCase {
  const char* name;
  int signo;
  std::function<void(RunSettings&)> settings;
  std::function<void()> camera;  // in the child, after the reset
  const char* request;           // the stage's request, as the trace names it
  int nth;                       // the call of it that raises the signal
  const char* printed;           // what the report shows of the stage
  // The one request the run may still make (before the close): the rest of
  // the entry in hand, or the format a probe changed put back.
  const char* finishing = nullptr;
};

// Settings with every stage off but the ones a case turns on, and no capture
// worth the name.
RunSettings QuietSettings()
{
  RunSettings s = DefaultRunSettings();
  s.bEnumCapabilities = 0;
  s.bEnableShowCurrentVideoInput = 0;
  s.bEnumVideoInputs = 0;
  s.bEnableVideoInputChoice = 0;
  s.bEnableShowSensedVideoStandard = 0;
  s.bEnableShowCurrentVideoStandard = 0;
  s.bEnableVideoStandardChoice = 0;
  s.bResetCrop = 0;
  s.bEnableShowCurrentVideoDataFormat = 0;
  s.bEnumSupportedVideoDataFormats = 0;
  s.bEnableVideoDataFormatChoice = 0;
  s.bEnumStandardControls = 0;
  s.bEnumSpecificControls = 0;
  s.bEnableStandardControlsChanges = 0;
  s.bForceUserValues = 0;
  s.maxcount = 2;
  return s;
}

// The hook that raises `signo` inside the n-th call of `request`, and, when
// `answer` is given, answers every call of it itself (an endless list).
void RaiseAt(unsigned long request, int nth, int signo, const std::function<int(void*)>& answer = {})
{
  auto calls = std::make_shared<int>(0);
  vcam::set_ioctl_hook([=](unsigned long r, void* arg) -> std::optional<int> {
    if (r != request) return std::nullopt;
    if (++*calls == nth) raise(signo);
    if (answer) return answer(arg);
    return std::nullopt;
  });
}

class StopDuringAStage : public ::testing::TestWithParam<StageStopCase> {};

TEST_P(StopDuringAStage, EndsTheRunThere)
{
  const StageStopCase& c = GetParam();
  testsupport::ScratchDir dir;
  RunSettings s = QuietSettings();
  c.settings(s);
  const ChildRun run = RunInChild(s, [&c] { c.camera(); });
  EXPECT_EQ(run.status, 128 + c.signo);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Warnings(run.out), std::vector<std::string>{});
  EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out.substr(0, 2000);
  EXPECT_EQ(dir.files(), std::vector<std::string>{}) << "the capture ran";

  const std::vector<std::string> lines = Lines(run.trace);
  const std::string request = std::string("ioctl ") + c.request + " ";
  int calls = 0;
  size_t signal_at = lines.size();
  for (size_t i = 0; i < lines.size() && signal_at == lines.size(); ++i) {
    if (lines[i].rfind(request, 0) == 0 && ++calls == c.nth) signal_at = i;
  }
  ASSERT_LT(signal_at, lines.size()) << run.trace.substr(0, 2000);
  // After the signal: no further request of the walk, no pause, no later
  // stage; the entry in hand finished at most, then the close.
  std::vector<std::string> after(lines.begin() + static_cast<long>(signal_at) + 1, lines.end());
  if (c.finishing != nullptr && !after.empty() &&
      after.front().rfind(std::string("ioctl ") + c.finishing + " ", 0) == 0) {
    after.erase(after.begin());
  }
  EXPECT_EQ(after, std::vector<std::string>{"close -> 0"});
}

v4l2_fmtdesc* AsFmtdesc(void* arg)
{
  return static_cast<v4l2_fmtdesc*>(arg);
}

INSTANTIATE_TEST_SUITE_P(
    Run, StopDuringAStage,
    ::testing::Values(
        // Frame-size probing over a grid of 10^10 sizes, by TRY_FMT and by S_FMT.
        StageStopCase{"probing_by_try_fmt", SIGINT,
                      [](RunSettings& s) {
                        s.bEnableShowCurrentVideoDataFormat = 1;
                        s.bEnumSupportedVideoDataFormats = 1;
                        s.bEnumSupportedVideoFrameSizes = 1;
                        s.enum_resolutions_method = 2;
                        s.min_resolution_width = 1;
                        s.max_resolution_width = 100000;
                        s.min_resolution_height = 1;
                        s.max_resolution_height = 100000;
                        s.step = 1;
                      },
                      [] { RaiseAt(VIDIOC_TRY_FMT, 500, SIGINT); }, "VIDIOC_TRY_FMT", 500,
                      "          Supported resolutions : \n", "VIDIOC_S_FMT"},
        StageStopCase{"probing_by_s_fmt", SIGTERM,
                      [](RunSettings& s) {
                        s.bEnableShowCurrentVideoDataFormat = 1;
                        s.bEnumSupportedVideoDataFormats = 1;
                        s.bEnumSupportedVideoFrameSizes = 1;
                        s.enum_resolutions_method = 0;
                        s.min_resolution_width = 1;
                        s.max_resolution_width = 100000;
                        s.min_resolution_height = 1;
                        s.max_resolution_height = 100000;
                        s.step = 1;
                      },
                      [] { RaiseAt(VIDIOC_S_FMT, 300, SIGTERM); }, "VIDIOC_S_FMT", 300,
                      "          Supported resolutions : \n", "VIDIOC_S_FMT"},
        // A format list that never ends.
        StageStopCase{"endless_format_list", SIGTERM,
                      [](RunSettings& s) {
                        s.bEnableShowCurrentVideoDataFormat = 1;
                        s.bEnumSupportedVideoDataFormats = 1;
                        s.bEnumSupportedVideoFrameSizes = 0;
                      },
                      [] {
                        RaiseAt(VIDIOC_ENUM_FMT, 1000, SIGTERM, [](void* arg) {
                          v4l2_fmtdesc* desc = AsFmtdesc(arg);
                          desc->pixelformat = V4L2_PIX_FMT_YUYV;
                          std::snprintf(reinterpret_cast<char*>(desc->description), sizeof desc->description,
                                        "Format %u", desc->index);
                          return 0;
                        });
                      },
                      "VIDIOC_ENUM_FMT", 1000, "     Format 998 (format number : 998"},
        // A driver answering every private control id.
        StageStopCase{"endless_private_controls", SIGHUP, [](RunSettings& s) { s.bEnumSpecificControls = 1; },
                      [] {
                        RaiseAt(VIDIOC_QUERYCTRL, 1000, SIGHUP, [](void* arg) {
                          v4l2_queryctrl* ctrl = static_cast<v4l2_queryctrl*>(arg);
                          const uint32_t id = ctrl->id;
                          std::memset(ctrl, 0, sizeof *ctrl);
                          ctrl->id = id;
                          ctrl->type = V4L2_CTRL_TYPE_BOOLEAN;
                          std::snprintf(reinterpret_cast<char*>(ctrl->name), sizeof ctrl->name, "Private");
                          return 0;
                        });
                      },
                      "VIDIOC_QUERYCTRL", 1000, "Video device specific controls : \n", "VIDIOC_G_CTRL"},
        // A menu control whose range runs to INT32_MAX.
        StageStopCase{"menu_of_two_billion_entries", SIGINT, [](RunSettings& s) { s.bEnumStandardControls = 1; },
                      [] {
                        for (vcam::Control& control : vcam::model().controls) {
                          if (control.query.id == V4L2_CID_POWER_LINE_FREQUENCY) control.query.maximum = INT32_MAX;
                        }
                        RaiseAt(VIDIOC_QUERYMENU, 2000, SIGINT);
                      },
                      "VIDIOC_QUERYMENU", 2000, "Power Line Frequency"},
        // An input list that never ends (a pause after every entry).
        StageStopCase{"endless_input_list", SIGTERM, [](RunSettings& s) { s.bEnumVideoInputs = 1; },
                      [] {
                        RaiseAt(VIDIOC_ENUMINPUT, 200, SIGTERM, [](void* arg) {
                          v4l2_input* input = static_cast<v4l2_input*>(arg);
                          const uint32_t index = input->index;
                          std::memset(input, 0, sizeof *input);
                          input->index = index;
                          input->type = V4L2_INPUT_TYPE_CAMERA;
                          return 0;
                        });
                      },
                      "VIDIOC_ENUMINPUT", 200, "Device video input number : 198, "},
        // A request the signal interrupts (a driver that blocks in it) is no
        // failure: no warning.
        StageStopCase{"interrupted_request", SIGTERM, [](RunSettings& s) { s.bEnableShowCurrentVideoInput = 1; },
                      [] {
                        RaiseAt(VIDIOC_G_INPUT, 1, SIGTERM, [](void*) {
                          errno = EINTR;
                          return -1;
                        });
                      },
                      "VIDIOC_G_INPUT", 1, ""},
        // Control changes: a pause after every one; the third is the last.
        StageStopCase{"control_changes", SIGINT, [](RunSettings& s) { s.bEnableStandardControlsChanges = 1; },
                      [] { RaiseAt(VIDIOC_S_CTRL, 3, SIGINT); }, "VIDIOC_S_CTRL", 3, "", "VIDIOC_G_CTRL"}),
    [](const ::testing::TestParamInfo<StageStopCase>& info) { return std::string(info.param.name); });

// A stop signal from outside at moments spread over the stages of a real
// time run (each settle pause really sleeps): the pause in progress ends, no
// other is taken, and the run is over within a second, without a capture.
class StopDuringThePauses : public ::testing::TestWithParam<int> {};

TEST_P(StopDuringThePauses, EndsTheRunWithinASecond)
{
  const int delay_ms = GetParam();
  testsupport::ScratchDir dir;
  RunSettings s = DefaultRunSettings();
  s.maxcount = 2;
  std::chrono::steady_clock::time_point signalled;
  std::chrono::steady_clock::time_point ended;
  const ChildRun run = RunInChild(
      s, [] { vcam::set_fast_mode(false); },
      [delay_ms, &signalled, &ended](pid_t child) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        signalled = std::chrono::steady_clock::now();
        kill(child, SIGTERM);
        // Waits for the end without taking the status (RunInChild takes it).
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
        ended = std::chrono::steady_clock::now();
      });
  EXPECT_EQ(run.status, 128 + SIGTERM);
  {
    testsupport::ScratchDir unstopped_dir;
    ExpectNoWarningAtTheStop(run.out, RunInChild(s, {}).out);
  }
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - signalled).count(), 1000);
  EXPECT_EQ(run.trace.find("VIDIOC_REQBUFS"), std::string::npos) << "the capture began";
  EXPECT_EQ(Lines(run.trace).back(), "close -> 0");
}

INSTANTIATE_TEST_SUITE_P(Run, StopDuringThePauses, ::testing::Values(50, 350, 750, 1150));

// A second stop signal while the first is honoured (here: during the
// teardown's STREAMOFF, as if it hung) ends the process at once, with the
// first signal's status.
TEST(RunEnd, ASecondStopSignalEndsTheProcessAtOnceWithTheFirstOnesStatus)
{
  testsupport::ScratchDir dir;
  RunSettings s = DefaultRunSettings();
  s.maxcount = 10;
  const ChildRun run = RunInChild(s, [] {
    auto dequeues = std::make_shared<int>(0);
    vcam::set_ioctl_hook([dequeues](unsigned long request, void*) -> std::optional<int> {
      if (request == VIDIOC_DQBUF && ++*dequeues == 3) raise(SIGTERM);
      if (request == VIDIOC_STREAMOFF) raise(SIGINT);
      return std::nullopt;
    });
  });
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(run.trace, "") << "the run went on after the second signal";
}

// The program's resident memory follows the bytes a frame really carries,
// not the image size the driver claims for its user-pointer buffers: the
// child's peak resident size stays far below the claimed buffers' total. A
// claim whose page-rounded length passes 32 bits is refused before anything
// is allocated, with one warning, and the run ends with status 1.
struct ClaimedSizeCase {
  const char* name;
  bool read;  // read() into the one frame buffer (a tv card), else user pointers
  uint32_t sizeimage;
  int status;
  const char* warning;  // the one warning, or ""
  size_t files;
};

class UserBuffersOfAClaimedSize : public ::testing::TestWithParam<ClaimedSizeCase> {};

TEST_P(UserBuffersOfAClaimedSize, TakeMemoryForTheRealFrameOnly)
{
  const ClaimedSizeCase& c = GetParam();
  testsupport::ScratchDir dir;
  RunSettings s = DefaultRunSettings();
  s.memorytype = V4L2_MEMORY_USERPTR;
  s.bUseOptimizedCaptureLoop = c.read ? 0 : 1;
  s.nbframes = 4;
  s.maxcount = 4;
  const uint32_t sizeimage = c.sizeimage;
  const bool read = c.read;
  const ChildRun run = RunInChild(s, [sizeimage, read] {
    if (read) vcam::reset(vcam::Profile::tv);
    // A program that touched the claimed size would meet this limit rather
    // than the machine's memory (AddressSanitizer needs its own address space).
    if (!kAddressSanitized) {
      const rlimit address_space{3UL << 30, 3UL << 30};
      setrlimit(RLIMIT_AS, &address_space);
    }
    vcam::model().adjust.sizeimage_override = sizeimage;
  });
  EXPECT_EQ(run.status, c.status);
  const std::vector<std::string> warnings = Warnings(run.out);
  const std::vector<std::string> capture_warnings =
      warnings.empty() ? warnings
                       : std::vector<std::string>(warnings.end() - (c.warning[0] != 0 ? 1 : 0), warnings.end());
  if (c.warning[0] != 0) {
    EXPECT_EQ(capture_warnings, std::vector<std::string>{c.warning});
    EXPECT_EQ(run.out.find("Video user buffers allocated"), std::string::npos);
  }
  EXPECT_EQ(dir.files().size(), c.files);
  // Four claimed buffers of 256 MiB would be a GiB; the real frames are 600 KiB.
  EXPECT_LT(run.peak_rss_kb, 200L * 1024) << "peak resident size in KiB";
}

INSTANTIATE_TEST_SUITE_P(
    Run, UserBuffersOfAClaimedSize,
    ::testing::Values(ClaimedSizeCase{"of_256_mib", false, 256U << 20, 0, "", 4},
                      ClaimedSizeCase{"read_of_256_mib", true, 256U << 20, 0, "", 4},
                      ClaimedSizeCase{"beyond_32_bits_once_rounded", false, 0xffffffffU, 1,
                                      "capture warning : Value too large for defined data type. ", 0}),
    [](const ::testing::TestParamInfo<ClaimedSizeCase>& info) { return std::string(info.param.name); });

bool IsDevNull(int fd)
{
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

// Standard descriptors closed at start are opened on /dev/null before the
// device is opened: the device never becomes descriptor 0, 1 or 2, so the
// report never goes into it.
TEST(RunEnd, ClosedStandardDescriptorsAreOpenedOnDevNullFirst)
{
  testsupport::ScratchDir dir;
  RunSettings s = DefaultRunSettings();
  s.maxcount = 2;
  char result_name[] = "/tmp/vidprobe-result-XXXXXX";
  const int result_fd = mkstemp(result_name);
  ASSERT_NE(result_fd, -1);
  close(result_fd);
  const std::filesystem::path result = result_name;
  const ChildRun run = RunInChild(s, [&result] {
    close(0);
    close(1);
    close(2);
    vcam::set_ioctl_hook([&result](unsigned long, void*) -> std::optional<int> {
      static bool written = false;
      if (!written) {
        written = true;
        std::ofstream(result) << device.fd << " " << IsDevNull(0) << IsDevNull(1) << IsDevNull(2);
      }
      return std::nullopt;
    });
  });
  EXPECT_EQ(run.status, 0);
  int fd = -1;
  std::string null_flags;
  std::istringstream(Slurp(result)) >> fd >> null_flags;
  std::filesystem::remove(result);
  EXPECT_GT(fd, 2) << "the device was opened as a standard descriptor";
  EXPECT_EQ(null_flags, "111");
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"00000000.ppm", "00000001.ppm"}));
}

// A standard output that cannot take the report (a full device): status 1,
// one line on standard error; the frames are still written.
TEST(RunEnd, UnwritableStandardOutputGivesStatusOneAndOneLineOnStandardError)
{
  testsupport::ScratchDir dir;
  RunSettings s = DefaultRunSettings();
  s.maxcount = 2;
  const ChildRun run = RunInChild(s, [] {
    const int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
    close(full);
  });
  EXPECT_EQ(run.status, 1);
  // The error's text is the one the failed flush saw: "No space left on
  // device", or "Input/output error" where the virtual camera's own flushes
  // between requests met the error first and the final flush had nothing left.
  EXPECT_TRUE(run.err == "fflush() error : No space left on device. \n" ||
              run.err == "fflush() error : Input/output error. \n")
      << run.err;
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"00000000.ppm", "00000001.ppm"}));
}

// A run ended by an error line explains it: the line stays exactly as it is
// on standard output, and one line on standard error names the device and
// the likely cause, with the way out.
struct HintCase {
  const char* name;
  void (*change)(RunSettings&);
  void (*prepare)();
  const char* error_line;
  std::vector<std::string> hint_parts;
};

void PrintTo(const HintCase& c, std::ostream* os)
{
  *os << c.name;
}

const HintCase kHintCases[] = {
    {"no_such_node",
     [](RunSettings& s) { std::snprintf(s.szDevice, sizeof s.szDevice, "/nonexistent/video9"); },
     [] {},
     "open() error : No such file or directory. ",
     {"/nonexistent/video9", "no device node", "-DVIDPROBE_szDevice="}},
    {"no_permission",
     [](RunSettings&) {},
     [] { vcam::fail_call(vcam::Call::open, EACCES); },
     "open() error : Permission denied. ",
     {"/dev/video0", "no permission", "video (sudo adduser $USER video"}},
    {"busy",
     [](RunSettings&) {},
     [] { vcam::fail_call(vcam::Call::open, EBUSY); },
     "open() error : Device or resource busy. ",
     {"/dev/video0 is busy", "another program holds it"}},
    {"not_a_v4l2_node",
     [](RunSettings&) {},
     [] { vcam::fail_request(VIDIOC_QUERYCAP, ENOTTY); },
     "ioctl() VIDIOC_QUERYCAP error : Inappropriate ioctl for device. ",
     {"/dev/video0 is not a V4L2 device node", "-DVIDPROBE_szDevice="}},
    {"no_read_support",
     [](RunSettings& s) { s.bUseOptimizedCaptureLoop = 0; },
     [] { vcam::fail_call(vcam::Call::read, EINVAL); },
     "read() error : Invalid argument. ",
     {"/dev/video0 does not support read()", "-DVIDPROBE_bUseOptimizedCaptureLoop=1"}},
    {"busy_when_reading",
     [](RunSettings& s) { s.bUseOptimizedCaptureLoop = 0; },
     [] { vcam::fail_call(vcam::Call::read, EBUSY); },
     "read() error : Device or resource busy. ",
     {"/dev/video0 is busy"}},
};

class FailureHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(FailureHint, NamesTheDeviceAndTheCauseOnStandardError)
{
  const HintCase& c = GetParam();
  testsupport::ScratchDir dir;
  RunSettings s = DefaultRunSettings();
  s.maxcount = 2;
  c.change(s);
  const ChildRun run = RunInChild(s, c.prepare);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), c.error_line);
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(err.size(), 1U) << run.err;
  EXPECT_EQ(err[0].rfind("vidprobe: ", 0), 0U) << err[0];
  for (const std::string& part : c.hint_parts)
    EXPECT_NE(err[0].find(part), std::string::npos) << part << "\n" << err[0];
}

INSTANTIATE_TEST_SUITE_P(RunEnd, FailureHint, ::testing::ValuesIn(kHintCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run that ends without an error line (here: cut short by a frame that
// never comes) adds nothing on standard error.
TEST(RunEnd, ARunWithoutAnErrorLineGivesNoHint)
{
  testsupport::ScratchDir dir;
  RunSettings s = DefaultRunSettings();
  s.maxcount = 2;
  s.frametimeout = 50;
  const ChildRun run = RunInChild(s, [] { vcam::set_frames_stalled(true); });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
}

}  // namespace
