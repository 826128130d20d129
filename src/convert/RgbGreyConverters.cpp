// RGB and grey converters and the red-blue swap: the scalar definitions and
// every form built on them. The vector kernels are in
// RgbGreyConverters_sse2.cpp, _ssse3.cpp, _avx2.cpp and _neon.cpp.
#include <cstring>

#include "convert/ByteSource.h"
#include "convert/Converters.h"

namespace {

// Scalar definitions: n pixels from the source, three bytes R, G, B each to dst.

template <class Src>
void Rgb555Run(Src s, size_t n, uint8_t* d)
{
  // Pixels are 16-bit words stored low byte first, laid out 0RRRRRGG GGGBBBBB from the top bit
  // down. Each five-bit field moves to the top of its output byte with the low three bits left
  // zero, so the word 0x7FFF becomes 248, 248, 248 and not 255.
  for (size_t i = 0; i < n; ++i, d += 3) {
    const uint32_t b0 = s[2 * i];
    const uint32_t b1 = s[2 * i + 1];
    d[0] = static_cast<uint8_t>((b1 & 0x7C) << 1);
    // Green straddles both bytes: its low three bits come from b0 and land in bits 3..5, its high
    // two from b1 and land in bits 6..7. With b0 = 0xE0 and b1 = 0x03 that is 0x38 | 0xC0 = 0xF8.
    d[1] = static_cast<uint8_t>(((b0 & 0xE0) >> 2) | ((b1 << 6) & 0xFF));
    d[2] = static_cast<uint8_t>((b0 << 3) & 0xFF);
  }
}

template <class Src>
void Rgb565Run(Src s, size_t n, uint8_t* d)
{
  for (size_t i = 0; i < n; ++i, d += 3) {
    // Building the word from single bytes keeps the result independent of the host's byte order
    // and of alignment.
    const uint32_t w = s[2 * i] | (static_cast<uint32_t>(s[2 * i + 1]) << 8);
    d[0] = static_cast<uint8_t>((w & 0xF800) >> 8);
    // Green has six bits here, so its largest value is 0xFC: w = 0x07E0 shifted left by 5 is
    // 0xFC00, whose high byte is 252.
    d[1] = static_cast<uint8_t>(((w << 5) & 0xFC00) >> 8);
    d[2] = static_cast<uint8_t>(((w << 11) & 0xFFFF) >> 8);
  }
}

// Pixels of `bpp` bytes whose bytes r, g, b are copied in that order.
template <size_t bpp, size_t r, size_t g, size_t b, class Src>
void PickRun(Src s, size_t n, uint8_t* d)
{
  for (size_t i = 0; i < n; ++i, d += 3) {
    // Each byte is stored before the next is read, so a reversed order can't run in place: with r
    // = 2 and b = 0, d[2] would receive the value just written to d[0].
    d[0] = s[bpp * i + r];
    d[1] = s[bpp * i + g];
    d[2] = s[bpp * i + b];
  }
}

template <class Src>
void Rgb32Run(Src s, size_t n, uint8_t* d)
{
  PickRun<4, 0, 1, 2>(s, n, d);
}
template <class Src>
void Bgr32Run(Src s, size_t n, uint8_t* d)
{
  PickRun<4, 2, 1, 0>(s, n, d);
}
// Bytes X, R, G, B and X, B, G, R.
template <class Src>
void Xrgb32Run(Src s, size_t n, uint8_t* d)
{
  PickRun<4, 1, 2, 3>(s, n, d);
}
template <class Src>
void Xbgr32Run(Src s, size_t n, uint8_t* d)
{
  PickRun<4, 3, 2, 1>(s, n, d);
}
template <class Src>
void Rgb24Run(Src s, size_t n, uint8_t* d)
{
  PickRun<3, 0, 1, 2>(s, n, d);
}
template <class Src>
void Bgr24Run(Src s, size_t n, uint8_t* d)
{
  PickRun<3, 2, 1, 0>(s, n, d);
}
template <class Src>
void Grey8Run(Src s, size_t n, uint8_t* d)
{
  PickRun<1, 0, 0, 0>(s, n, d);
}
// The high byte of each little-endian 16-bit sample.
template <class Src>
void Grey16Run(Src s, size_t n, uint8_t* d)
{
  PickRun<2, 1, 1, 1>(s, n, d);
}

// rgb24 is a straight copy at every vector level.
size_t CopyBlocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  // The test keeps memcpy from being called for an empty run, where null pointers would be
  // undefined behaviour even with a size of zero.
  if (n) std::memcpy(dst, src, 3 * n);
  return n;
}

constexpr auto kRgb555 = VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, rgb555_blocks);
constexpr auto kRgb565 = VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, rgb565_blocks);
constexpr auto kRgb32 = VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, rgb32_blocks);
constexpr auto kBgr32 = VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, bgr32_blocks);
constexpr auto kXrgb32 = VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, xrgb32_blocks);
constexpr auto kXbgr32 = VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, xbgr32_blocks);
constexpr LevelKernels<BlockKernel> kRgb24{CopyBlocks, CopyBlocks, CopyBlocks, CopyBlocks};
// The SSSE3 shuffle of five pixels a step beats 32-byte blends at AVX2 too.
constexpr auto kBgr24 = VIDPROBE_LEVEL_KERNELS_UP_TO_SSSE3(BlockKernelFn, bgr24_blocks);
constexpr auto kGrey8 = VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, grey8_blocks);
constexpr auto kGrey16 = VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, grey16_blocks);
constexpr auto kSwap = VIDPROBE_LEVEL_KERNELS(BlockKernelFn, swap_blocks);

}  // namespace

VIDPROBE_DEFINE_UNIT_CONVERTER(rgb555_2_rgb24, Rgb555Run, kRgb555, 2, 3, PixelCount)
VIDPROBE_DEFINE_UNIT_CONVERTER(rgb565_2_rgb24, Rgb565Run, kRgb565, 2, 3, PixelCount)
VIDPROBE_DEFINE_UNIT_CONVERTER(rgb32_2_rgb24, Rgb32Run, kRgb32, 4, 3, PixelCount)
VIDPROBE_DEFINE_UNIT_CONVERTER(bgr32_2_rgb24, Bgr32Run, kBgr32, 4, 3, PixelCount)
VIDPROBE_DEFINE_UNIT_CONVERTER(xrgb32_2_rgb24, Xrgb32Run, kXrgb32, 4, 3, PixelCount)
VIDPROBE_DEFINE_UNIT_CONVERTER(xbgr32_2_rgb24, Xbgr32Run, kXbgr32, 4, 3, PixelCount)
VIDPROBE_DEFINE_UNIT_CONVERTER(rgb24_2_rgb24, Rgb24Run, kRgb24, 3, 3, PixelCount)
VIDPROBE_DEFINE_UNIT_CONVERTER(bgr24_2_rgb24, Bgr24Run, kBgr24, 3, 3, PixelCount)
VIDPROBE_DEFINE_UNIT_CONVERTER(grey8_2_rgb24, Grey8Run, kGrey8, 1, 3, PixelCount)
VIDPROBE_DEFINE_UNIT_CONVERTER(grey16_2_rgb24, Grey16Run, kGrey16, 2, 3, PixelCount)

void SwapRedBluePPM_C(uint8_t* ppmimgdata, int width, int height)
{
  const size_t size = PixelCount(width, height) * 3;
  // size is unsigned, so without the first test an empty image would make size - 3 wrap to a huge
  // bound.
  for (size_t i = 0; size >= 3 && i <= size - 3; i += 3) {
    const uint8_t t = ppmimgdata[i];
    ppmimgdata[i] = ppmimgdata[i + 2];
    ppmimgdata[i + 2] = t;
  }
}

namespace {
void SwapAt(SimdLevel level, uint8_t* ppmimgdata, int width, int height)
{
  const size_t n = PixelCount(width, height);
  const BlockKernel kernel = KernelAt(kSwap, level);
  // A null kernel leaves done at 0, and the scalar code then swaps the whole image.
  const size_t done = kernel ? kernel(ppmimgdata, ppmimgdata, n) : 0;
  // The remainder is passed on as an image of one row, or of no rows when nothing is left. With
  // 16-pixel blocks and n = 40, done is 32 and the last 8 pixels start at byte 96.
  SwapRedBluePPM_C(ppmimgdata + 3 * done, static_cast<int>(n - done), n > done ? 1 : 0);
}
}  // namespace

void SwapRedBluePPM_SSE2(uint8_t* ppmimgdata, int width, int height)
{
  SwapAt(RunnableLevel(kSimdSse2), ppmimgdata, width, height);
}
void SwapRedBluePPM_AVX2(uint8_t* ppmimgdata, int width, int height)
{
  SwapAt(RunnableLevel(kSimdAvx2), ppmimgdata, width, height);
}
void SwapRedBluePPM(uint8_t* ppmimgdata, int width, int height)
{
  SwapAt(SimdLevelInUse(), ppmimgdata, width, height);
}
