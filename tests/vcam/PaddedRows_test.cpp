// The unmodified program under the preloaded camera, with frames whose rows
// are padded (the format choice keeps the larger bytes per line of the
// current format, as vivid does): every capture method writes frames that
// show the pattern.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "vcam/vcam.h"

#ifndef VCAM_PRELOAD_RUNNER
#define VCAM_PRELOAD_RUNNER ""
#endif

namespace {

// The program's decode of YUV differs from the camera's encoder (full
// against limited range) by at most this much per sample; a frame read
// with the wrong stride differs by far more.
constexpr int kYuvTolerance = 40;
constexpr uint32_t kW = 320, kH = 240;  // the program's default size

struct ProgramRun {
  const char* name;
  const char* program;
  const char* profile;
};

void PrintTo(const ProgramRun& run, std::ostream* os)
{
  *os << run.name;
}

class PaddedRows : public ::testing::TestWithParam<ProgramRun> {};

std::vector<uint8_t> ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_P(PaddedRows, FramesShowThePatternInEveryMethod)
{
  const ProgramRun& run = GetParam();
  const testsupport::ScratchDir scratch("vcam-padded");
  const std::string dir = scratch.path().string();
  const std::string trace = std::string(dir) + "/trace.txt";
  const std::string command = "cd " + dir + " && VCAM_FAST=1 VCAM_BLOCK_MS=2000 VCAM_PROFILE=" + run.profile +
                              " VCAM_TRACE=" + trace + " LD_PRELOAD=" VCAM_PRELOAD_LIBRARY " " VCAM_PRELOAD_RUNNER +
                              run.program + " > stdout.txt 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

  // The frames came with padded rows.
  const std::vector<uint8_t> text = ReadFile(trace);
  const std::string requests(text.begin(), text.end());
  EXPECT_NE(requests.find("width=320 height=240 fourcc=YUYV field="), std::string::npos);
  EXPECT_EQ(requests.find("bytesperline=640 "), std::string::npos) << "rows not padded";

  const std::string header = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + " 255\n";
  for (uint32_t k : {0u, 1u, 2u, 57u, 99u}) {
    char name[32];
    std::snprintf(name, sizeof name, "/%08u.ppm", k);
    const std::vector<uint8_t> file = ReadFile(dir + std::string(name));
    ASSERT_EQ(file.size(), header.size() + size_t{kW} * kH * 3) << name;
    ASSERT_EQ(std::string(file.begin(), file.begin() + static_cast<long>(header.size())), header) << name;
    const std::vector<uint8_t> want = vcam::pattern_rgb(k, kW, kH);
    int worst = 0;
    size_t worst_at = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      const int diff = std::abs(int{file[header.size() + i]} - int{want[i]});
      if (diff > worst) worst = diff, worst_at = i;
    }
    EXPECT_LE(worst, kYuvTolerance) << run.name << name << " differs from the pattern at pixel " << worst_at / 3;
  }
}

// webcam: the current 640x480 format's 1280 bytes per line kept at 320x240;
// tv: the current 720x480 UYVY format's 1440.
INSTANTIATE_TEST_SUITE_P(Program, PaddedRows,
                         ::testing::Values(ProgramRun{"mmap_webcam", VCAM_PROGRAM_MMAP, "webcam"},
                                           ProgramRun{"mmap_tv", VCAM_PROGRAM_MMAP, "tv"},
                                           ProgramRun{"userptr_webcam", VCAM_PROGRAM_USERPTR, "webcam"},
                                           ProgramRun{"read_tv", VCAM_PROGRAM_READ, "tv"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
