// Packed YUV converters ("YUYV", "UYVY", "Y41P") by the 8-bit YUV rule: the
// scalar definitions and every form built on them. The vector kernels are in
// PackedYuvConverters_sse2.cpp, _ssse3.cpp, _avx2.cpp and _neon.cpp.
#include "convert/ByteSource.h"
#include "convert/Converters.h"
#include "convert/YuvRules.h"

namespace {

// Pixel pairs of four bytes; kY1, kU, kY2, kV give where each sample sits.
template <size_t kY1, size_t kU, size_t kY2, size_t kV, class Src>
void PairRun(Src s, size_t pairs, uint8_t* d)
{
  for (size_t i = 0; i < pairs; ++i, d += 6) {
    const size_t o = 4 * i;
    const ChromaTerms t = Yuv8Terms(s[o + kU] - 128, s[o + kV] - 128);
    Yuv8Pixel(s[o + kY1], t, d);
    Yuv8Pixel(s[o + kY2], t, d + 3);
  }
}

template <class Src>
void YuyvRun(Src s, size_t pairs, uint8_t* d)
{
  PairRun<0, 1, 2, 3>(s, pairs, d);
}

template <class Src>
void UyvyRun(Src s, size_t pairs, uint8_t* d)
{
  PairRun<1, 0, 3, 2>(s, pairs, d);
}

// Groups U, Y0, Y1, V, Y2, Y3 of four pixels.
template <class Src>
void Y41pRun(Src s, size_t groups, uint8_t* d)
{
  for (size_t i = 0; i < groups; ++i, d += 12) {
    const size_t o = 6 * i;
    const ChromaTerms t = Yuv8Terms(s[o] - 128, s[o + 3] - 128);
    Yuv8Pixel(s[o + 1], t, d);
    Yuv8Pixel(s[o + 2], t, d + 3);
    Yuv8Pixel(s[o + 4], t, d + 6);
    Yuv8Pixel(s[o + 5], t, d + 9);
  }
}

// Pixels of three bytes Y, U, V: the 8-bit rule per pixel.
template <class Src>
void Yuv24Run(Src s, size_t pixels, uint8_t* d)
{
  for (size_t i = 0; i < pixels; ++i, d += 3) {
    const size_t o = 3 * i;
    Yuv8Pixel(s[o], Yuv8Terms(s[o + 1] - 128, s[o + 2] - 128), d);
  }
}

size_t PairCount(int width, int height)
{
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(height) * static_cast<size_t>(width >> 1);
}

size_t GroupCount(int width, int height)
{
  const size_t n = PixelCount(width, height);
  return n >= 4 ? n / 4 : 0;
}

constexpr auto kYuyv = VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, yuyv_blocks);
constexpr auto kUyvy = VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, uyvy_blocks);
constexpr LevelKernels<BlockKernel> kYuv24{nullptr, nullptr, nullptr, nullptr};
constexpr auto kY41p = VIDPROBE_LEVEL_KERNELS(BlockKernelFn, y41p_blocks);

}  // namespace

VIDPROBE_DEFINE_UNIT_CONVERTER(yuyv_2_rgb24, YuyvRun, kYuyv, 4, 6, PairCount)
VIDPROBE_DEFINE_UNIT_CONVERTER(uyvy_2_rgb24, UyvyRun, kUyvy, 4, 6, PairCount)
VIDPROBE_DEFINE_UNIT_CONVERTER(yuv411_2_rgb24, Y41pRun, kY41p, 6, 12, GroupCount)
VIDPROBE_DEFINE_UNIT_CONVERTER(yuv24_2_rgb24, Yuv24Run, kYuv24, 3, 3, PixelCount)
