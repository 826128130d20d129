// Helpers for the capture tests: a scratch working folder and file reading.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace capturetest {

// Makes a fresh temporary folder the working directory for the lifetime of the
// object, so that frame files never land in the source tree.
class ScratchDir {
 public:
  ScratchDir()
  {
    char templ[] = "/tmp/vidprobe-capture-XXXXXX";
    const char* made = mkdtemp(templ);
    if (made == nullptr) std::abort();
    path_ = made;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDir()
  {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The names of the files in the folder, sorted.
  std::vector<std::string> files() const
  {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string PpmHeader(uint32_t width, uint32_t height)
{
  return "P6\n" + std::to_string(width) + " " + std::to_string(height) + " 255\n";
}

// The raster of a frame file, after checking that the file is the header for
// width x height followed by exactly width x height x 3 bytes.
inline std::vector<uint8_t> ReadPpmRaster(const std::filesystem::path& path, uint32_t width, uint32_t height)
{
  const std::vector<uint8_t> bytes = ReadFile(path);
  const std::string header = PpmHeader(width, height);
  const size_t raster = size_t{width} * height * 3;
  EXPECT_EQ(bytes.size(), header.size() + raster) << path;
  if (bytes.size() != header.size() + raster) return {};
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header) << path;
  return {bytes.begin() + static_cast<long>(header.size()), bytes.end()};
}

// Frame file names 00000000.ppm up to (not including) `count`.
inline std::vector<std::string> FrameNames(uint32_t count)
{
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%.8u.ppm", i);
    names.emplace_back(name);
  }
  return names;
}

}  // namespace capturetest
