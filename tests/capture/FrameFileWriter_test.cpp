// The frame file writer: file layout, replacement, and every way a file can fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "base/StopSignal.h"
#include "capture/CaptureTestSupport.h"
#include "capture/FrameFileWriter.h"
#include "support/NoUnnamedFiles.h"
#include "support/StdoutCapture.h"

namespace {

using capturetest::ReadFile;
using capturetest::ReadPpmRaster;
using capturetest::ScratchDir;

// A code the dispatcher does not know: it gets the plain copy of `minbuffersize` bytes.
constexpr uint32_t kUnlistedFormat = v4l2_fourcc('Q', 'Q', 'Q', 'Q');

std::vector<uint8_t> Ramp(size_t n)
{
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// How the writer finds its file system: with unnamed files (as on most
// local file systems today), without them (named temporaries), or with
// unnamed files that cannot be linked (their bytes copied to a named one).
enum class Temporaries { unnamed, named, unlinkable };

constexpr int kSkipped = 77;

// Runs `body` in a child process, without unnamed files when asked; the
// child's standard output is flushed at its end. Returns the wait status, or
// kSkipped in WEXITSTATUS when the file system (or the host) cannot give the
// case.
int InChild(Temporaries temporaries, const std::function<void()>& body)
{
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    if (temporaries == Temporaries::named && !testsupport::DenyUnnamedFiles()) _exit(kSkipped);
    if (temporaries == Temporaries::unlinkable && !testsupport::DenyLinking()) _exit(kSkipped);
    const int probe = open(".", O_TMPFILE | O_WRONLY, 0600);
    if (probe != -1) close(probe);
    if (temporaries != Temporaries::named && probe == -1) _exit(kSkipped);
    if (temporaries == Temporaries::named && probe != -1) _exit(3);  // the filter did not hold
    body();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (child == -1 || waitpid(child, &status, 0) != child) return -1;
  return status;
}

const char* TemporariesName(Temporaries t)
{
  return t == Temporaries::unnamed ? "unnamed" : t == Temporaries::named ? "named" : "unlinkable";
}

struct LayoutCase {
  const char* name;
  uint32_t width;
  uint32_t height;
  uint32_t pixfmt;
  uint32_t minbuffersize;
  size_t frame_bytes;   // length of the raw frame handed over
  size_t copied_bytes;  // how much of the raster comes from the frame; the rest is zero
};

class FrameLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FrameLayout, HeaderThenExactlyWidthTimesHeightTimesThreeBytes)
{
  const LayoutCase& c = GetParam();
  ScratchDir dir;
  const std::vector<uint8_t> frame = Ramp(c.frame_bytes);
  testsupport::StdoutCapture out;
  ConvertAndSaveToPPM("00000000.ppm", frame.data(), c.width, c.height, c.pixfmt, c.minbuffersize, frame.size());
  EXPECT_EQ(out.finish(), "");

  const std::vector<uint8_t> raster = ReadPpmRaster(dir.path() / "00000000.ppm", c.width, c.height);
  ASSERT_EQ(raster.size(), size_t{c.width} * c.height * 3);
  for (size_t i = 0; i < raster.size(); ++i) {
    const uint8_t want = i < c.copied_bytes ? frame[i] : 0;
    ASSERT_EQ(raster[i], want) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Writer, FrameLayout,
                         ::testing::Values(
                             // RGB24 frames come through unchanged.
                             LayoutCase{"rgb24_640x480", 640, 480, V4L2_PIX_FMT_RGB24, 0, size_t{640} * 480 * 3,
                                        size_t{640} * 480 * 3},
                             LayoutCase{"rgb24_odd_5x3", 5, 3, V4L2_PIX_FMT_RGB24, 0, 45, 45},
                             // A copy of fewer bytes than the image leaves a zero tail, the file still full size.
                             LayoutCase{"copy_shorter_than_image", 4, 4, kUnlistedFormat, 10, 64, 10},
                             LayoutCase{"copy_of_nothing", 4, 4, kUnlistedFormat, 0, 64, 0},
                             // The copy stops at the end of the frame even when the count asks for more.
                             LayoutCase{"copy_bounded_by_frame", 4, 4, kUnlistedFormat, 1000, 20, 20},
                             LayoutCase{"copy_bounded_by_image", 2, 2, kUnlistedFormat, 1000, 100, 12},
                             LayoutCase{"empty_image", 0, 0, kUnlistedFormat, 0, 16, 0}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(FrameFileWriter, HeaderHasNoPaddingOrComments)
{
  ScratchDir dir;
  const std::vector<uint8_t> frame(size_t{320} * 240 * 2);
  ConvertAndSaveToPPM("a.ppm", frame.data(), 320, 240, V4L2_PIX_FMT_YUYV, 0, frame.size());
  const std::vector<uint8_t> bytes = ReadFile(dir.path() / "a.ppm");
  ASSERT_GE(bytes.size(), 15U);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 15), "P6\n320 240 255\n");
  EXPECT_EQ(bytes.size(), 15U + size_t{320} * 240 * 3);
}

TEST(FrameFileWriter, ReplacesAnExistingFile)
{
  ScratchDir dir;
  {
    std::ofstream old(dir.path() / "00000007.ppm", std::ios::binary);
    old << std::string(100000, 'x');
  }
  const std::vector<uint8_t> frame = Ramp(size_t{2} * 2 * 3);
  ConvertAndSaveToPPM("00000007.ppm", frame.data(), 2, 2, V4L2_PIX_FMT_RGB24, 0, frame.size());
  ConvertAndSaveToPPM("00000007.ppm", frame.data(), 2, 2, V4L2_PIX_FMT_RGB24, 0, frame.size());
  EXPECT_EQ(ReadPpmRaster(dir.path() / "00000007.ppm", 2, 2), frame);
}

TEST(FrameFileWriter, UnopenableFileWarnsAndLeavesNothing)
{
  ScratchDir dir;
  {
    std::ofstream plain(dir.path() / "plain");
  }
  const std::vector<uint8_t> frame(12);
  testsupport::StdoutCapture out;
  ConvertAndSaveToPPM("plain/00000000.ppm", frame.data(), 2, 2, V4L2_PIX_FMT_RGB24, 0, frame.size());
  ConvertAndSaveToPPM("missing/00000001.ppm", frame.data(), 2, 2, V4L2_PIX_FMT_RGB24, 0, frame.size());
  EXPECT_EQ(out.finish(),
            "fopen() warning : Not a directory. \n"
            "fopen() warning : No such file or directory. \n");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"plain"});
}

// An image of 4 GiB or more cannot be sized in 32 bits: it is refused like a
// failed allocation, leaving an empty file, and the frame is never read.
TEST(FrameFileWriter, ImageTooLargeForThirtyTwoBitsLeavesAnEmptyFile)
{
  ScratchDir dir;
  const uint8_t frame[4] = {};
  const struct {
    uint32_t width, height;
  } sizes[] = {{65536, 65536}, {0x80000000U, 1}, {37838, 37838}};
  for (const auto& size : sizes) {
    testsupport::StdoutCapture out;
    ConvertAndSaveToPPM("big.ppm", frame, size.width, size.height, V4L2_PIX_FMT_RGB24, 0, sizeof frame);
    EXPECT_EQ(out.finish(), "");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "big.ppm"));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "big.ppm"), 0U) << size.width << "x" << size.height;
  }
}

// Whatever entry already has the frame's name, the frame goes to a new file
// that then replaces the entry: a link is replaced, never followed (its target
// and any other name of the same file stay as they were), a FIFO is never
// opened (no wait), and a directory cannot be replaced (a warning, the frame
// is lost, nothing is left behind).
struct EntryCase {
  const char* name;
  std::function<void(const std::filesystem::path& dir, const std::filesystem::path& outside)> make;
  std::string printed;
  bool frame_in_place;
};

class EntryUnderTheFrameName : public ::testing::TestWithParam<std::tuple<EntryCase, Temporaries>> {};

TEST_P(EntryUnderTheFrameName, IsReplacedWithoutBeingOpened)
{
  const EntryCase& c = std::get<0>(GetParam());
  const Temporaries temporaries = std::get<1>(GetParam());
  ScratchDir outside_dir;
  const std::filesystem::path outside = outside_dir.path() / "theirs";
  {
    std::ofstream theirs(outside, std::ios::binary);
    theirs << "their file";
  }
  ScratchDir dir;
  c.make(dir.path(), outside);
  const std::vector<uint8_t> frame = Ramp(size_t{2} * 2 * 3);

  testsupport::StdoutCapture out;
  const int status = InChild(temporaries, [&frame] {
    ConvertAndSaveToPPM("00000000.ppm", frame.data(), 2, 2, V4L2_PIX_FMT_RGB24, 0, frame.size());
  });
  const std::string printed = out.finish();
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipped) GTEST_SKIP() << "no such file system here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(printed, c.printed);

  const std::filesystem::path name = dir.path() / "00000000.ppm";
  if (c.frame_in_place) {
    const bool regular = std::filesystem::is_regular_file(std::filesystem::symlink_status(name));
    EXPECT_TRUE(regular);
    // (Reading a FIFO left in place would wait for ever.)
    if (regular) {
      EXPECT_EQ(ReadPpmRaster(name, 2, 2), frame);
    }
  }
  EXPECT_EQ(dir.files(), std::vector<std::string>{"00000000.ppm"}) << "a new file was left behind";
  const std::vector<uint8_t> theirs = ReadFile(outside);
  EXPECT_EQ(std::string(theirs.begin(), theirs.end()), "their file");
  EXPECT_EQ(outside_dir.files(), std::vector<std::string>{"theirs"}) << "a file was made outside the folder";
}

INSTANTIATE_TEST_SUITE_P(
    Writer, EntryUnderTheFrameName,
    ::testing::Combine(::testing::Values(EntryCase{"symbolic_link",
                                                   [](const std::filesystem::path& dir,
                                                      const std::filesystem::path& outside) {
                                                     std::filesystem::create_symlink(outside, dir / "00000000.ppm");
                                                   },
                                                   "", true},
                                         EntryCase{"dangling_link",
                                                   [](const std::filesystem::path& dir,
                                                      const std::filesystem::path& outside) {
                                                     std::filesystem::create_symlink(outside.parent_path() / "made",
                                                                                     dir / "00000000.ppm");
                                                   },
                                                   "", true},
                                         EntryCase{"hard_link",
                                                   [](const std::filesystem::path& dir,
                                                      const std::filesystem::path& outside) {
                                                     std::filesystem::create_hard_link(outside, dir / "00000000.ppm");
                                                   },
                                                   "", true},
                                         EntryCase{"fifo",
                                                   [](const std::filesystem::path& dir, const std::filesystem::path&) {
                                                     ASSERT_EQ(mkfifo((dir / "00000000.ppm").c_str(), 0666), 0);
                                                   },
                                                   "", true},
                                         EntryCase{"read_only_file",
                                                   [](const std::filesystem::path& dir, const std::filesystem::path&) {
                                                     std::ofstream(dir / "00000000.ppm") << "old";
                                                     std::filesystem::permissions(dir / "00000000.ppm",
                                                                                  std::filesystem::perms::owner_read);
                                                   },
                                                   "", true},
                                         EntryCase{"directory",
                                                   [](const std::filesystem::path& dir, const std::filesystem::path&) {
                                                     std::filesystem::create_directory(dir / "00000000.ppm");
                                                   },
                                                   "rename() warning : Is a directory. \n", false}),
                       ::testing::Values(Temporaries::unnamed, Temporaries::named, Temporaries::unlinkable)),
    [](const ::testing::TestParamInfo<std::tuple<EntryCase, Temporaries>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + TemporariesName(std::get<1>(info.param));
    });

// A new frame file gets the mode any plain file gets: 0666 less the umask.
TEST(FrameFileWriter, NewFileHasThePlainFileMode)
{
  ScratchDir dir;
  const std::vector<uint8_t> frame(12);
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    const mode_t previous = umask(mask);
    ConvertAndSaveToPPM("00000000.ppm", frame.data(), 2, 2, V4L2_PIX_FMT_RGB24, 0, frame.size());
    umask(previous);
    struct stat st {};
    ASSERT_EQ(stat((dir.path() / "00000000.ppm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
  }
}

// Under a file size limit (SIGXFSZ ignored, as the program does), a frame that
// does not fit is reported and removed: nothing half-written shows under its
// name, and an earlier file of that name stays as it was. A frame that fits
// is still written.
TEST(FrameFileWriter, ShortWriteIsReportedAndLeavesNoPartialFile)
{
  ScratchDir dir;
  const std::vector<uint8_t> big(size_t{320} * 240 * 3);
  const std::vector<uint8_t> small = Ramp(size_t{4} * 4 * 3);
  constexpr rlim_t kLimit = 5000;
  {
    std::ofstream earlier(dir.path() / "00000002.ppm", std::ios::binary);
    earlier << "earlier frame";
  }

  testsupport::StdoutCapture out;
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    ConvertAndSaveToPPM("00000000.ppm", big.data(), 320, 240, V4L2_PIX_FMT_RGB24, 0, big.size());
    ConvertAndSaveToPPM("00000001.ppm", small.data(), 4, 4, V4L2_PIX_FMT_RGB24, 0, small.size());
    ConvertAndSaveToPPM("00000002.ppm", big.data(), 320, 240, V4L2_PIX_FMT_RGB24, 0, big.size());
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out.finish(),
            "fwrite() warning : File too large. \n"
            "fwrite() warning : File too large. \n");
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"00000001.ppm", "00000002.ppm"}));
  EXPECT_EQ(ReadPpmRaster(dir.path() / "00000001.ppm", 4, 4), small);
  const std::vector<uint8_t> earlier = ReadFile(dir.path() / "00000002.ppm");
  EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "earlier frame");
}

// Names a temporary might have had, made in advance (every name the earlier
// "<name>.<pid>.<n>" scheme would try, and files beside them), take no
// frame: the temporary's name is random and a taken one is retried. The
// files made in advance stay as they were.
TEST(FrameFileWriter, NamesMadeInAdvanceTakeNoFrame)
{
  ScratchDir dir;
  const std::vector<uint8_t> frame = Ramp(size_t{2} * 2 * 3);
  testsupport::StdoutCapture out;
  const int status = InChild(Temporaries::named, [&frame] {
    for (unsigned n = 0; n < 100; ++n) {
      std::ofstream(std::string("00000000.ppm.") + std::to_string(getpid()) + "." + std::to_string(n)) << "taken";
    }
    std::ofstream("00000000.ppm.XXXXXX") << "taken";
    ConvertAndSaveToPPM("00000000.ppm", frame.data(), 2, 2, V4L2_PIX_FMT_RGB24, 0, frame.size());
  });
  const std::string printed = out.finish();
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipped) GTEST_SKIP() << "no seccomp filter here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(printed, "");
  EXPECT_EQ(ReadPpmRaster(dir.path() / "00000000.ppm", 2, 2), frame);
  const std::vector<std::string> files = dir.files();
  EXPECT_EQ(files.size(), 102U) << "a temporary was left, or a file made in advance was taken";
  for (const std::string& name : files) {
    if (name == "00000000.ppm") continue;
    const std::vector<uint8_t> bytes = ReadFile(dir.path() / name);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "taken") << name;
  }
}

// A failing write whose warning goes to a closed pipe (SIGPIPE ends the
// process on that print) leaves nothing behind: the temporary is removed
// before the warning is printed.
class WarningIntoAClosedPipe : public ::testing::TestWithParam<Temporaries> {};

TEST_P(WarningIntoAClosedPipe, LeavesNoTemporary)
{
  ScratchDir dir;
  const std::vector<uint8_t> big(size_t{320} * 240 * 3);
  const int status = InChild(GetParam(), [&big] {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) _exit(2);
    close(pipe_ends[0]);
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[1]);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{5000, 5000};
    setrlimit(RLIMIT_FSIZE, &limit);
    ConvertAndSaveToPPM("00000000.ppm", big.data(), 320, 240, V4L2_PIX_FMT_RGB24, 0, big.size());
  });
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipped) GTEST_SKIP() << "no such file system here";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the warning did not meet the closed pipe: " << status;
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  EXPECT_EQ(dir.files(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Writer, WarningIntoAClosedPipe,
                         ::testing::Values(Temporaries::unnamed, Temporaries::named, Temporaries::unlinkable),
                         [](const ::testing::TestParamInfo<Temporaries>& info) {
                           return std::string(TemporariesName(info.param));
                         });

// Whether `pid` holds a file of `folder` open (a frame being written).
bool HoldsAFileOf(pid_t pid, const std::string& folder)
{
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind(folder + "/", 0) == 0) return true;
  }
  return false;
}

// SIGKILL while a frame is being written, where the file system has unnamed
// files: nothing but whole frame files is left (the frame in progress had no
// name yet). The writer alternates between two names, so the disk holds two
// frames at most.
TEST(FrameFileWriter, KilledMidWriteLeavesOnlyWholeFrames)
{
  ScratchDir dir;
  {
    const int probe = open(".", O_TMPFILE | O_WRONLY, 0600);
    if (probe == -1) GTEST_SKIP() << "no unnamed files on this file system";
    close(probe);
  }
  constexpr uint32_t kSide = 1200;
  const std::vector<uint8_t> frame(size_t{kSide} * kSide * 3, 0x40);
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    for (unsigned i = 0; i < 400; ++i) {
      ConvertAndSaveToPPM(i % 2 == 0 ? "00000000.ppm" : "00000001.ppm", frame.data(), kSide, kSide, V4L2_PIX_FMT_RGB24,
                          0, frame.size());
    }
    _exit(0);
  }
  bool caught = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!caught && std::chrono::steady_clock::now() < deadline) {
    // Past the first frame, so that a whole one is there to compare.
    caught = std::filesystem::exists(dir.path() / "00000000.ppm") && HoldsAFileOf(child, dir.path().string());
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(caught) << "the writer was never seen mid-write";
  ASSERT_TRUE(WIFSIGNALED(status));
  for (const std::string& name : dir.files()) {
    EXPECT_TRUE(name == "00000000.ppm" || name == "00000001.ppm") << "left behind: " << name;
    EXPECT_EQ(std::filesystem::file_size(dir.path() / name), capturetest::PpmHeader(kSide, kSide).size() + frame.size())
        << name;
  }
}

// The saving that keeps the image says whether the file was written complete
// and hands over the converted image whenever a conversion ran: also when the
// file could not be put in place, never when no file or no image could be made.
TEST(FrameFileWriter, SavedFrameTellsWhetherTheFileIsCompleteAndKeepsTheImage)
{
  const std::vector<uint8_t> frame = Ramp(size_t{2} * 2 * 3);
  const FramePlane plane = {frame.data(), frame.size(), 0};
  const struct {
    const char* name;
    const char* file;
    uint32_t width, height;
    bool written;
    bool image;
  } cases[] = {
      {"complete", "00000000.ppm", 2, 2, true, true},
      {"no folder", "missing/00000000.ppm", 2, 2, false, false},
      {"image too large", "00000000.ppm", 65536, 65536, false, false},
      {"a directory under the name", "taken", 2, 2, false, true},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "taken");
    testsupport::StdoutCapture out;
    SavedFrame saved;
    SaveFramePlanes(c.file, &plane, 1, c.width, c.height, V4L2_PIX_FMT_RGB24, 0, saved);
    out.finish();
    EXPECT_EQ(saved.written, c.written) << c.name;
    ASSERT_EQ(saved.image != nullptr, c.image) << c.name;
    if (c.image) {
      EXPECT_EQ(std::vector<uint8_t>(saved.image, saved.image + saved.image_size), frame) << c.name;
    }
    free_saved_frame(saved);
    EXPECT_EQ(saved.image, nullptr) << c.name;
  }
}

// A second stop signal ends the process at once, even mid-write; where the
// frame goes to a named temporary, that is removed first. The first signal
// is recorded before the write; the second comes from a timer during it.
TEST(FrameFileWriter, ASecondStopSignalMidWriteLeavesNoTemporary)
{
  ScratchDir dir;
  constexpr uint32_t kSide = 2000;
  const std::vector<uint8_t> frame(size_t{kSide} * kSide * 3, 0x40);
  const int status = InChild(Temporaries::named, [&frame] {
    install_stop_signals();
    raise(SIGTERM);
    timer_t timer{};
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGINT;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) _exit(2);
    const itimerspec soon{{0, 0}, {0, 2000000}};
    timer_settime(timer, 0, &soon, nullptr);
    for (int i = 0; i < 50; ++i) {
      ConvertAndSaveToPPM("00000000.ppm", frame.data(), kSide, kSide, V4L2_PIX_FMT_RGB24, 0, frame.size());
    }
    _exit(3);  // the second signal never came
  });
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipped) GTEST_SKIP() << "no seccomp filter here";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  for (const std::string& name : dir.files()) {
    EXPECT_EQ(name, "00000000.ppm") << "left behind";
  }
}

}  // namespace
