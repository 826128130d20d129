// How a whole run ends when its surroundings fail it: a stop signal mid-capture,
// standard descriptors closed at start, a standard output that cannot be
// written. Each run is a child process, so that its signals, descriptors and
// exit status are its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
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

struct ChildRun {
  int status = -1;  // exit status, -1 when the child did not exit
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
  char folder[] = "/tmp/vidprobe-child-XXXXXX";
  if (mkdtemp(folder) == nullptr) return {};
  const std::filesystem::path results = folder;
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
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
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

// The memory-mapped teardown closes the trace: STREAMOFF, its pause, every
// buffer unmapped, the close.
void ExpectMmapTeardownLast(const std::string& trace, int buffers)
{
  const std::vector<std::string> lines = Lines(trace);
  ASSERT_GE(lines.size(), static_cast<size_t>(buffers + 3)) << trace;
  const size_t first = lines.size() - static_cast<size_t>(buffers) - 3;
  EXPECT_EQ(lines[first].rfind("ioctl VIDIOC_STREAMOFF", 0), 0U) << trace.substr(trace.size() - 600);
  EXPECT_EQ(lines[first + 1], "usleep 100000");
  for (int i = 0; i < buffers; ++i) EXPECT_EQ(lines[first + 2 + i].rfind("munmap ", 0), 0U) << lines[first + 2 + i];
  EXPECT_EQ(lines.back(), "close -> 0");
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
  s.maxcount = c.from_outside ? 100000 : 10;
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
      [signo, from_outside](pid_t child) {
        if (!from_outside) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        kill(child, signo);
      });
  EXPECT_EQ(run.status, 128 + signo);
  EXPECT_EQ(run.err, "");
  ExpectMmapTeardownLast(run.trace, 4);
  // The report reached the redirected output whole, up to the capture.
  EXPECT_NE(run.out.find("Video device buffers allocated : 4. \n"), std::string::npos) << run.out;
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
