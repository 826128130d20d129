// Helpers for the capture tests: a scratch working folder and frame file reading.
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

#include "support/ScratchDir.h"

namespace capturetest {

using testsupport::ScratchDir;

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
