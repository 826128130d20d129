// Bayer demosaic and Sonix decoder speed in ns per pixel (and MB/s of stream
// for the decoder), beside libswscale's and libv4lconvert's conversions of the
// same frames where installed; the memcpy bound is the suite's
// bound/memcpy_image. The libraries are loaded at run time, so this builds and
// runs without them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/Converters.h"
#include "convert/SonixDecoder.h"

#if __has_include(<libswscale/swscale.h>)
extern "C" {
#include <libswscale/swscale.h>
}
// Set when the header is found at build time. The header supplies only types and constants; the
// functions are looked up at run time, so nothing links against the library.
#define VIDPROBE_BENCH_SWSCALE 1
#endif
#if __has_include(<libv4lconvert.h>) && __has_include(<libv4l-plugin.h>)
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
// Both headers are required: libv4lconvert.h declares the functions, libv4l-plugin.h the
// libv4l_dev_ops table that the fake device fills in.
#define VIDPROBE_BENCH_V4LCONVERT 1
#endif

namespace {

void SetPixelCounters(benchmark::State& state, size_t pixels, size_t stream_bytes = 0)
{
  // The library multiplies the value by the iterations, divides by the time and inverts the
  // result. For 640x480 the value is 307200 * 1e-9; an iteration of 307.2 us gives a rate of 1, so
  // 1 ns per pixel.
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(pixels) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // Zero means that there is no compressed stream to rate, so no bytes per second are reported.
  if (stream_bytes != 0) state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream_bytes));
}

// A smooth scene with some noise, as a camera mosaic would hold.
std::vector<uint8_t> Mosaic(int w, int h)
{
  // The fixed seed gives each call with the same size the same mosaic, so all converters work on
  // equal input.
  std::mt19937 rng(3);
  std::vector<uint8_t> v(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Two ramps averaged, plus 40 where x and y differ in parity, which is where BGGR has its
      // green pixels. At 640x480, (320, 240) gives (127 + 127) / 2 = 127 and its right neighbour
      // 167, before the noise of 0 to 8. The sum can pass 255, hence the cap on the next line.
      const int base = ((x * 255) / w + (y * 255) / h) / 2 + ((x ^ y) & 1) * 40;
      v[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::min(255, base + static_cast<int>(rng() % 9)));
    }
  }
  return v;
}

// Encodes a mosaic as a Sonix stream: for each pixel the code whose decoded
// value comes nearest, tracking the decoder's own output.
std::vector<uint8_t> SonixStream(const std::vector<uint8_t>& img, int w, int h)
{
  struct Code {
    uint32_t bits;
    int len;
    int diff;
  };
  // Bits, length and difference of each code. No code is the beginning of another, nor of the
  // absolute code 1110xxxx, so the stream needs no separators. The bits are written highest first.
  const Code diffs[] = {{0x0, 1, 0},   {0x4, 3, 4},   {0x5, 3, -4},  {0xD, 4, 11},
                        {0xF, 4, -11}, {0x19, 5, 20}, {0x30, 6, -20}};
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int nbits = 0;
  // Appends the low len bits. Fewer than 8 bits stay pending between calls, and older ones above
  // them are cut off by the cast to a byte. With 3 bits pending, an 8-bit code makes 11: one byte
  // goes out and 3 remain. The value must have no bits set above len, or it would alter bits
  // already queued.
  auto put = [&](uint32_t bits, int len) {
    acc = (acc << len) | bits;
    nbits += len;
    while (nbits >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (nbits - 8)));
      nbits -= 8;
    }
  };
  // The values a decoder will have reconstructed, not the originals. Predicting from them keeps
  // the coding error of one pixel from building up along the row or column.
  std::vector<uint8_t> dec(img.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      // The first 2x2 block has no earlier neighbour of its own colour, so its four pixels go out
      // as raw bytes.
      if (y < 2 && x < 2) {
        put(img[i], 8);
        dec[i] = img[i];
        continue;
      }
      // Pixels of the same colour lie two apart. The first two columns predict from two rows up,
      // the first two rows from two pixels left, the rest from the mean of both. The raw block
      // above has already taken the case where neither exists.
      const int pred = x < 2   ? dec[i - 2 * static_cast<size_t>(w)]
                       : y < 2 ? dec[i - 2]
                               : (dec[i - 2] + dec[i - 2 * static_cast<size_t>(w)]) / 2;
      const int target = img[i];
      // The starting candidate reaches any target with an error of at most 15, at a cost of 8
      // bits.
      int best_value = (target / 16) * 16;  // the absolute code
      uint32_t best_bits = 0xE0U | static_cast<uint32_t>(target / 16);
      int best_len = 8;
      for (const auto& c : diffs) {
        // Clamped before the comparison, so that near black or white the choice rests on the value
        // stored in dec: 250 + 11 counts as 255.
        const int v = std::max(0, std::min(255, pred + c.diff));
        // The smaller error wins, and on a tie the shorter code. With prediction 100 and target
        // 104, the absolute code gives 96 (error 8), difference 0 gives 100 (error 4) and +4 gives
        // 104 exactly, so the 3-bit code 100 is written.
        if (std::abs(v - target) < std::abs(best_value - target) ||
            (std::abs(v - target) == std::abs(best_value - target) && c.len < best_len)) {
          best_value = v;
          best_bits = c.bits;
          best_len = c.len;
        }
      }
      put(best_bits, best_len);
      dec[i] = static_cast<uint8_t>(best_value);
    }
  }
  // Pads the last partial byte with zero bits. Without this its pending codes would never reach
  // the output.
  if (nbits > 0) put(0, 8 - nbits);
  out.push_back(0);
  return out;
}

// `level` -1: every pixel by the rule table; kSimdAvx2 + 1: the level in use.
void BM_Bayer(benchmark::State& state, int level, int pattern)
{
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  // The value one past the highest level is a marker, not a level. It must be told apart before
  // the CPU check, which would otherwise skip it.
  const bool inUse = level > kSimdAvx2;
  // Levels are compared by their numeric order. A forced level above what the CPU offers is
  // skipped before any of its code is called.
  if (!inUse && level > CpuSimdLevel()) {
    state.SkipWithError("path not available on this CPU");
    return;
  }
  const auto src = Mosaic(w, h);
  std::vector<uint8_t> dst(src.size() * 3);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    if (level < 0) {
      bayer8_2_rgb24_by_pixel(pattern, w, h, src.data(), src.size(), dst.data());
    } else {
      bayer8_2_rgb24_at(inUse ? SimdLevelInUse() : static_cast<SimdLevel>(level), pattern, w, h, src.data(),
                        static_cast<size_t>(w), src.size(), dst.data());
    }
    // Handing the pointer to DoNotOptimize makes the buffer visible outside, and ClobberMemory
    // then counts as a read of it. Together they keep the compiler from dropping the conversion's
    // writes.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetPixelCounters(state, src.size());
}

// Times the plain entry point, which is given neither a level nor a source size, for comparison
// with the forced paths of BM_Bayer.
void BM_Bayer_sbggr8_public(benchmark::State& state)
{
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const auto src = Mosaic(w, h);
  std::vector<uint8_t> dst(src.size() * 3);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    sbggr8_2_rgb24(w, h, src.data(), dst.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetPixelCounters(state, src.size());
}

#if defined(VIDPROBE_BENCH_SWSCALE) || defined(VIDPROBE_BENCH_V4LCONVERT)
// Tries the names in order up to the closing null pointer and returns the first handle that opens,
// or null if none does. RTLD_LOCAL keeps the library's symbols out of the global scope, so callers
// fetch them with dlsym.
void* OpenLibrary(const char* const* names)
{
  for (const char* const* n = names; *n != nullptr; ++n) {
    if (void* h = dlopen(*n, RTLD_NOW | RTLD_LOCAL)) return h;
  }
  return nullptr;
}
#endif

#ifdef VIDPROBE_BENCH_SWSCALE
void BM_Bayer_libswscale_bggr8(benchmark::State& state)
{
  static const char* const names[] = {"libswscale.so", "libswscale.so.6", "libswscale.so.7", nullptr};
  void* lib = OpenLibrary(names);
  // decltype takes the type from the header without evaluating the name, so it creates no
  // reference for the linker to resolve.
  auto get_context =
      lib != nullptr ? reinterpret_cast<decltype(&sws_getContext)>(dlsym(lib, "sws_getContext")) : nullptr;
  auto scale = lib != nullptr ? reinterpret_cast<decltype(&sws_scale)>(dlsym(lib, "sws_scale")) : nullptr;
  auto free_context =
      lib != nullptr ? reinterpret_cast<decltype(&sws_freeContext)>(dlsym(lib, "sws_freeContext")) : nullptr;
  if (get_context == nullptr || scale == nullptr || free_context == nullptr) {
    state.SkipWithError("libswscale not installed");
    return;
  }
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  // Source and target have the same size, so the call converts the pixel format without resizing.
  // The context is made once, outside the timed loop.
  SwsContext* ctx =
      get_context(w, h, AV_PIX_FMT_BAYER_BGGR8, w, h, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
  if (ctx == nullptr) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  const auto src = Mosaic(w, h);
  std::vector<uint8_t> dst(src.size() * 3);
  // Both formats are packed, so only the first plane is used: w bytes a row going in, 3 * w coming
  // out.
  const uint8_t* const src_planes[4] = {src.data(), nullptr, nullptr, nullptr};
  const int src_strides[4] = {w, 0, 0, 0};
  uint8_t* const dst_planes[4] = {dst.data(), nullptr, nullptr, nullptr};
  const int dst_strides[4] = {3 * w, 0, 0, 0};
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    scale(ctx, src_planes, src_strides, 0, h, dst_planes, dst_strides);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  free_context(ctx);
  SetPixelCounters(state, src.size());
}
#endif

#ifdef VIDPROBE_BENCH_V4LCONVERT
// The pointers may be called only after LoadV4lconvert has returned true.
struct V4lconvertApi {
  decltype(&v4lconvert_create_with_dev_ops) create = nullptr;
  decltype(&v4lconvert_convert) convert = nullptr;
  decltype(&v4lconvert_destroy) destroy = nullptr;
};

// The library asks its device for capabilities when created: a capture device
// that answers nothing else stands in for one.
int FakeDeviceIoctl(void* /*priv*/, int /*fd*/, unsigned long request, void* arg)
{
  if (request == VIDIOC_QUERYCAP) {
    auto* cap = static_cast<v4l2_capability*>(arg);
    memset(cap, 0, sizeof *cap);
    memcpy(cap->driver, "bench", 6);
    memcpy(cap->card, "bench", 6);
    // V4L2_CAP_DEVICE_CAPS declares the device_caps field valid, so both fields have to be filled.
    cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    return 0;
  }
  // EINVAL is also how V4L2 ends an enumeration, so a caller listing formats or sizes finds none.
  errno = EINVAL;
  return -1;
}

// Filled by position: the ioctl hook is the third member, and the other hooks stay null.
const libv4l_dev_ops kFakeDeviceOps = {nullptr, nullptr, FakeDeviceIoctl, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr,         nullptr, nullptr, nullptr};

bool LoadV4lconvert(V4lconvertApi& api)
{
  static const char* const names[] = {"libv4lconvert.so", "libv4lconvert.so.0", nullptr};
  void* lib = OpenLibrary(names);
  if (lib == nullptr) return false;
  api.create =
      reinterpret_cast<decltype(&v4lconvert_create_with_dev_ops)>(dlsym(lib, "v4lconvert_create_with_dev_ops"));
  api.convert = reinterpret_cast<decltype(&v4lconvert_convert)>(dlsym(lib, "v4lconvert_convert"));
  api.destroy = reinterpret_cast<decltype(&v4lconvert_destroy)>(dlsym(lib, "v4lconvert_destroy"));
  // One missing symbol counts as the library not being installed, so callers need no checks of
  // their own.
  return api.create != nullptr && api.convert != nullptr && api.destroy != nullptr;
}

// Shared by the Bayer and Sonix runs. stream_bytes is separate from src.size() because the Sonix
// frame carries padding that must not count towards its MB/s.
void V4lconvertToRgb24(benchmark::State& state, uint32_t pixfmt, std::vector<uint8_t> src, size_t pixels,
                       size_t stream_bytes = 0)
{
  V4lconvertApi api;
  if (!LoadV4lconvert(api)) {
    state.SkipWithError("libv4lconvert not installed");
    return;
  }
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  // There is no real device, hence descriptor -1; the fake ioctl ignores it.
  v4lconvert_data* data = api.create(-1, nullptr, &kFakeDeviceOps);
  if (data == nullptr) {
    state.SkipWithError("v4lconvert_create failed");
    return;
  }
  v4l2_format sf{};
  sf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  sf.fmt.pix.width = static_cast<uint32_t>(w);
  sf.fmt.pix.height = static_cast<uint32_t>(h);
  sf.fmt.pix.pixelformat = pixfmt;
  sf.fmt.pix.field = V4L2_FIELD_NONE;
  sf.fmt.pix.bytesperline = static_cast<uint32_t>(w);
  sf.fmt.pix.sizeimage = static_cast<uint32_t>(src.size());
  // Copied from the source format, so that size and field agree and the library has only the pixel
  // format to change.
  v4l2_format df = sf;
  df.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
  df.fmt.pix.bytesperline = static_cast<uint32_t>(w) * 3;
  df.fmt.pix.sizeimage = static_cast<uint32_t>(pixels * 3);
  std::vector<uint8_t> dst(pixels * 3);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    const int r =
        api.convert(data, &sf, &df, src.data(), static_cast<int>(src.size()), dst.data(), static_cast<int>(dst.size()));
    if (r < 0) {
      state.SkipWithError("v4lconvert_convert failed");
      break;
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  api.destroy(data);
  SetPixelCounters(state, pixels, stream_bytes);
}

void BM_Bayer_libv4lconvert_BA81(benchmark::State& state)
{
  auto src = Mosaic(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // Taken before the call, because the move leaves src without a size to rely on.
  const size_t pixels = src.size();
  V4lconvertToRgb24(state, V4L2_PIX_FMT_SBGGR8, std::move(src), pixels);
}

void BM_Sonix_libv4lconvert_S910_to_rgb24(benchmark::State& state)
{
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  // The library's decoder may read past the stream's end: give it a frame of
  // a full byte a pixel, the stream first and zeros behind.
  auto frame = SonixStream(Mosaic(w, h), w, h);
  // Must be read before the resize. The resize only grows the frame: no pixel takes more than 8
  // bits, so the stream is at most w * h + 1 bytes long.
  const size_t stream_bytes = frame.size();
  frame.resize(static_cast<size_t>(w) * h + 64, 0);
  V4lconvertToRgb24(state, V4L2_PIX_FMT_SN9C10X, std::move(frame), static_cast<size_t>(w) * h, stream_bytes);
}
#endif

void BM_Sonix_decode(benchmark::State& state)
{
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const auto stream = SonixStream(Mosaic(w, h), w, h);
  // One byte a pixel, despite the function's name: the decoder puts out a mosaic, not RGB.
  std::vector<uint8_t> dst(static_cast<size_t>(w) * h);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    benchmark::DoNotOptimize(sonix_2_rgb24(w, h, stream.data(), dst.data(), stream.size()));
    benchmark::ClobberMemory();
  }
  SetPixelCounters(state, dst.size(), stream.size());
  // Shows how dense the test stream is, its closing zero byte included: 153600 bytes for 640x480
  // would be 4 bits per pixel.
  state.counters["stream_bits_per_pixel"] = 8.0 * static_cast<double>(stream.size()) / static_cast<double>(dst.size());
}

// Decode and demosaic, the same work as a library's S910 to RGB24 conversion.
void BM_Sonix_decode_then_sbggr8(benchmark::State& state)
{
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const auto stream = SonixStream(Mosaic(w, h), w, h);
  // Holds the decoded mosaic between the two steps. Both are timed together, and each pixel is
  // counted once.
  std::vector<uint8_t> mosaic(static_cast<size_t>(w) * h);
  std::vector<uint8_t> dst(mosaic.size() * 3);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    sonix_2_rgb24(w, h, stream.data(), mosaic.data(), stream.size());
    sbggr8_2_rgb24(w, h, mosaic.data(), dst.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetPixelCounters(state, mosaic.size(), stream.size());
}

double Min(const std::vector<double>& v)
{
  // An empty list has no smallest element to dereference, so it gives 0.
  return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

void Sized(benchmark::internal::Benchmark* b)
{
  // Each benchmark registered here reads its width from range(0) and its height from range(1), so
  // this order matters.
  b->Args({640, 480})->Args({1920, 1080})->ArgNames({"w", "h"});
  b->Unit(benchmark::kMicrosecond);
  b->ComputeStatistics("min", Min);
}

// Names follow the suite's scheme (ours/, swscale/, v4lconvert/; the memcpy
// bound is bound/memcpy_image), so that one run gives the whole table.
int RegisterAll()
{
  struct Path {
    const char* suffix;
    int level;
  };
  // "best" passes the marker that BM_Bayer turns into the level in use, and "pixel" passes -1 for
  // the rule table. If a level is added above kSimdAvx2, both the marker and the test in BM_Bayer
  // must move with it.
  const Path paths[] = {{"best", kSimdAvx2 + 1}, {"AVX2", kSimdAvx2}, {"SSSE3", kSimdSsse3},
                        {"SSE2", kSimdSse2},     {"C", kSimdScalar},  {"pixel", -1}};
  for (const auto& p : paths) {
    // The arguments after the function are bound to the benchmark and reach BM_Bayer as level and
    // pattern.
    Sized(benchmark::RegisterBenchmark((std::string("ours/sbggr8_2_rgb24/") + p.suffix).c_str(), BM_Bayer, p.level,
                                       kBayerBggr));
    Sized(benchmark::RegisterBenchmark((std::string("ours/sgbrg8_2_rgb24/") + p.suffix).c_str(), BM_Bayer, p.level,
                                       kBayerGbrg));
  }
  Sized(benchmark::RegisterBenchmark("direct/sbggr8_2_rgb24", BM_Bayer_sbggr8_public));
#ifdef VIDPROBE_BENCH_SWSCALE
  // Registered whenever the header was there at build time. If the library cannot be loaded at run
  // time, the entry still appears, marked as skipped.
  Sized(benchmark::RegisterBenchmark("swscale/BA81:BAYER_BGGR8", BM_Bayer_libswscale_bggr8));
#endif
#ifdef VIDPROBE_BENCH_V4LCONVERT
  Sized(benchmark::RegisterBenchmark("v4lconvert/BA81", BM_Bayer_libv4lconvert_BA81));
#endif
  Sized(benchmark::RegisterBenchmark("ours/sonix_2_rgb24", BM_Sonix_decode));
  Sized(benchmark::RegisterBenchmark("ours/sonix_2_rgb24+sbggr8_2_rgb24", BM_Sonix_decode_then_sbggr8));
#ifdef VIDPROBE_BENCH_V4LCONVERT
  Sized(benchmark::RegisterBenchmark("v4lconvert/S910", BM_Sonix_libv4lconvert_S910_to_rgb24));
#endif
  return 0;
}

// Initialising this constant runs the registration before main starts, so the benchmarks exist
// when the library looks for them. The value itself carries no meaning.
const int kRegistered = RegisterAll();

}  // namespace
