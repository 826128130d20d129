// What the vivid guest brought back: one folder per run with the program's
// standard output, exit status and frame files, and the helpers the checks
// share to read them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vivid {

struct GuestRun {
  std::string name;
  std::filesystem::path dir;
  std::string status;                // the exit status as the guest wrote it, "" when missing
  std::string out;                   // standard output, byte for byte
  std::vector<std::string> lines;    // `out` split at line feeds, up to the capture summary
  std::vector<std::string> summary;  // the capture summary's lines
};

// What the summary line with that title ("Frame rate", ...) says after its
// " : ", "" when the run printed no such line.
std::string SummaryLine(const GuestRun& run, std::string_view title);

// Base of every check: skips the test with the reason when the guest could not
// be started on this machine, fails it when the guest did not finish.
class GuestTest : public ::testing::Test {
 public:
  // The run of that name; fails the test (and returns an empty run) when the
  // guest did not make it.
  static const GuestRun& Run(const std::string& name);

 protected:
  void SetUp() override;
};

// Index of the first line equal to `line` at or after `from`, or npos.
std::size_t FindLine(const GuestRun& run, std::string_view line, std::size_t from = 0);

// Passes when `block` appears in the run's output as consecutive whole lines;
// "%d" in a block line stands for any signed decimal.
::testing::AssertionResult HasBlock(const GuestRun& run, const std::vector<std::string>& block);

// The warning, error and notice lines of the run, in order.
std::vector<std::string> DiagnosticLines(const GuestRun& run);

// Passes when the run's last line of output is `line`; fails, saying so, when
// the run printed nothing.
::testing::AssertionResult EndsWithLine(const GuestRun& run, std::string_view line);

// The fields of the "Video data format used" report line; `planes` holds the
// bytes per line and size of each plane of a multi-planar format.
struct PlaneUsed {
  unsigned bytesperline = 0;
  unsigned sizeimage = 0;
  bool operator==(const PlaneUsed&) const = default;
};
struct FormatUsed {
  unsigned type = 0;
  unsigned width = 0;
  unsigned height = 0;
  std::string fourcc;
  unsigned bytesperline = 0;
  unsigned sizeimage = 0;
  std::vector<PlaneUsed> planes;
};
std::optional<FormatUsed> ParseFormatUsed(const GuestRun& run);

// A binary PPM file as read back.
struct Ppm {
  std::string error;  // why the file is not a well-formed P6 image, "" when it is
  std::string header;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};
Ppm ReadPpm(const std::filesystem::path& path);

// The frame files (*.ppm) in the run's folder, sorted by name.
std::vector<std::filesystem::path> FrameFiles(const GuestRun& run);

}  // namespace vivid
