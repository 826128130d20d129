// Golden transcripts: the whole console output of a run up to the capture,
// and the requests and pauses merged into it, for each virtual camera profile,
// followed by the capture's summary.
// Any change to a text or to the order of requests shows here at once.
//
// Set VIDPROBE_REGENERATE_GOLDEN=1 to rewrite the fixtures instead of
// comparing (tests/golden/regenerate.sh does that); review every changed line
// before committing it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "base/RunSettings.h"
#include "run/RunSequence.h"
#include "stages/DeviceState.h"
#include "support/ScratchDir.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace {

struct GoldenCase {
  const char* name;
  vcam::Profile profile;
  bool output_steps;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os)
{
  *os << c.name;
}

bool Regenerating()
{
  const char* flag = std::getenv("VIDPROBE_REGENERATE_GOLDEN");
  return flag != nullptr && std::string(flag) == "1";
}

std::string FixturePath(const std::string& file)
{
  return std::string(VIDPROBE_GOLDEN_FIXTURES) + "/" + file;
}

std::string ReadFile(const std::string& path, bool* found)
{
  std::ifstream in(path, std::ios::binary);
  *found = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void CompareOrRegenerate(const std::string& file, const std::string& actual)
{
  const std::string path = FixturePath(file);
  if (Regenerating()) {
    WriteFile(path, actual);
    return;
  }
  bool found = false;
  const std::string expected = ReadFile(path, &found);
  ASSERT_TRUE(found) << path << " is missing: run tests/golden/regenerate.sh and review it";
  EXPECT_EQ(actual, expected) << "differs from " << path;
}

// Where the capture begins: its buffer request (streaming) or its first read;
// on a node that captures nothing, the final close.
bool IsCaptureStart(const std::string& entry)
{
  return entry.rfind("ioctl VIDIOC_REQBUFS", 0) == 0 || entry.rfind("read ", 0) == 0 || entry.rfind("close ", 0) == 0;
}

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, RunUpToTheCaptureMatchesItsFixture)
{
  const GoldenCase& c = GetParam();
  ResetDeviceState();
  vcam::reset(c.profile);
  RunSettings s = DefaultRunSettings();
  // Nothing before the capture depends on the frame count; none is written.
  s.maxcount = 0;
  if (c.output_steps) {
    s.bEnableShowCurrentVideoOutput = 1;
    s.bEnumVideoOutputs = 1;
    s.bEnumAllSupportedVideoOutputsStandards = 1;
    s.bEnableVideoOutputChoice = 1;
  }

  std::string printed;
  {
    // A scratch working folder: a capture cannot leave frame files in the tree.
    testsupport::ScratchDir scratch("vidprobe-golden");
    testsupport::StdoutCapture capture;
    RunVidprobe(s);
    printed = capture.finish();
  }

  // The capture begins at its first request; both views stop there.
  const auto& trace = vcam::trace();
  size_t first_capture_entry = 0;
  while (first_capture_entry < trace.size() && !IsCaptureStart(trace[first_capture_entry].text)) {
    ++first_capture_entry;
  }
  ASSERT_LT(first_capture_entry, trace.size()) << "the run never reached the capture";
  const vcam::TraceEntry& capture_start = trace[first_capture_entry];
  ASSERT_GE(capture_start.stdout_offset, 0) << "the capture's first request carries no output offset";
  ASSERT_LE(static_cast<size_t>(capture_start.stdout_offset), printed.size());
  std::string console = printed.substr(0, static_cast<size_t>(capture_start.stdout_offset));

  // The console text with each request and pause placed where it happened.
  std::string transcript = vcam::transcript(printed);
  const std::string capture_line = "> " + capture_start.text + "\n";
  const size_t cut = transcript.find("\n" + capture_line);
  ASSERT_NE(cut, std::string::npos) << "the capture's first request is missing from the transcript";
  transcript.resize(cut + 1);

  // The capture's summary closes the run: both views end with it.
  const size_t summary = printed.find("Capture summary : ");
  if (summary != std::string::npos) {
    console += printed.substr(summary);
    transcript += printed.substr(summary);
  }

  CompareOrRegenerate(std::string(c.name) + ".console", console);
  CompareOrRegenerate(std::string(c.name) + ".transcript", transcript);
}

INSTANTIATE_TEST_SUITE_P(Profiles, Golden,
                         testing::Values(GoldenCase{"webcam", vcam::Profile::webcam, false},
                                         GoldenCase{"tv", vcam::Profile::tv, false},
                                         GoldenCase{"output", vcam::Profile::output, true}),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
