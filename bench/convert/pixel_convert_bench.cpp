// Speed of the RGB, grey and YUV converters, the red-blue swap and the
// dispatcher, in ns per pixel, beside a memcpy of the image's bytes (the bound)
// and, where installed, the same conversions by libyuv, libswscale and
// libv4lconvert. Library results are not bit-identical to ours (their YUV
// matrices differ): they are timing references only.
#include <benchmark/benchmark.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/Conversions.h"
#include "convert/Converters.h"

#ifdef VIDPROBE_BENCH_LINK_LIBYUV
#include <libyuv.h>
#endif
#ifdef VIDPROBE_BENCH_LINK_SWSCALE
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif
#ifdef VIDPROBE_BENCH_LINK_V4LCONVERT
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#endif

namespace {

using Plain = void (*)(int, int, const uint8_t*, uint8_t*);

// Both sizes divide evenly by every chroma step used below (width and height by 2 and by 4), so
// halved strides and quarter-size planes come out without rounding. A size such as 642x482 would
// need rounding up in the plane arithmetic of the library runners.
const std::pair<int, int> kSizes[] = {{640, 480}, {1920, 1080}};

// The library multiplies the value by the iteration count, divides by the elapsed time, then
// inverts, which leaves time / (iterations * pixels * 1e-9), that is nanoseconds per pixel. For
// 307200 pixels in 614.4 us per iteration the rate is 3.072e-4 / 6.144e-4 = 0.5, inverted to 2 ns.
// The runners call it after their timed loop.
void PerPixel(benchmark::State& state, size_t pixels)
{
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(pixels) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The fixed seed gives the same bytes for the same length on each run, so timings that depend on
// the data stay comparable between runs and between converters.
std::vector<uint8_t> Noise(size_t n)
{
  std::mt19937 gen(5);
  std::vector<uint8_t> v(n);
  // Each 32-bit output of the generator supplies one byte, its lowest.
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

struct Format {
  const char* name;  // our converter
  uint32_t code;
  // A double because subsampled planes give fractions: chroma at a quarter size makes 1 + 2/4 =
  // 1.5, at a sixteenth 1 + 2/16 = 1.125. It sets the size of the input buffer in RunConverter.
  double bytesPerPixel;  // frame bytes the format reads per pixel
  // BENCH_FORMAT fills these by position, and they share one type, so a changed order here would
  // compile and put timings under the wrong names.
  Plain best, c, sse2, ssse3, avx2;
};

// One converter name yields the label and five function pointers: yuyv_2_rgb24 becomes
// "yuyv_2_rgb24", the plain function, and those with _C, _SSE2, _SSSE3 and _AVX2 pasted on. A
// converter can be listed only if all five exist with the Plain signature.
#define BENCH_FORMAT(conv, code, bpp)                                        \
  Format                                                                     \
  {                                                                          \
#conv, code, bpp, conv, conv##_C, conv##_SSE2, conv##_SSSE3, conv##_AVX2 \
  }

// One row here is enough to have a converter measured: RegisterAll walks the table and makes the
// benchmarks of each row. The last number must cover all the bytes the converter reads, since the
// frame is allocated from it.
const Format kFormats[] = {
    BENCH_FORMAT(yuyv_2_rgb24, V4L2_PIX_FMT_YUYV, 2),
    BENCH_FORMAT(uyvy_2_rgb24, V4L2_PIX_FMT_UYVY, 2),
    BENCH_FORMAT(yuv411_2_rgb24, V4L2_PIX_FMT_Y41P, 1.5),
    BENCH_FORMAT(yuv420p_2_rgb24, V4L2_PIX_FMT_YUV420, 1.5),
    BENCH_FORMAT(yvu420p_2_rgb24, V4L2_PIX_FMT_YVU420, 1.5),
    BENCH_FORMAT(yuv411p_2_rgb24, V4L2_PIX_FMT_YUV411P, 1.5),
    BENCH_FORMAT(yuv410p_2_rgb24, V4L2_PIX_FMT_YUV410, 1.125),
    BENCH_FORMAT(yvu410p_2_rgb24, V4L2_PIX_FMT_YVU410, 1.125),
    BENCH_FORMAT(yuv422p_2_rgb24, V4L2_PIX_FMT_YUV422P, 2),
    BENCH_FORMAT(rgb555_2_rgb24, V4L2_PIX_FMT_RGB555, 2),
    BENCH_FORMAT(rgb565_2_rgb24, V4L2_PIX_FMT_RGB565, 2),
    BENCH_FORMAT(rgb32_2_rgb24, V4L2_PIX_FMT_RGB32, 4),
    BENCH_FORMAT(bgr32_2_rgb24, V4L2_PIX_FMT_BGR32, 4),
    BENCH_FORMAT(rgb24_2_rgb24, V4L2_PIX_FMT_RGB24, 3),
    BENCH_FORMAT(bgr24_2_rgb24, V4L2_PIX_FMT_BGR24, 3),
    BENCH_FORMAT(grey8_2_rgb24, V4L2_PIX_FMT_GREY, 1),
    BENCH_FORMAT(grey16_2_rgb24, V4L2_PIX_FMT_SBGGR16, 2),
};

// The size comes from the benchmark's two arguments, width first. Buffers are allocated and filled
// before the loop, so only the conversion is timed, and each iteration reuses the same memory.
void RunConverter(benchmark::State& state, Plain fn, double bpp)
{
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  // The cast comes before the multiplication so that the product is formed in size_t, not in int.
  const size_t pixels = static_cast<size_t>(w) * h;
  // The extra 64 bytes keep memory readable past the last pixel, for loads wider than what remains
  // of the frame. At 640x480 and 1.5 bytes a pixel the buffer is 460800 + 64 = 460864 bytes.
  const auto frame = Noise(static_cast<size_t>(static_cast<double>(pixels) * bpp) + 64);
  std::vector<uint8_t> image(pixels * 3);
  for (auto _ : state) {
    // Marks the loop variable as used, which silences the unused-variable warning.
    static_cast<void>(_);
    fn(w, h, frame.data(), image.data());
    // The compiler has to treat the image as read from here on; without this and the clobber below
    // it could drop writes whose result nobody looks at.
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state, pixels);
}

// Same set-up as RunConverter, so that for one format and size the difference between the two is
// the cost of choosing the converter by its code.
void RunDispatcher(benchmark::State& state, uint32_t code, double bpp)
{
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const size_t pixels = static_cast<size_t>(w) * h;
  const auto frame = Noise(static_cast<size_t>(static_cast<double>(pixels) * bpp) + 64);
  std::vector<uint8_t> image(pixels * 3);
  for (auto _ : state) {
    static_cast<void>(_);
    // Both size arguments are the whole buffer, including the 64 spare bytes, so the frame is
    // announced as slightly longer than the image needs.
    ConvertV4L2FormatToRGB24(frame.data(), image.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), code,
                             static_cast<uint32_t>(frame.size()), frame.size());
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state, pixels);
}

// A frame given as rows: `bpl` 0 is the packed frame, otherwise rows of bpl
// bytes (luma rows for YU12, with chroma rows of bpl / 2), the padding left
// in place. `rowBits` is the packed row's bits a pixel.
void RunFrameRows(benchmark::State& state, uint32_t code, int rowBits, bool yu12, int64_t bpl)
{
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const size_t pixels = static_cast<size_t>(w) * h;
  // For YU12 this is the luma row alone (8 bits a pixel, 1920 bytes at width 1920); for YUYV it is
  // 16 bits a pixel, 3840 bytes.
  const size_t packedRow = static_cast<size_t>(w) * static_cast<size_t>(rowBits) / 8;
  // The stride computed here only sizes the buffer; the plane below is handed `bpl` itself, so a
  // packed frame is described by 0 and not by its real row length.
  const size_t stride = bpl ? static_cast<size_t>(bpl) : packedRow;
  // Two chroma planes of h / 2 rows, each row stride / 2 bytes, add half of the luma size. With a
  // stride of 1984 and 1080 rows that is 2142720 * 3 / 2 = 3214080 bytes.
  const size_t bytes = yu12 ? stride * static_cast<size_t>(h) * 3 / 2 : stride * static_cast<size_t>(h);
  // No spare bytes here, unlike RunConverter: the plane's length is the exact size of the frame
  // with its padding.
  const auto frame = Noise(bytes);
  std::vector<uint8_t> image(pixels * 3);
  // The plane only points into `frame`, which therefore has to outlive the loop. YU12 also goes in
  // as one plane, with its chroma behind the luma.
  const FramePlane plane{frame.data(), frame.size(), static_cast<uint32_t>(bpl)};
  for (auto _ : state) {
    static_cast<void>(_);
    ConvertV4L2FramePlanesToRGB24(&plane, 1, image.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), code, 0);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state, pixels);
}

// The image is changed in place and never refilled, so each iteration starts from what the last
// one left. Refilling it inside the loop would add a copy to the measured time.
void RunSwap(benchmark::State& state)
{
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  auto image = Noise(static_cast<size_t>(w) * h * 3);
  for (auto _ : state) {
    static_cast<void>(_);
    SwapRedBluePPM(image.data(), w, h);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state, static_cast<size_t>(w) * h);
}

// The bound: a memcpy of the image's bytes (three a pixel), buffers reused so
// that they stay cached as far as their size allows.
void RunMemcpy(benchmark::State& state)
{
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  // Counts the output bytes, whatever the input format, so the result divided by pixels can be set
  // beside each converter that writes RGB24.
  const size_t bytes = static_cast<size_t>(w) * h * 3;
  const auto src = Noise(bytes);
  std::vector<uint8_t> dst(bytes);
  for (auto _ : state) {
    static_cast<void>(_);
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state, static_cast<size_t>(w) * h);
}

#ifdef VIDPROBE_BENCH_LINK_LIBYUV
// libyuv names byte orders after little-endian words: its "RAW" is R, G, B in
// memory (our RGB24), its "RGB24" B, G, R, its "ARGB" B, G, R, A.
enum class YuvLib { kYuy2, kUyvy, kI420, kI422, kRgb565, kRaw, kArgbToRaw, kArgbToRgb24 };

// `mask` limits libyuv to the instruction sets it names (MaskCpuFlags), as
// CapSimdLevel limits ours; -1 leaves it all it finds.
void RunLibyuv(benchmark::State& state, YuvLib kind, int mask)
{
  // The mask is state of the whole process, not of this run, hence the reset after the loop.
  libyuv::MaskCpuFlags(mask);
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const size_t pixels = static_cast<size_t>(w) * h;
  // Four bytes a pixel is what the largest input, ARGB, needs; the other kinds read only the front
  // part of the same buffer.
  const auto frame = Noise(pixels * 4);
  // `argb` is the intermediate image for the kinds that reach RGB in two calls.
  std::vector<uint8_t> argb(pixels * 4), image(pixels * 3);
  const uint8_t* y = frame.data();
  // Meaningful for the planar kinds only, where the chroma follows a luma plane of one byte a
  // pixel.
  const uint8_t* u = y + pixels;
  for (auto _ : state) {
    static_cast<void>(_);
    switch (kind) {
      case YuvLib::kYuy2:
        // Goes by way of ARGB, and both passes are inside the timed loop, so the figure is the
        // price of the full path to R, G, B.
        libyuv::YUY2ToARGB(y, 2 * w, argb.data(), 4 * w, w, h);
        libyuv::ARGBToRAW(argb.data(), 4 * w, image.data(), 3 * w, w, h);
        break;
      case YuvLib::kUyvy:
        libyuv::UYVYToARGB(y, 2 * w, argb.data(), 4 * w, w, h);
        libyuv::ARGBToRAW(argb.data(), 4 * w, image.data(), 3 * w, w, h);
        break;
      case YuvLib::kI420:
        // Each chroma plane is a quarter of the luma: at 640x480 `u` starts at byte 307200 and the
        // third plane at 307200 + 76800 = 384000.
        libyuv::I420ToRAW(y, w, u, w / 2, u + pixels / 4, w / 2, image.data(), 3 * w, w, h);
        break;
      case YuvLib::kI422:
        // Chroma is halved in width only, so a plane holds pixels / 2 bytes and the third one
        // starts at 460800 for 640x480.
        libyuv::I422ToRAW(y, w, u, w / 2, u + pixels / 2, w / 2, image.data(), 3 * w, w, h);
        break;
      case YuvLib::kRgb565:
        libyuv::RGB565ToARGB(y, 2 * w, argb.data(), 4 * w, w, h);
        libyuv::ARGBToRAW(argb.data(), 4 * w, image.data(), 3 * w, w, h);
        break;
      case YuvLib::kRaw:
        // Reverses the three bytes of each pixel, the counterpart of our BGR24 to RGB24
        // conversion.
        libyuv::RAWToRGB24(y, 3 * w, image.data(), 3 * w, w, h);
        break;
      case YuvLib::kArgbToRaw:
        libyuv::ARGBToRAW(y, 4 * w, image.data(), 3 * w, w, h);
        break;
      case YuvLib::kArgbToRgb24:
        // Drops the fourth byte and keeps the order of the other three, whereas ARGBToRAW also
        // reverses them.
        libyuv::ARGBToRGB24(y, 4 * w, image.data(), 3 * w, w, h);
        break;
    }
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  // Gives libyuv back all the instruction sets it detects; otherwise a run limited to SSE2 would
  // slow the libyuv benchmarks after it.
  libyuv::MaskCpuFlags(-1);
  PerPixel(state, pixels);
}
#endif

#ifdef VIDPROBE_BENCH_LINK_SWSCALE
void RunSwscale(benchmark::State& state, AVPixelFormat from)
{
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const size_t pixels = static_cast<size_t>(w) * h;
  const auto frame = Noise(pixels * 4);
  std::vector<uint8_t> image(pixels * 3);
  // Source and destination have the same size, so only the pixel format changes. The context is
  // built outside the loop and its set-up cost is not measured.
  SwsContext* ctx = sws_getContext(w, h, from, w, h, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
  if (!ctx) {
    // Marks the benchmark as failed and leaves before the loop; there is no context to free yet.
    state.SkipWithError("sws_getContext failed");
    return;
  }
  // swscale takes four plane pointers and strides; entries a packed format does not need stay null
  // and 0.
  const uint8_t* planes[4] = {frame.data(), nullptr, nullptr, nullptr};
  int strides[4] = {0, 0, 0, 0};
  switch (from) {
    case AV_PIX_FMT_YUV420P:
      planes[1] = frame.data() + pixels;
      planes[2] = planes[1] + pixels / 4;
      // In bytes: 640 for luma and 320 for each chroma plane at width 640.
      strides[0] = w, strides[1] = strides[2] = w / 2;
      break;
    case AV_PIX_FMT_YUV422P:
      planes[1] = frame.data() + pixels;
      planes[2] = planes[1] + pixels / 2;
      strides[0] = w, strides[1] = strides[2] = w / 2;
      break;
    case AV_PIX_FMT_BGR24:
      strides[0] = 3 * w;
      break;
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_RGB0:
      strides[0] = 4 * w;
      break;
    // YUYV422, UYVY422, RGB565LE and RGB555LE arrive here. A format with another pixel size or
    // with separate planes needs its own case, or swscale would be given wrong strides.
    default:  // two bytes a pixel
      strides[0] = 2 * w;
      break;
  }
  uint8_t* out[4] = {image.data(), nullptr, nullptr, nullptr};
  const int outStrides[4] = {3 * w, 0, 0, 0};
  for (auto _ : state) {
    static_cast<void>(_);
    // The slice starts at row 0 and spans all h rows, so one call converts the whole picture.
    sws_scale(ctx, planes, strides, 0, h, out, outStrides);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  sws_freeContext(ctx);
  PerPixel(state, pixels);
}
#endif

#ifdef VIDPROBE_BENCH_LINK_V4LCONVERT
// libv4lconvert asks its device for its capabilities when created; without a
// device, a stand-in answers that one request as a capture device.
int StandInIoctl(void*, int, unsigned long request, void* arg)
{
  // Any other request fails the way a driver refuses one it does not support, with -1 and EINVAL.
  if (request != VIDIOC_QUERYCAP) {
    errno = EINVAL;
    return -1;
  }
  auto* cap = static_cast<v4l2_capability*>(arg);
  *cap = v4l2_capability{};
  // Six bytes: the five letters and the terminating zero.
  std::memcpy(cap->driver, "bench", 6);
  // V4L2_CAP_DEVICE_CAPS declares that the device_caps field is filled in, so the two fields have
  // to be set together.
  cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
  cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  return 0;
}

libv4l_dev_ops StandInOps()
{
  // Value-initialised, so the hooks other than ioctl are null.
  libv4l_dev_ops ops{};
  ops.ioctl = StandInIoctl;
  return ops;
}

void RunV4lconvert(benchmark::State& state, uint32_t code, double bpp)
{
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const size_t pixels = static_cast<size_t>(w) * h;
  const size_t frameBytes = static_cast<size_t>(static_cast<double>(pixels) * bpp);
  const auto frame = Noise(frameBytes);
  std::vector<uint8_t> image(pixels * 3);
  // Static, so the table outlives each converter that is given its address; it is built once, on
  // the first run.
  static libv4l_dev_ops ops = StandInOps();
  // The descriptor is -1 because no device is open; StandInIoctl ignores the descriptor it
  // receives.
  v4lconvert_data* data = v4lconvert_create_with_dev_ops(-1, nullptr, &ops);
  if (!data) {
    state.SkipWithError("v4lconvert_create failed");
    return;
  }
  v4l2_format src{}, dst{};
  src.type = dst.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  src.fmt.pix.width = dst.fmt.pix.width = static_cast<uint32_t>(w);
  src.fmt.pix.height = dst.fmt.pix.height = static_cast<uint32_t>(h);
  src.fmt.pix.pixelformat = code;
  src.fmt.pix.field = dst.fmt.pix.field = V4L2_FIELD_NONE;
  // The planar formats state the luma row alone: 640 at width 640, where w * bpp would give 960 by
  // counting chroma. Packed YUYV gives 640 * 2 = 1280.
  src.fmt.pix.bytesperline =
      static_cast<uint32_t>(code == V4L2_PIX_FMT_YUV420 || code == V4L2_PIX_FMT_YVU420 ? w : static_cast<int>(w * bpp));
  src.fmt.pix.sizeimage = static_cast<uint32_t>(frameBytes);
  dst.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
  dst.fmt.pix.bytesperline = static_cast<uint32_t>(3 * w);
  dst.fmt.pix.sizeimage = static_cast<uint32_t>(image.size());
  for (auto _ : state) {
    static_cast<void>(_);
    // The cast is there because the library's signature takes a non-const source pointer.
    if (v4lconvert_convert(data, &src, &dst, const_cast<uint8_t*>(frame.data()), static_cast<int>(frameBytes),
                           image.data(), static_cast<int>(image.size())) < 0) {
      // The message is fetched while the converter still exists. Leaving by break, not return,
      // lets the destroy call below run.
      state.SkipWithError(v4lconvert_get_error_message(data));
      break;
    }
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  v4lconvert_destroy(data);
  PerPixel(state, pixels);
}
#endif

// Statistic over the repetitions of one benchmark: the lowest time is the one least disturbed by
// other load on the machine. The list must not be empty, as the result of min_element is
// dereferenced.
double Min(const std::vector<double>& v)
{
  return *std::min_element(v.begin(), v.end());
}

// Adds the settings shared by most benchmarks to one already registered. The argument order, width
// then height, is what the runners read back as range(0) and range(1).
void Sized(benchmark::internal::Benchmark* b)
{
  for (const auto& [w, h] : kSizes) b->Args({w, h});
  b->ArgNames({"w", "h"});
  b->Unit(benchmark::kMicrosecond);
  b->ComputeStatistics("min", Min);
}

// Registration order is also the default running order, so variants to be compared are registered
// next to each other.
int RegisterAll()
{
  // Runs first and is not reported: brings the core up to speed, so that the
  // first measured benchmark is not the one that pays for it.
  benchmark::RegisterBenchmark("bound/warmup", RunMemcpy)->Args({1920, 1080})->MinTime(1.0);
  for (const Format& f : kFormats) {
    const std::string base = std::string("ours/") + f.name;
    Sized(benchmark::RegisterBenchmark((base + "/best").c_str(), RunConverter, f.best, f.bytesPerPixel));
    Sized(benchmark::RegisterBenchmark((base + "/C").c_str(), RunConverter, f.c, f.bytesPerPixel));
    Sized(benchmark::RegisterBenchmark((base + "/SSE2").c_str(), RunConverter, f.sse2, f.bytesPerPixel));
    // The variants above SSE2 are registered only where the processor supports them; running one
    // elsewhere would stop the program with an illegal instruction.
    if (CpuSimdLevel() >= kSimdSsse3) {
      Sized(benchmark::RegisterBenchmark((base + "/SSSE3").c_str(), RunConverter, f.ssse3, f.bytesPerPixel));
    }
    if (CpuSimdLevel() >= kSimdAvx2) {
      Sized(benchmark::RegisterBenchmark((base + "/AVX2").c_str(), RunConverter, f.avx2, f.bytesPerPixel));
    }
  }
  Sized(benchmark::RegisterBenchmark("ours/SwapRedBluePPM", RunSwap));
  // The dispatcher in front of a converter, and on a frame too small to matter.
  Sized(benchmark::RegisterBenchmark("dispatch/YUYV", RunDispatcher, V4L2_PIX_FMT_YUYV, 2.0));
  // The frame is random bytes at 0.2 bytes a pixel, about 61440 plus the spare 64 at 640x480, not
  // an encoded picture; do not read the figure as the speed of decoding a real one.
  Sized(benchmark::RegisterBenchmark("dispatch/MJPG", RunDispatcher, V4L2_PIX_FMT_MJPEG, 0.2));
  // Two pixels are the smallest YUYV unit, 4 bytes, so nearly all the time is call overhead.
  // Subtract the direct call registered next to get the dispatcher's share. Sized is not used, so
  // the time unit stays at the default nanoseconds.
  benchmark::RegisterBenchmark("dispatch/YUYV_2x1", RunDispatcher, V4L2_PIX_FMT_YUYV, 2.0)
      ->Args({2, 1})
      ->ComputeStatistics("min", Min);
  benchmark::RegisterBenchmark("direct/yuyv_2_rgb24_2x1", RunConverter, yuyv_2_rgb24, 2.0)
      ->Args({2, 1})
      ->ComputeStatistics("min", Min);
  Sized(benchmark::RegisterBenchmark("bound/memcpy_image", RunMemcpy));

  // Padded rows against the same conversion packed, one after the other.
  struct Rows {
    const char* name;
    uint32_t code;
    // Bits in a packed row per pixel; for YU12 the luma row only, as RunFrameRows adds the chroma
    // itself.
    int rowBits;
    bool yu12;
  };
  const Rows rows[] = {{"YUYV", V4L2_PIX_FMT_YUYV, 16, false},  {"UYVY", V4L2_PIX_FMT_UYVY, 16, false},
                       {"YU12", V4L2_PIX_FMT_YUV420, 8, true},  {"RGB3", V4L2_PIX_FMT_RGB24, 24, false},
                       {"BGR3", V4L2_PIX_FMT_BGR24, 24, false}, {"BA81", V4L2_PIX_FMT_SBGGR8, 8, false},
                       {"GREY", V4L2_PIX_FMT_GREY, 8, false}};
  for (const Rows& r : rows) {
    // The 1920 must match the width in the Args below. YUYV gets 3840 + 64 = 3904 bytes a row;
    // YU12 gets 1984, which is even, so its chroma rows are exactly 992.
    const int64_t padded = 1920 * r.rowBits / 8 + 64;
    const std::string base = std::string("rows/") + r.name;
    benchmark::RegisterBenchmark((base + "/packed").c_str(), RunFrameRows, r.code, r.rowBits, r.yu12, int64_t{0})
        ->Args({1920, 1080})
        ->ComputeStatistics("min", Min);
    benchmark::RegisterBenchmark((base + "/padded64").c_str(), RunFrameRows, r.code, r.rowBits, r.yu12, padded)
        ->Args({1920, 1080})
        ->ComputeStatistics("min", Min);
  }
  // Shares its name with the 1920x1080 case above; the size the library appends to the name tells
  // them apart.
  benchmark::RegisterBenchmark("rows/YUYV/packed", RunFrameRows, V4L2_PIX_FMT_YUYV, 16, false, int64_t{0})
      ->Args({320, 240})
      ->ComputeStatistics("min", Min);
  // A row holds 320 * 2 = 640 bytes of pixels and 800 of padding, so the frame spans 345600 bytes
  // instead of 153600.
  benchmark::RegisterBenchmark("rows/YUYV/bpl1440", RunFrameRows, V4L2_PIX_FMT_YUYV, 16, false, int64_t{1440})
      ->Args({320, 240})
      ->ComputeStatistics("min", Min);

#ifdef VIDPROBE_BENCH_LINK_LIBYUV
  // The name gives the format and, after the colon, the libyuv calls that are timed.
  Sized(benchmark::RegisterBenchmark("libyuv/YUYV:YUY2ToARGB+ARGBToRAW", RunLibyuv, YuvLib::kYuy2, -1));
  Sized(benchmark::RegisterBenchmark("libyuv/UYVY:UYVYToARGB+ARGBToRAW", RunLibyuv, YuvLib::kUyvy, -1));
  Sized(benchmark::RegisterBenchmark("libyuv/YU12:I420ToRAW", RunLibyuv, YuvLib::kI420, -1));
  Sized(benchmark::RegisterBenchmark("libyuv/422P:I422ToRAW", RunLibyuv, YuvLib::kI422, -1));
  Sized(benchmark::RegisterBenchmark("libyuv/RGBP:RGB565ToARGB+ARGBToRAW", RunLibyuv, YuvLib::kRgb565, -1));
  Sized(benchmark::RegisterBenchmark("libyuv/BGR3:RAWToRGB24", RunLibyuv, YuvLib::kRaw, -1));
  Sized(benchmark::RegisterBenchmark("libyuv/BGR4:ARGBToRAW", RunLibyuv, YuvLib::kArgbToRaw, -1));
  Sized(benchmark::RegisterBenchmark("libyuv/RGB4:ARGBToRGB24", RunLibyuv, YuvLib::kArgbToRgb24, -1));
  // Limited to the x86 levels below AVX2, beside ours/<converter>/SSE2 and /SSSE3.
  const struct {
    const char* name;
    // The masks add up: the SSSE3 entry also includes SSE2, and each includes the x86 flag.
    int mask;
  } levels[] = {{"SSE2", libyuv::kCpuHasX86 | libyuv::kCpuHasSSE2},
                {"SSSE3", libyuv::kCpuHasX86 | libyuv::kCpuHasSSE2 | libyuv::kCpuHasSSSE3}};
  for (const auto& l : levels) {
    const std::string at = std::string("/") + l.name;
    Sized(benchmark::RegisterBenchmark(("libyuv/YUYV:YUY2ToARGB+ARGBToRAW" + at).c_str(), RunLibyuv, YuvLib::kYuy2,
                                       l.mask));
    Sized(benchmark::RegisterBenchmark(("libyuv/YU12:I420ToRAW" + at).c_str(), RunLibyuv, YuvLib::kI420, l.mask));
    Sized(benchmark::RegisterBenchmark(("libyuv/RGBP:RGB565ToARGB+ARGBToRAW" + at).c_str(), RunLibyuv, YuvLib::kRgb565,
                                       l.mask));
    Sized(benchmark::RegisterBenchmark(("libyuv/BGR4:ARGBToRAW" + at).c_str(), RunLibyuv, YuvLib::kArgbToRaw, l.mask));
  }
#endif
#ifdef VIDPROBE_BENCH_LINK_SWSCALE
  // After the colon stands the swscale source format; the destination is RGB24 in each case.
  Sized(benchmark::RegisterBenchmark("swscale/YUYV:YUYV422", RunSwscale, AV_PIX_FMT_YUYV422));
  Sized(benchmark::RegisterBenchmark("swscale/UYVY:UYVY422", RunSwscale, AV_PIX_FMT_UYVY422));
  Sized(benchmark::RegisterBenchmark("swscale/YU12:YUV420P", RunSwscale, AV_PIX_FMT_YUV420P));
  Sized(benchmark::RegisterBenchmark("swscale/422P:YUV422P", RunSwscale, AV_PIX_FMT_YUV422P));
  Sized(benchmark::RegisterBenchmark("swscale/RGBP:RGB565LE", RunSwscale, AV_PIX_FMT_RGB565LE));
  Sized(benchmark::RegisterBenchmark("swscale/RGBO:RGB555LE", RunSwscale, AV_PIX_FMT_RGB555LE));
  Sized(benchmark::RegisterBenchmark("swscale/BGR3:BGR24", RunSwscale, AV_PIX_FMT_BGR24));
  Sized(benchmark::RegisterBenchmark("swscale/BGR4:BGR0", RunSwscale, AV_PIX_FMT_BGR0));
  Sized(benchmark::RegisterBenchmark("swscale/RGB4:RGB0", RunSwscale, AV_PIX_FMT_RGB0));
#endif
#ifdef VIDPROBE_BENCH_LINK_V4LCONVERT
  // The last argument sizes the frame and, for packed formats, the row length as well, so it has
  // to agree with the format code.
  Sized(benchmark::RegisterBenchmark("v4lconvert/YUYV", RunV4lconvert, V4L2_PIX_FMT_YUYV, 2.0));
  Sized(benchmark::RegisterBenchmark("v4lconvert/UYVY", RunV4lconvert, V4L2_PIX_FMT_UYVY, 2.0));
  Sized(benchmark::RegisterBenchmark("v4lconvert/YU12", RunV4lconvert, V4L2_PIX_FMT_YUV420, 1.5));
  Sized(benchmark::RegisterBenchmark("v4lconvert/YV12", RunV4lconvert, V4L2_PIX_FMT_YVU420, 1.5));
  Sized(benchmark::RegisterBenchmark("v4lconvert/RGBP", RunV4lconvert, V4L2_PIX_FMT_RGB565, 2.0));
  Sized(benchmark::RegisterBenchmark("v4lconvert/BGR3", RunV4lconvert, V4L2_PIX_FMT_BGR24, 3.0));
#endif
  return 0;
}

// Its initialiser does the registration before main starts. It stands last because objects in one
// source file are initialised in order of definition, and RegisterAll reads kSizes and kFormats.
const int kRegistered = RegisterAll();

}  // namespace
