// The command line: the usage text names what a build does (its device,
// format, capture and frame files), and arguments never start a run.
#include "run/Arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "base/RunSettings.h"
#include "support/StdoutCapture.h"

namespace {

// Checks the usage text and the answers to command-line arguments without running a capture. Each
// row of kUsageCases changes a fresh set of default settings, UsageOf renders the usage for them
// into a string, and the parameterised test looks for the row's lines in it. The last test passes
// short argument lists to answer_arguments and compares its status and what it wrote to standard
// output.
std::string UsageOf(const RunSettings& s)
{
  char* text = nullptr;
  size_t size = 0;
  std::FILE* to = open_memstream(&text, &size);
  print_usage(to, s);
  // The stream's buffer and size are sure to be current only after a flush or close, so the close
  // comes before the string is built. The buffer belongs to the caller and is freed once copied.
  std::fclose(to);
  std::string usage(text, size);
  std::free(text);
  return usage;
}

struct UsageCase {
  const char* name;
  void (*change)(RunSettings&);
  std::vector<std::string> lines;  // each must appear whole in the text
};

// The sizes follow from three bytes a pixel plus a short header: 320 x 240 x 3 = 230400, about 230
// kB, and 640 x 480 x 3 = 921600, about 922 kB. Numbering starts at 0, so 100 frames end at
// 00000099.
const UsageCase kUsageCases[] = {
    {"defaults",
     [](RunSettings&) {},
     {"  device       /dev/video0", "  format       320x240 YUYV",
      "  capture      100 frames, memory-mapped streaming (4 buffers)",
      "  frame files  00000000.ppm to 00000099.ppm in the current folder, about 230 kB each"}},
    {"read_one_frame_elsewhere",
     [](RunSettings& s) {
       std::snprintf(s.szDevice, sizeof s.szDevice, "/dev/video7");
       std::snprintf(s.szFourCC, sizeof s.szFourCC, "UYVY");
       s.width = 640;
       s.height = 480;
       s.bUseOptimizedCaptureLoop = 0;
       s.maxcount = 1;
     },
     {"  device       /dev/video7", "  format       640x480 UYVY", "  capture      1 frame, read()",
      "  frame files  00000000.ppm in the current folder, about 922 kB each"}},
    {"user_pointers_without_format_choice",
     [](RunSettings& s) {
       s.memorytype = 2;
       s.nbframes = 6;
       s.maxcount = 12;
       // Without a format choice the settings do not tell the image size, so the expected frame
       // files line ends without one.
       s.bEnableVideoDataFormatChoice = 0;
     },
     {"  format       the device's current one", "  capture      12 frames, user-pointer streaming (6 buffers)",
      "  frame files  00000000.ppm to 00000011.ppm in the current folder"}},
    {"another_memory_kind_captures_nothing",
     [](RunSettings& s) { s.memorytype = 3; },
     {"  capture      none: 4 buffers of streaming memory kind 3 are requested", "  frame files  none"}},
    {"no_frames",
     [](RunSettings& s) { s.maxcount = 0; },
     {"  capture      0 frames, memory-mapped streaming (4 buffers)", "  frame files  none"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UsageCase; failures then show the row's name instead of raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os)
{
  *os << c.name;
}

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, NamesWhatThisBuildDoesAndHowToChangeIt)
{
  RunSettings s = DefaultRunSettings();
  GetParam().change(s);
  const std::string usage = UsageOf(s);
  // The newline on both sides makes a partial line fail, for example one with a size appended.
  for (const std::string& line : GetParam().lines)
    EXPECT_NE(usage.find("\n" + line + "\n"), std::string::npos) << line << "\n" << usage;
  // Searching backwards from position 0 can match only at the very start of the text.
  EXPECT_EQ(usage.rfind("usage: vidprobe ", 0), 0U) << usage;
  EXPECT_NE(usage.find(" -DVIDPROBE_szDevice=/dev/video2\n"), std::string::npos) << usage;
  EXPECT_NE(usage.find("man vidprobe\n"), std::string::npos) << usage;
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Arguments, Usage, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Arguments, VersionAloneIsPrintedAndEveryOtherArgumentRefused)
{
  const RunSettings s = DefaultRunSettings();
  struct Case {
    // The list has no closing null pointer; its size is passed as the argument count. Each row
    // needs a second entry, which labels failures.
    std::vector<const char*> argv;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"vidprobe", "--version"}, 0, "vidprobe " VIDPROBE_TEST_VERSION "\n"},
      {{"vidprobe", "--help"}, 2, ""},
      {{"vidprobe", "--version", "x"}, 2, ""},
      {{"vidprobe", "/dev/video1"}, 2, ""},
  };
  for (const Case& c : cases) {
    testsupport::StdoutCapture capture;
    const int status = answer_arguments(s, static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(status, c.status) << c.argv[1];
    EXPECT_EQ(capture.finish(), c.out) << c.argv[1];
  }
}

}  // namespace
