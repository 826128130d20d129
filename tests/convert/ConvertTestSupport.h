// Helpers for the conversion tests: buffers that end against a protected page
// (so any read or write past the end faults), the paths of every converter,
// and the frame sizes each format reads.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/Converters.h"

namespace converttest {

// `size` usable bytes placed so that the byte after the last one is the first
// byte of a PROT_NONE page.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size) : size_(size)
  {
    const size_t page = static_cast<size_t>(getpagesize());
    mapped_ = (size + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + mapped_ - page, page, PROT_NONE);
    data_ = base_ + mapped_ - page - size;
  }
  ~GuardedBuffer() { munmap(base_, mapped_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  void Fill(const std::vector<uint8_t>& bytes)
  {
    const size_t n = std::min(bytes.size(), size_);
    if (n) std::memcpy(data_, bytes.data(), n);
  }
  std::vector<uint8_t> Contents() const { return std::vector<uint8_t>(data_, data_ + size_); }

 private:
  size_t size_;
  size_t mapped_;
  uint8_t* base_;
  uint8_t* data_;
};

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

using Plain = void (*)(int, int, const uint8_t*, uint8_t*);
using Bounded = void (*)(int, int, const uint8_t*, size_t, uint8_t*);

struct ConverterPaths {
  const char* name;
  Plain best, c, sse2, ssse3, avx2;
  Bounded bounded;
  size_t (*need)(size_t w, size_t h);  // frame bytes the format reads
};

inline size_t NeedBytesPerPixel1(size_t w, size_t h)
{
  return w * h;
}
inline size_t NeedBytesPerPixel2(size_t w, size_t h)
{
  return 2 * w * h;
}
inline size_t NeedBytesPerPixel3(size_t w, size_t h)
{
  return 3 * w * h;
}
inline size_t NeedBytesPerPixel4(size_t w, size_t h)
{
  return 4 * w * h;
}
inline size_t NeedPairs(size_t w, size_t h)
{
  return 4 * h * (w / 2);
}
inline size_t NeedY41p(size_t w, size_t h)
{
  return 6 * (w * h / 4);
}
inline size_t Need420(size_t w, size_t h)
{
  return w * h + 2 * (w * h / 4);
}
inline size_t Need410(size_t w, size_t h)
{
  return w * h + 2 * (w * h / 16);
}
inline size_t Need422(size_t w, size_t h)
{
  return w * h + 2 * (w * h / 2);
}

#define CONVERTTEST_PATHS(name, need)                                                   \
  ConverterPaths                                                                        \
  {                                                                                     \
#name, name, name##_C, name##_SSE2, name##_SSSE3, name##_AVX2, name##_bounded, need \
  }

inline const std::vector<ConverterPaths>& AllConverters()
{
  static const std::vector<ConverterPaths> all = {
      CONVERTTEST_PATHS(rgb555_2_rgb24, NeedBytesPerPixel2),
      CONVERTTEST_PATHS(rgb565_2_rgb24, NeedBytesPerPixel2),
      CONVERTTEST_PATHS(rgb32_2_rgb24, NeedBytesPerPixel4),
      CONVERTTEST_PATHS(bgr32_2_rgb24, NeedBytesPerPixel4),
      CONVERTTEST_PATHS(rgb24_2_rgb24, NeedBytesPerPixel3),
      CONVERTTEST_PATHS(bgr24_2_rgb24, NeedBytesPerPixel3),
      CONVERTTEST_PATHS(grey8_2_rgb24, NeedBytesPerPixel1),
      CONVERTTEST_PATHS(grey16_2_rgb24, NeedBytesPerPixel2),
      CONVERTTEST_PATHS(yuyv_2_rgb24, NeedPairs),
      CONVERTTEST_PATHS(uyvy_2_rgb24, NeedPairs),
      CONVERTTEST_PATHS(yuv411_2_rgb24, NeedY41p),
      CONVERTTEST_PATHS(yuv420p_2_rgb24, Need420),
      CONVERTTEST_PATHS(yvu420p_2_rgb24, Need420),
      CONVERTTEST_PATHS(yuv411p_2_rgb24, Need420),
      CONVERTTEST_PATHS(yuv410p_2_rgb24, Need410),
      CONVERTTEST_PATHS(yvu410p_2_rgb24, Need410),
      CONVERTTEST_PATHS(yuv422p_2_rgb24, Need422),
  };
  return all;
}

inline const ConverterPaths& Converter(const std::string& name)
{
  for (const auto& c : AllConverters())
    if (name == c.name) return c;
  std::abort();
}

// The optimised paths this CPU can run, by name.
struct NamedPath {
  const char* name;
  Plain fn;
};
inline std::vector<NamedPath> RunnablePaths(const ConverterPaths& c)
{
  // On aarch64 the first vector level's form runs NEON.
  std::vector<NamedPath> paths = {{"C", c.c}, {VIDPROBE_ARM64 ? "NEON" : "SSE2", c.sse2}, {"best", c.best}};
  if (CpuSimdLevel() >= kSimdSsse3) paths.push_back({"SSSE3", c.ssse3});
  if (CpuSimdLevel() >= kSimdAvx2) paths.push_back({"AVX2", c.avx2});
  return paths;
}

// Every level this CPU runs, lowest first.
inline std::vector<SimdLevel> RunnableLevels()
{
  std::vector<SimdLevel> levels;
  for (int l = kSimdScalar; l <= CpuSimdLevel(); ++l) levels.push_back(static_cast<SimdLevel>(l));
  return levels;
}

inline const char* LevelName(SimdLevel level)
{
  switch (level) {
    case kSimdScalar:
      return "scalar";
    case kSimdSse2:  // and kSimdNeon
      return VIDPROBE_ARM64 ? "NEON" : "SSE2";
    case kSimdSsse3:
      return "SSSE3";
    case kSimdAvx2:
      return "AVX2";
  }
  return "?";
}

// Caps the level in use for the life of the object.
class PinnedLevel {
 public:
  explicit PinnedLevel(SimdLevel level) { CapSimdLevel(level); }
  ~PinnedLevel() { CapSimdLevel(kSimdTop); }
  PinnedLevel(const PinnedLevel&) = delete;
  PinnedLevel& operator=(const PinnedLevel&) = delete;
};

// Runs `fn` on a guarded copy of `frame` into a guarded image pre-filled with
// `fill`, and returns the image.
inline std::vector<uint8_t> RunGuarded(Plain fn, int w, int h, const std::vector<uint8_t>& frame, uint8_t fill = 0xA5)
{
  GuardedBuffer src(frame.size());
  src.Fill(frame);
  GuardedBuffer dst(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  std::memset(dst.data(), fill, dst.size());
  fn(w, h, src.data(), dst.data());
  return dst.Contents();
}

}  // namespace converttest
