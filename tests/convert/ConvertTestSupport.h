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
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "convert/Converters.h"
#include "convert/PixelFormats.h"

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
  std::function<size_t(size_t w, size_t h)> need;  // frame bytes the format reads
};

// Every converter the format table names, once each, in the table's order.
// A converter reads the packed frame of the layout of its first row, except
// the pair and group walks, which read whole pairs and groups only.
inline const std::vector<ConverterPaths>& AllConverters()
{
  static const std::vector<ConverterPaths> all = [] {
    struct Row {
      ConverterPaths paths;
      RowShape layout;
    };
    // clang-format off
#define VIDPROBE_CONVERTED_FORMAT(code, name, family, shows, route, converter, layout, bits, kernels, buffers) \
    Row{{#converter, converter, converter##_C, converter##_SSE2, converter##_SSSE3, converter##_AVX2, converter##_bounded, {}}, layout},
#define VIDPROBE_OTHER_FORMAT(code, name, family, shows, route)
    const Row rows[] = {
#include "convert/PixelFormats.def"
    };
#undef VIDPROBE_CONVERTED_FORMAT
#undef VIDPROBE_OTHER_FORMAT
    // clang-format on
    std::vector<ConverterPaths> list;
    for (const Row& r : rows) {
      const std::string name = r.paths.name;
      if (std::any_of(list.begin(), list.end(), [&](const ConverterPaths& p) { return name == p.name; })) continue;
      ConverterPaths p = r.paths;
      const RowShape layout = r.layout;
      if (name == "yuyv_2_rgb24" || name == "uyvy_2_rgb24") {
        p.need = [](size_t w, size_t h) { return 4 * h * (w / 2); };
      } else if (name == "yuv411_2_rgb24") {
        p.need = [](size_t w, size_t h) { return 6 * (w * h / 4); };
      } else {
        p.need = [layout](size_t w, size_t h) {
          return PackedFrameBytes(layout, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
        };
      }
      list.push_back(p);
    }
    return list;
  }();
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
