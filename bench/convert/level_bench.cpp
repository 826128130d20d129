// Our converters at each x86 level (SSE2, SSSE3, AVX2) beside the libraries
// limited to the same instruction sets: libyuv through MaskCpuFlags, libswscale
// through av_force_cpu_flags; libv4lconvert has no level to choose and is timed
// once ("any"). Hot cache: one frame and one image, reused. Cold cache: enough
// frames and images, taken in turn, that each is out of the last-level cache
// when its turn comes. Content: camera-like bars and ramps with a little
// sensor noise ("bars") or uniform noise ("noise").
//
// Names: lvl/<level>/<format>/<who>/<content>/<cache>/w:<w>/h:<h>; the bound
// is lvl/<level>/bound/{memcpy,vector}/any/<cache>, a copy of the image's bytes
// (three a pixel). bench/convert/table.py --levels turns a run into the table.
#include <benchmark/benchmark.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "convert/Converters.h"

#if VIDPROBE_X86
#include <immintrin.h>
#endif

#ifdef VIDPROBE_BENCH_LINK_LIBYUV
#include <libyuv.h>
#include <libyuv/row.h>
#endif
#ifdef VIDPROBE_BENCH_LINK_SWSCALE
extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif
#ifdef VIDPROBE_BENCH_LINK_V4LCONVERT
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#endif

namespace {

#if VIDPROBE_X86

enum Fmt {
  kYuyv,
  kUyvy,
  kYu12,
  k422p,
  kRgb565,
  kBgr24,
  kRgb32,
  kBgr32,
  kBa81,
  kNv12,
  kNv16,
  kYvyu,
  kVyuy,
  kBx24,  // X, R, G, B
  kRx24,  // X, B, G, R
  kRggb,
  kGrbg,
  kBg10,  // BGGR, 10 bits in 16
  kByr2,  // BGGR, 16 bits
  kPbaa,  // BGGR, CSI-2 packed 10 bits
  kY10,
  kY16,
  kFmtCount
};

using Plain = void (*)(int, int, const uint8_t*, uint8_t*);

// `label` becomes the format part of the benchmark names, `code` is what libv4lconvert is told,
// and `ours` is the converter RunOurs times.
struct FmtInfo {
  const char* label;
  uint32_t code;
  Plain ours;
};

// Ours: the converter the format table names for the code.
const FmtInfo kFmts[] = {
    {"YUYV", V4L2_PIX_FMT_YUYV, yuyv_2_rgb24},       {"UYVY", V4L2_PIX_FMT_UYVY, uyvy_2_rgb24},
    {"YU12", V4L2_PIX_FMT_YUV420, yuv420p_2_rgb24},  {"422P", V4L2_PIX_FMT_YUV422P, yuv422p_2_rgb24},
    {"RGBP", V4L2_PIX_FMT_RGB565, rgb565_2_rgb24},   {"BGR3", V4L2_PIX_FMT_BGR24, bgr24_2_rgb24},
    {"RGB4", V4L2_PIX_FMT_RGB32, rgb32_2_rgb24},     {"BGR4", V4L2_PIX_FMT_BGR32, bgr32_2_rgb24},
    {"BA81", V4L2_PIX_FMT_SBGGR8, sbggr8_2_rgb24},   {"NV12", V4L2_PIX_FMT_NV12, nv12_2_rgb24},
    {"NV16", V4L2_PIX_FMT_NV16, nv16_2_rgb24},       {"YVYU", V4L2_PIX_FMT_YVYU, yvyu_2_rgb24},
    {"VYUY", V4L2_PIX_FMT_VYUY, vyuy_2_rgb24},       {"BX24", V4L2_PIX_FMT_XRGB32, xrgb32_2_rgb24},
    {"RX24", V4L2_PIX_FMT_BGRX32, xbgr32_2_rgb24},   {"RGGB", V4L2_PIX_FMT_SRGGB8, srggb8_2_rgb24},
    {"GRBG", V4L2_PIX_FMT_SGRBG8, sgbrg8_2_rgb24},   {"BG10", V4L2_PIX_FMT_SBGGR10, sbggr10_2_rgb24},
    {"BYR2", V4L2_PIX_FMT_SBGGR16, sbggr16_2_rgb24}, {"pBAA", V4L2_PIX_FMT_SBGGR10P, sbggr10p_2_rgb24},
    {"Y10", V4L2_PIX_FMT_Y10, y10_2_rgb24},          {"Y16", V4L2_PIX_FMT_Y16, grey16_2_rgb24},
};

bool Grey(Fmt f)
{
  return f == kY10 || f == kY16;
}

size_t FrameBytes(Fmt f, int w, int h)
{
  const size_t px = static_cast<size_t>(w) * static_cast<size_t>(h);
  switch (f) {
    case kYu12:
    case kNv12:
      return px * 3 / 2;
    case kBgr24:
      return px * 3;
    case kRgb32:
    case kBgr32:
    case kBx24:
    case kRx24:
      return px * 4;
    case kBa81:
    case kRggb:
    case kGrbg:
      return px;
    case kPbaa:
      return px / 4 * 5;
    default:
      return px * 2;
  }
}

// Ints, not bytes, so that noise and the YUV sums can leave 0..255 before they are clamped.
struct Rgb {
  int r, g, b;
};

// Camera-like scene: 75% colour bars over the top two thirds, a grey ramp
// below, and +-2 of noise as a sensor adds.
class Scene {
 public:
  // The noise state starts anew with each Scene and moves on three steps per pixel asked for. The
  // same picture comes out only if the pixels are asked for in the same order.
  Scene(int w, int h) : w_(w), h_(h) {}
  Rgb At(int x, int y)
  {
    static const Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    Rgb c;
    if (y < h_ * 2 / 3) {
      // Eight bars of equal width: at 640 pixels each is 80 wide, so x = 85 falls in bar 1.
      c = kBars[std::min(7, x * 8 / w_)];
    } else {
      // The ramp runs from 0 at the left edge to 255 at x = w - 1; max() avoids a division by zero
      // for a width of 1.
      const int v = x * 255 / std::max(1, w_ - 1);
      c = {v, v, v};
    }
    // Braces evaluate from left to right, so red, green and blue take their noise in a fixed
    // order.
    return {Clamp(c.r + Jitter()), Clamp(c.g + Jitter()), Clamp(c.b + Jitter())};
  }
  // BT.601 limited range, enough for a plausible picture.
  void Yuv(int x, int y, int& yy, int& u, int& v)
  {
    // Asked for once, so that all three values come from the same noisy pixel; a second call would
    // return different noise.
    const Rgb c = At(x, y);
    // Without noise, the light grey bar (191, 191, 191) gives (42020 + 128) >> 8 = 164, plus 16 is
    // Y = 180. Its U and V weights add up to zero, which leaves both at 128.
    yy = Clamp(((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16);
    u = Clamp(((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128);
    v = Clamp(((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128);
  }

 private:
  static int Clamp(int v) { return std::max(0, std::min(255, v)); }
  // A linear congruential generator that wraps at 32 bits. The upper half is used because the low
  // bits of such a generator repeat quickly. From seed 7 the first upper half is 52332; modulo 5
  // that is 2, so the first offset is 0.
  int Jitter()
  {
    seed_ = seed_ * 1103515245U + 12345U;
    return static_cast<int>((seed_ >> 16) % 5) - 2;
  }
  int w_, h_;
  uint32_t seed_ = 7;
};

void FillScene(Fmt f, int w, int h, uint8_t* out)
{
  Scene s(w, h);
  const size_t px = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
      int yy, u, v;
      switch (f) {
        case kYuyv:
        case kUyvy:
        case kYvyu:
        case kVyuy: {
          s.Yuv(x, y, yy, u, v);
          uint8_t* p = out + 2 * i;
          const bool yFirst = f == kYuyv || f == kYvyu;
          const bool vFirst = f == kYvyu || f == kVyuy;
          p[yFirst ? 0 : 1] = static_cast<uint8_t>(yy);
          p[yFirst ? 1 : 0] = static_cast<uint8_t>((x % 2 == 0) != vFirst ? u : v);
          break;
        }
        case kYu12:
        case k422p: {
          s.Yuv(x, y, yy, u, v);
          out[i] = static_cast<uint8_t>(yy);
          if (x % 2 == 0 && (f == k422p || y % 2 == 0)) {
            const size_t cw = static_cast<size_t>(w) / 2;
            const size_t cy = static_cast<size_t>(f == k422p ? y : y / 2);
            const size_t ch = f == k422p ? static_cast<size_t>(h) : static_cast<size_t>(h) / 2;
            const size_t ci = cy * cw + static_cast<size_t>(x / 2);
            out[px + ci] = static_cast<uint8_t>(u);
            out[px + cw * ch + ci] = static_cast<uint8_t>(v);
          }
          break;
        }
        case kRgb565: {
          const Rgb c = s.At(x, y);
          const unsigned word = (static_cast<unsigned>(c.r) >> 3 << 11) | (static_cast<unsigned>(c.g) >> 2 << 5) |
                                (static_cast<unsigned>(c.b) >> 3);
          out[2 * i] = static_cast<uint8_t>(word);
          out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
          break;
        }
        case kBgr24: {
          const Rgb c = s.At(x, y);
          out[3 * i] = static_cast<uint8_t>(c.b);
          out[3 * i + 1] = static_cast<uint8_t>(c.g);
          out[3 * i + 2] = static_cast<uint8_t>(c.r);
          break;
        }
        case kRgb32:
        case kBgr32: {
          const Rgb c = s.At(x, y);
          const uint8_t px4[2][4] = {
              {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b), 255},
              {static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r), 255}};
          std::memcpy(out + 4 * i, px4[f == kBgr32 ? 1 : 0], 4);
          break;
        }
        case kBx24:
        case kRx24: {
          const Rgb c = s.At(x, y);
          const bool rgb = f == kBx24;
          const uint8_t px4[4] = {255, static_cast<uint8_t>(rgb ? c.r : c.b), static_cast<uint8_t>(c.g),
                                  static_cast<uint8_t>(rgb ? c.b : c.r)};
          std::memcpy(out + 4 * i, px4, 4);
          break;
        }
        case kNv12:
        case kNv16: {  // the luma plane, then one row of U, V pairs a chroma row
          s.Yuv(x, y, yy, u, v);
          out[i] = static_cast<uint8_t>(yy);
          if (x % 2 == 0 && (f == kNv16 || y % 2 == 0)) {
            const size_t cy = static_cast<size_t>(f == kNv16 ? y : y / 2);
            uint8_t* pair = out + px + cy * static_cast<size_t>(w) + static_cast<size_t>(x);
            pair[0] = static_cast<uint8_t>(u);
            pair[1] = static_cast<uint8_t>(v);
          }
          break;
        }
        case kBa81:  // B G / G R
        case kBg10:
        case kByr2:
        case kPbaa:
        case kRggb:    // R G / G B
        case kGrbg: {  // G R / B G
          const Rgb c = s.At(x, y);
          const bool red = f == kRggb || f == kGrbg;  // red on the even row
          const bool greenFirst = f == kGrbg;
          const int even = red ? c.r : c.b, odd = red ? c.b : c.r;
          const int site =
              y % 2 == 0 ? ((x % 2 == 0) != greenFirst ? even : c.g) : ((x % 2 == 0) != greenFirst ? c.g : odd);
          const uint8_t v = static_cast<uint8_t>(site);
          if (f == kBg10 || f == kByr2) {
            const unsigned word = f == kBg10 ? (unsigned{v} << 2 | 2u) : (unsigned{v} << 8 | v);
            out[2 * i] = static_cast<uint8_t>(word);
            out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
          } else if (f == kPbaa) {  // four high bytes, then a byte of their low bits
            uint8_t* g =
                out + static_cast<size_t>(y) * (static_cast<size_t>(w) / 4 * 5) + static_cast<size_t>(x) / 4 * 5;
            g[x % 4] = v;
            g[4] = 0xAA;
          } else {
            out[i] = v;
          }
          break;
        }
        case kY10:
        case kY16: {
          s.Yuv(x, y, yy, u, v);
          const unsigned word = f == kY10 ? static_cast<unsigned>(yy) << 2 : static_cast<unsigned>(yy) * 257u;
          out[2 * i] = static_cast<uint8_t>(word);
          out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
          break;
        }
        case kFmtCount:
          break;
      }
    }
  }
}

// Whether an image shows the scene's bars in R, G, B order: the middle of
// each bar, channel by channel, bright where the bar has the colour (191) and
// dark where it has none. Full-range and limited-range YUV rules both pass;
// channels exchanged, a grey picture or a garbled one do not.
bool ShowsTheScene(const uint8_t* img, int w, int h)
{
  static const int kOn[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
  for (int bar = 0; bar < 8; ++bar) {
    uint64_t sum[3] = {0, 0, 0};
    uint64_t n = 0;
    for (int y = h / 6; y < h / 2; ++y) {
      for (int x = bar * w / 8 + w / 32; x < (bar + 1) * w / 8 - w / 32; ++x, ++n) {
        const uint8_t* p = img + 3 * (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x));
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
      }
    }
    for (int c = 0; c < 3; ++c) {
      const uint64_t mean = n ? sum[c] / n : 0;
      if (kOn[bar][c] ? mean < 120 : mean > 60) return false;
    }
  }
  return true;
}

// aligned_alloc memory has to go back through free(); the default deleter would use delete.
struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

// A multiple of 64 with at least 64 bytes to spare.
size_t Round64(size_t n)
{
  // The spare space is 64 to 127 bytes: 64 becomes 128 and 100 becomes 192. A multiple of 64 is
  // also what aligned_alloc is given as a size for its 64-byte alignment.
  return (n + 127) / 64 * 64;
}

// In bytes. sysconf can return 0 or -1 where the size is unknown, and 32 MiB is assumed then.
size_t LastLevelCache()
{
  const long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
  return l3 > 0 ? static_cast<size_t>(l3) : size_t{32} << 20;
}

// One arena for every benchmark's frames and images, grown when a case needs
// more: its pages are touched once, not by every case's set-up.
uint8_t* Arena(size_t bytes)
{
  static std::unique_ptr<uint8_t, FreeDeleter> mem;
  static size_t size = 0;
  // Growing replaces the block and frees the old one, so pointers from an earlier call must not be
  // used after a larger request. Just one Frames can be in use at a time. A request that fits
  // returns the same block with its old contents.
  if (bytes > size) {
    size = Round64(bytes);
    mem.reset(static_cast<uint8_t*>(std::aligned_alloc(64, size)));
    // Touches each page now, so that the first page faults do not fall into a timed loop.
    std::memset(mem.get(), 0, size);
  }
  return mem.get();
}

// The first frame of each case, made once: the scene takes a while at 4K.
const std::vector<uint8_t>& Master(Fmt f, int w, int h, bool noise, size_t bytes)
{
  static std::map<std::tuple<int, int, int, bool>, std::vector<uint8_t>> made;
  auto& v = made[{f, w, h, noise}];
  // A new map entry is empty and so gets filled here; later calls find it at the right size. The
  // reference returned stays valid as further cases are added, since std::map does not move its
  // elements.
  if (v.size() != bytes) {
    // `bytes` is the rounded-up step, larger than the frame, so the tail behind a scene stays
    // zero. The noise fills the tail too.
    v.assign(bytes, 0);
    if (noise) {
      std::mt19937 gen(5);
      for (auto& b : v) b = static_cast<uint8_t>(gen());
    } else {
      FillScene(f, w, h, v.data());
    }
  }
  return v;
}

// `copies` frames and images, each 64-byte aligned; hot: one of each, cold:
// at least three times the last-level cache in all, the first used being the
// first written (so the longest out of the cache).
class Frames {
 public:
  Frames(Fmt f, int w, int h, bool noise, bool cold) : w_(w), h_(h), scene_(!noise && !Grey(f))
  {
    srcStep_ = Round64(FrameBytes(f, w, h));
    dstStep_ = Round64(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    copies_ = cold ? std::max<size_t>(2, (3 * LastLevelCache()) / (srcStep_ + dstStep_) + 1) : 1;
    mem_ = Arena(copies_ * (srcStep_ + dstStep_));
    const auto& first = Master(f, w, h, noise, srcStep_);
    for (size_t c = 0; c < copies_; ++c) std::memcpy(mem_ + c * srcStep_, first.data(), srcStep_);
  }
  size_t copies() const { return copies_; }
  const uint8_t* Src(size_t i) const { return mem_ + i * srcStep_; }
  uint8_t* Dst(size_t i) const { return mem_ + copies_ * srcStep_ + i * dstStep_; }
  // Whether the first image shows the scene (frames of noise pass).
  bool FirstShowsTheScene() const { return !scene_ || ShowsTheScene(Dst(0), w_, h_); }

 private:
  uint8_t* mem_ = nullptr;
  size_t srcStep_ = 0, dstStep_ = 0, copies_ = 1;
  int w_, h_;
  bool scene_;
};

// What a benchmark converts and from which cache state; the size comes from the benchmark's own
// arguments.
struct Case {
  Fmt fmt;
  bool noise, cold;
};

void PerPixel(benchmark::State& state, size_t pixels)
{
  // Inverting the rate of 1e-9 pixels per second gives ns per pixel. At 1920x1080 the value is
  // 0.0020736, so an iteration of 1.0368 ms shows as 0.5.
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(pixels) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs `fn(src, dst)` over the frames in turn.
template <typename Fn>
void Loop(benchmark::State& state, const Frames& frames, Fn&& fn)
{
  size_t i = 0;
  const size_t n = frames.copies();
  for (auto _ : state) {
    static_cast<void>(_);
    fn(frames.Src(i), frames.Dst(i));
    benchmark::DoNotOptimize(frames.Dst(i));
    benchmark::ClobberMemory();
    if (++i == n) i = 0;
  }
  if (!frames.FirstShowsTheScene()) state.SkipWithError("the image does not show the scene in R, G, B");
  PerPixel(state, static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)));
}

// The name becomes the level part of the benchmark names. RegisterAll goes through this table once
// per format, content and cache state.
const struct {
  const char* name;
  SimdLevel level;
} kLevels[] = {{"SSE2", kSimdSse2}, {"SSSE3", kSimdSsse3}, {"AVX2", kSimdAvx2}};

void RunOurs(benchmark::State& state, Case c, SimdLevel level)
{
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const Frames frames(c.fmt, w, h, c.noise, c.cold);
  const Plain fn = kFmts[c.fmt].ours;
  // Set before the loop and lifted after it, so that the limit does not carry over to the next
  // benchmark in this process.
  CapSimdLevel(level);
  Loop(state, frames, [&](const uint8_t* src, uint8_t* dst) { fn(w, h, src, dst); });
  CapSimdLevel(kSimdTop);
}

// A plain vector copy loop at a level: 16-byte moves (SSE2) or 32-byte ones (AVX2).
void CopySse2(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    // The aligned load and the stores below fault on an address that is not a multiple of 16, so
    // src and dst must both be aligned.
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i + 32));
    const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i + 48));
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + i), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
  }
  // Copies the last 0 to 63 bytes. At the three sizes in Sized the image is a multiple of 64, as
  // in 921600 = 14400 * 64, so nothing is left.
  std::memcpy(dst + i, src + i, n - i);
}

// The attribute allows AVX2 instructions in this one function without building the file for AVX2.
// It may run just on a CPU that has them, which RegisterAll checks first, and both pointers must
// be 32-byte aligned.
__attribute__((target("avx2"))) void CopyAvx2(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(src + i + 32));
    _mm256_store_si256(reinterpret_cast<__m256i*>(dst + i), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
  }
  std::memcpy(dst + i, src + i, n - i);
}

// kMemcpy leaves the choice of instructions to the C library, so its benchmark is registered under
// "any" and not under a level.
enum class Copy { kMemcpy, kSse2, kAvx2 };

void RunBound(benchmark::State& state, Copy how, bool cold)
{
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  // BGR24 makes the source as large as the image, three bytes a pixel. A copy does not depend on
  // the content, hence "any" in that place of the name.
  const Frames frames(kBgr24, w, h, true, cold);
  Loop(state, frames, [&](const uint8_t* src, uint8_t* dst) {
    switch (how) {
      case Copy::kMemcpy:
        std::memcpy(dst, src, bytes);
        break;
      case Copy::kSse2:
        CopySse2(src, dst, bytes);
        break;
      case Copy::kAvx2:
        CopyAvx2(src, dst, bytes);
        break;
    }
  });
}

#ifdef VIDPROBE_BENCH_LINK_LIBYUV
int LibyuvMask(SimdLevel level)
{
  using namespace libyuv;
  int mask = kCpuHasX86 | kCpuHasSSE2;
  // Each level adds to the flags of the one below, as the levels compare in ascending order.
  if (level >= kSimdSsse3) mask |= kCpuHasSSSE3;
  if (level >= kSimdAvx2) mask |= kCpuHasSSE41 | kCpuHasSSE42 | kCpuHasAVX | kCpuHasAVX2 | kCpuHasFMA3 | kCpuHasF16C;
  return mask;  // never AVX-512, which the CPU may have
}

// libyuv names byte orders after little-endian words: its "RAW" is R, G, B in
// memory (our RGB24), "ARGB" B, G, R, A. It has no packed-YUV or RGB565 to
// R, G, B conversion: those go through ARGB, as a whole frame, in strips of
// 16 rows (the ARGB strip stays in the cache) or row by row through its row
// functions. RGB32 (R, G, B, X as our converter reads it) is ARGBToRGB24,
// which keeps a pixel's first three bytes.
enum class Route { kFrame, kStrip16, kRows };

// YVYU and VYUY go through libyuv's YUY2 and UYVY rows (it has no frame
// function that takes the constants) with the constants that exchange U and
// V, which also exchange red and blue: their "ARGB" is R, G, B, A in memory,
// whose first three bytes are taken as they are (ARGBToRGB24Row). BX24 (X, R, G, B, libyuv's "BGRA") and RX24 (X, B, G,
// R, its "RGBA") become ARGB first.
void LibyuvToArgb(Fmt f, const uint8_t* src, int srcStride, uint8_t* argb, int w, int h)
{
  if (f == kYuyv) libyuv::YUY2ToARGB(src, srcStride, argb, 4 * w, w, h);
  if (f == kUyvy) libyuv::UYVYToARGB(src, srcStride, argb, 4 * w, w, h);
  if (f == kRgb565) libyuv::RGB565ToARGB(src, srcStride, argb, 4 * w, w, h);
  if (f == kBx24) libyuv::BGRAToARGB(src, srcStride, argb, 4 * w, w, h);
  if (f == kRx24) libyuv::RGBAToARGB(src, srcStride, argb, 4 * w, w, h);
}

bool SwappedChroma(Fmt f)
{
  return f == kYvyu || f == kVyuy;
}

void RunLibyuv(benchmark::State& state, Case c, SimdLevel level, Route route)
{
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const size_t px = static_cast<size_t>(w) * static_cast<size_t>(h);
  const Frames frames(c.fmt, w, h, c.noise, c.cold);
  const int rows = route == Route::kFrame ? h : route == Route::kStrip16 ? 16 : 1;
  std::unique_ptr<uint8_t, FreeDeleter> argb(
      static_cast<uint8_t*>(std::aligned_alloc(64, Round64(static_cast<size_t>(w) * 4 * static_cast<size_t>(rows)))));
  std::memset(argb.get(), 0, static_cast<size_t>(w) * 4 * static_cast<size_t>(rows));
  const int srcStride = static_cast<int>(FrameBytes(c.fmt, w, h) / static_cast<size_t>(h));
  // The row functions libyuv itself picks at the level (the "Any" forms take
  // any width).
  const bool yFirst = c.fmt == kYuyv || c.fmt == kYvyu;
  void (*yuvRow)(const uint8_t*, uint8_t*, const libyuv::YuvConstants*, int) =
      yFirst ? (level >= kSimdAvx2    ? libyuv::YUY2ToARGBRow_Any_AVX2
                : level >= kSimdSsse3 ? libyuv::YUY2ToARGBRow_Any_SSSE3
                                      : libyuv::YUY2ToARGBRow_C)
             : (level >= kSimdAvx2    ? libyuv::UYVYToARGBRow_Any_AVX2
                : level >= kSimdSsse3 ? libyuv::UYVYToARGBRow_Any_SSSE3
                                      : libyuv::UYVYToARGBRow_C);
  void (*rawRow)(const uint8_t*, uint8_t*, int) = SwappedChroma(c.fmt)
                                                      ? (level >= kSimdAvx2    ? libyuv::ARGBToRGB24Row_Any_AVX2
                                                         : level >= kSimdSsse3 ? libyuv::ARGBToRGB24Row_Any_SSSE3
                                                                               : libyuv::ARGBToRGB24Row_C)
                                                      : (level >= kSimdAvx2    ? libyuv::ARGBToRAWRow_Any_AVX2
                                                         : level >= kSimdSsse3 ? libyuv::ARGBToRAWRow_Any_SSSE3
                                                                               : libyuv::ARGBToRAWRow_C);
  const libyuv::YuvConstants* constants =
      SwappedChroma(c.fmt) ? &libyuv::kYvuI601Constants : &libyuv::kYuvI601Constants;
  libyuv::MaskCpuFlags(LibyuvMask(level));
  Loop(state, frames, [&](const uint8_t* src, uint8_t* dst) {
    const uint8_t* u = src + px;
    switch (c.fmt) {
      case kYuyv:
      case kUyvy:
      case kYvyu:
      case kVyuy:
      case kRgb565:
      case kBx24:
      case kRx24:
        if (route == Route::kRows) {
          for (int y = 0; y < h; ++y) {
            const uint8_t* s = src + static_cast<size_t>(y) * static_cast<size_t>(srcStride);
            if (c.fmt == kRgb565) {
              libyuv::RGB565ToARGBRow_Any_SSE2(s, argb.get(), w);
            } else {
              yuvRow(s, argb.get(), constants, w);
            }
            rawRow(argb.get(), dst + static_cast<size_t>(y) * 3 * static_cast<size_t>(w), w);
          }
          break;
        }
        for (int y = 0; y < h; y += rows) {
          const int n = std::min(rows, h - y);
          LibyuvToArgb(c.fmt, src + static_cast<size_t>(y) * static_cast<size_t>(srcStride), srcStride, argb.get(), w,
                       n);
          uint8_t* out = dst + static_cast<size_t>(y) * 3 * static_cast<size_t>(w);
          if (SwappedChroma(c.fmt)) {
            libyuv::ARGBToRGB24(argb.get(), 4 * w, out, 3 * w, w, n);
          } else {
            libyuv::ARGBToRAW(argb.get(), 4 * w, out, 3 * w, w, n);
          }
        }
        break;
      case kYu12:
        libyuv::I420ToRAW(src, w, u, w / 2, u + px / 4, w / 2, dst, 3 * w, w, h);
        break;
      case k422p:
        libyuv::I422ToRAW(src, w, u, w / 2, u + px / 2, w / 2, dst, 3 * w, w, h);
        break;
      case kBgr24:
        libyuv::RAWToRGB24(src, 3 * w, dst, 3 * w, w, h);
        break;
      case kRgb32:
        libyuv::ARGBToRGB24(src, 4 * w, dst, 3 * w, w, h);
        break;
      case kBgr32:
        libyuv::ARGBToRAW(src, 4 * w, dst, 3 * w, w, h);
        break;
      case kNv12:
        libyuv::NV12ToRAW(src, w, u, w, dst, 3 * w, w, h);
        break;
      case kNv16:  // NV12's rows, each luma row with a chroma row of its own
        for (int y = 0; y < h; ++y) {
          const size_t r = static_cast<size_t>(y) * static_cast<size_t>(w);
          libyuv::NV12ToRAW(src + r, w, u + r, w, dst + 3 * r, 3 * w, w, 1);
        }
        break;
      default:
        break;
    }
  });
  libyuv::MaskCpuFlags(-1);
}
#endif

#ifdef VIDPROBE_BENCH_LINK_SWSCALE
int SwsFlags(SimdLevel level)
{
  int flags = AV_CPU_FLAG_MMX | AV_CPU_FLAG_MMXEXT | AV_CPU_FLAG_SSE | AV_CPU_FLAG_SSE2 | AV_CPU_FLAG_CMOV;
  if (level >= kSimdSsse3) flags |= AV_CPU_FLAG_SSE3 | AV_CPU_FLAG_SSSE3;
  if (level >= kSimdAvx2) {
    flags |= AV_CPU_FLAG_SSE4 | AV_CPU_FLAG_SSE42 | AV_CPU_FLAG_AVX | AV_CPU_FLAG_AVX2 | AV_CPU_FLAG_FMA3 |
             AV_CPU_FLAG_BMI1 | AV_CPU_FLAG_BMI2;
  }
  return flags;  // never AVX-512
}

void RunSwscale(benchmark::State& state, Case c, SimdLevel level)
{
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const size_t px = static_cast<size_t>(w) * static_cast<size_t>(h);
  const Frames frames(c.fmt, w, h, c.noise, c.cold);
  static const AVPixelFormat kFrom[] = {
      AV_PIX_FMT_YUYV422,     AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV420P,        AV_PIX_FMT_YUV422P,
      AV_PIX_FMT_RGB565LE,    AV_PIX_FMT_BGR24,   AV_PIX_FMT_RGB0,           AV_PIX_FMT_BGR0,
      AV_PIX_FMT_BAYER_BGGR8, AV_PIX_FMT_NV12,    AV_PIX_FMT_NV16,           AV_PIX_FMT_YVYU422,
      AV_PIX_FMT_NONE,        AV_PIX_FMT_0RGB,    AV_PIX_FMT_0BGR,           AV_PIX_FMT_BAYER_RGGB8,
      AV_PIX_FMT_BAYER_GRBG8, AV_PIX_FMT_NONE,    AV_PIX_FMT_BAYER_BGGR16LE, AV_PIX_FMT_NONE,
      AV_PIX_FMT_GRAY10LE,    AV_PIX_FMT_GRAY16LE};
  if (kFrom[c.fmt] == AV_PIX_FMT_NONE) {
    state.SkipWithError("not among libswscale's input formats");
    return;
  }
  av_force_cpu_flags(SwsFlags(level));  // read when the context picks its functions
  SwsContext* ctx = sws_getContext(w, h, kFrom[c.fmt], w, h, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
  if (!ctx) {
    av_force_cpu_flags(-1);
    state.SkipWithError("sws_getContext failed");
    return;
  }
  int strides[4] = {w, 0, 0, 0};
  size_t second = 0, third = 0;
  if (c.fmt == kYu12 || c.fmt == k422p) {
    strides[1] = strides[2] = w / 2;
    second = px;
    third = px + (c.fmt == kYu12 ? px / 4 : px / 2);
  } else if (c.fmt == kNv12 || c.fmt == kNv16) {
    strides[1] = w;
    second = px;
  } else {
    strides[0] = static_cast<int>(FrameBytes(c.fmt, w, h) / static_cast<size_t>(h));
  }
  const int outStrides[4] = {3 * w, 0, 0, 0};
  Loop(state, frames, [&](const uint8_t* src, uint8_t* dst) {
    const uint8_t* planes[4] = {src, second ? src + second : nullptr, third ? src + third : nullptr, nullptr};
    uint8_t* out[4] = {dst, nullptr, nullptr, nullptr};
    sws_scale(ctx, planes, strides, 0, h, out, outStrides);
  });
  sws_freeContext(ctx);
  av_force_cpu_flags(-1);
}
#endif

#ifdef VIDPROBE_BENCH_LINK_V4LCONVERT
// libv4lconvert asks its device for its capabilities when created; a
// stand-in answers that one request as a capture device.
int StandInIoctl(void*, int, unsigned long request, void* arg)
{
  if (request != VIDIOC_QUERYCAP) {
    errno = EINVAL;
    return -1;
  }
  auto* cap = static_cast<v4l2_capability*>(arg);
  *cap = v4l2_capability{};
  std::memcpy(cap->driver, "bench", 6);
  cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
  cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  return 0;
}

void RunV4lconvert(benchmark::State& state, Case c)
{
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const size_t frameBytes = FrameBytes(c.fmt, w, h);
  const Frames frames(c.fmt, w, h, c.noise, c.cold);
  static libv4l_dev_ops ops = [] {
    libv4l_dev_ops o{};
    o.ioctl = StandInIoctl;
    return o;
  }();
  v4lconvert_data* data = v4lconvert_create_with_dev_ops(-1, nullptr, &ops);
  if (!data) {
    state.SkipWithError("v4lconvert_create failed");
    return;
  }
  v4l2_format sf{}, df{};
  sf.type = df.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  sf.fmt.pix.width = df.fmt.pix.width = static_cast<uint32_t>(w);
  sf.fmt.pix.height = df.fmt.pix.height = static_cast<uint32_t>(h);
  sf.fmt.pix.pixelformat = kFmts[c.fmt].code;
  sf.fmt.pix.field = df.fmt.pix.field = V4L2_FIELD_NONE;
  sf.fmt.pix.bytesperline = static_cast<uint32_t>(c.fmt == kYu12 || c.fmt == k422p || c.fmt == kBa81 || c.fmt == kNv12
                                                      ? static_cast<size_t>(w)
                                                      : frameBytes / static_cast<size_t>(h));
  sf.fmt.pix.sizeimage = static_cast<uint32_t>(frameBytes);
  df.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
  df.fmt.pix.bytesperline = static_cast<uint32_t>(3 * w);
  df.fmt.pix.sizeimage = static_cast<uint32_t>(3 * static_cast<size_t>(w) * static_cast<size_t>(h));
  bool failed = false;
  Loop(state, frames, [&](const uint8_t* src, uint8_t* dst) {
    if (!failed && v4lconvert_convert(data, &sf, &df, const_cast<uint8_t*>(src), static_cast<int>(frameBytes), dst,
                                      static_cast<int>(df.fmt.pix.sizeimage)) < 0) {
      failed = true;
    }
  });
  if (failed) state.SkipWithError(v4lconvert_get_error_message(data));
  v4lconvert_destroy(data);
}
#endif

// Needs at least one value, since end() must not be read.
double Min(const std::vector<double>& v)
{
  return *std::min_element(v.begin(), v.end());
}

void Sized(benchmark::internal::Benchmark* b)
{
  b->Args({640, 480})->Args({1920, 1080})->Args({3840, 2160})->ArgNames({"w", "h"});
  b->Unit(benchmark::kMicrosecond);
  // Adds the smallest of the repeated runs to the report, the one least disturbed by other work on
  // the machine.
  b->ComputeStatistics("min", Min);
}

// The views need to live just for the call, so temporary strings may be passed; the result owns
// its text.
std::string Join(std::initializer_list<std::string_view> parts)
{
  std::string s;
  for (const std::string_view p : parts) s += p;
  return s;
}

int RegisterAll()
{
  if (CpuSimdLevel() < kSimdAvx2) return 0;  // every level is timed on one machine that has them all
  const char* const contents[] = {"bars", "noise"};
  const char* const caches[] = {"hot", "cold"};
  for (int cold = 0; cold < 2; ++cold) {
    const std::string tail = Join({"/any/", caches[cold]});
    Sized(
        benchmark::RegisterBenchmark(Join({"lvl/any/bound/memcpy", tail}).c_str(), RunBound, Copy::kMemcpy, cold == 1));
    Sized(
        benchmark::RegisterBenchmark(Join({"lvl/SSE2/bound/vector", tail}).c_str(), RunBound, Copy::kSse2, cold == 1));
    Sized(
        benchmark::RegisterBenchmark(Join({"lvl/AVX2/bound/vector", tail}).c_str(), RunBound, Copy::kAvx2, cold == 1));
  }
  for (int f = 0; f < kFmtCount; ++f) {
    for (int noise = 0; noise < 2; ++noise) {
      for (int cold = 0; cold < 2; ++cold) {
        const Case c{static_cast<Fmt>(f), noise == 1, cold == 1};
        const std::string tail = Join({"/", contents[noise], "/", caches[cold]});
        const std::string fmt = kFmts[f].label;
        for (const auto& l : kLevels) {
          const std::string at = Join({"lvl/", l.name, "/", fmt, "/"});
          Sized(benchmark::RegisterBenchmark(Join({at, "ours", tail}).c_str(), RunOurs, c, l.level));
#ifdef VIDPROBE_BENCH_LINK_LIBYUV
          if (c.fmt < kBa81 || (c.fmt > kBa81 && c.fmt < kRggb && !SwappedChroma(c.fmt))) {
            Sized(
                benchmark::RegisterBenchmark(Join({at, "libyuv", tail}).c_str(), RunLibyuv, c, l.level, Route::kFrame));
          }
          if (c.fmt == kYuyv || c.fmt == kUyvy || c.fmt == kRgb565 || c.fmt == kBx24 || c.fmt == kRx24) {
            Sized(benchmark::RegisterBenchmark(Join({at, "libyuv:strip16", tail}).c_str(), RunLibyuv, c, l.level,
                                               Route::kStrip16));
          }
          if (c.fmt == kYuyv || c.fmt == kUyvy || c.fmt == kRgb565 || c.fmt == kYvyu || c.fmt == kVyuy) {
            Sized(benchmark::RegisterBenchmark(Join({at, "libyuv:rows", tail}).c_str(), RunLibyuv, c, l.level,
                                               Route::kRows));
          }
#endif
#ifdef VIDPROBE_BENCH_LINK_SWSCALE
          if (c.fmt != kVyuy && c.fmt != kNv16 && c.fmt != kBg10 && c.fmt != kPbaa) {  // not among libswscale's
            Sized(benchmark::RegisterBenchmark(Join({at, "swscale", tail}).c_str(), RunSwscale, c, l.level));
          }
#endif
        }
#ifdef VIDPROBE_BENCH_LINK_V4LCONVERT
        if (c.fmt != k422p && c.fmt != kNv16) {  // not among libv4lconvert's formats
          Sized(benchmark::RegisterBenchmark(Join({"lvl/any/", fmt, "/v4lconvert", tail}).c_str(), RunV4lconvert, c));
        }
#endif
      }
    }
  }
  return 0;
}

// Registration happens while this constant is initialised, before main. kFmts and kLevels stand
// above it in the file and so are ready by then.
const int kRegistered = RegisterAll();

#endif  // VIDPROBE_X86

}  // namespace
