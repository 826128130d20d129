// SSSE3 kernels of the RGB and grey converters: the three-byte interleave and
// the four-to-three byte packing by byte shuffles, 16 pixels a step;
// byte-identical to the scalar definitions in RgbGreyConverters.cpp, which
// finish every remainder. Compiled for SSSE3 function by function and only
// called when the CPU reports SSSE3.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_ssse3.h"

namespace {

template <bool kSixBitGreen>
VIDPROBE_TARGET_SSSE3 size_t Rgb16Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i r, g, b;
    Rgb16Channels_SSE2<kSixBitGreen>(src + 2 * i, &r, &g, &b);
    StoreRgb16_SSSE3(r, g, b, dst + 3 * i);
  }
  return i;
}

VIDPROBE_TARGET_SSSE3 size_t Grey8Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i y = Load16(src + i);
    StoreRgb16_SSSE3(y, y, y, dst + 3 * i);
  }
  return i;
}

VIDPROBE_TARGET_SSSE3 size_t Grey16Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i y = HighBytes16_SSE2(src + 2 * i);
    StoreRgb16_SSSE3(y, y, y, dst + 3 * i);
  }
  return i;
}

// Four pixels of four bytes to twelve bytes at the bottom, in order (RGB32)
// or with bytes 0 and 2 exchanged (BGR32).
struct FourToThreeMasks {
  alignas(16) uint8_t keep[16], reverse[16];
};
constexpr FourToThreeMasks kFourToThree = {{0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80},
                                           {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0x80, 0x80, 0x80, 0x80}};

template <bool kReverse>
VIDPROBE_TARGET_SSSE3 size_t FourToThree(const uint8_t* src, uint8_t* dst, size_t n)
{
  const uint8_t* mask = kReverse ? kFourToThree.reverse : kFourToThree.keep;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8_t* s = src + 4 * i;
    Store4x12_SSE2(Shuffle_SSSE3(Load16(s), mask), Shuffle_SSSE3(Load16(s + 16), mask),
                   Shuffle_SSSE3(Load16(s + 32), mask), Shuffle_SSSE3(Load16(s + 48), mask), dst + 3 * i);
  }
  return i;
}

// Five pixels a shuffle: each 16-byte load at a pixel's start holds five
// whole pixels and the next pixel's first byte, which is stored back as it was
// (the next step, or the scalar code after the last, writes it again). Reads
// and writes stay within the run; in place, every byte a step loads is either
// untouched or was stored back unchanged.
VIDPROBE_TARGET_SSSE3 size_t Bgr24Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  alignas(16) static constexpr uint8_t kFive[16] = {2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15};
  const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kFive));
  const size_t end = 3 * n;
  size_t o = 0;
  for (; o + 61 <= end; o += 60) {
    const __m128i a = Load16(src + o);
    const __m128i b = Load16(src + o + 15);
    const __m128i c = Load16(src + o + 30);
    const __m128i d = Load16(src + o + 45);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o), _mm_shuffle_epi8(a, mask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o + 15), _mm_shuffle_epi8(b, mask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o + 30), _mm_shuffle_epi8(c, mask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o + 45), _mm_shuffle_epi8(d, mask));
  }
  for (; o + 16 <= end; o += 15) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o), _mm_shuffle_epi8(Load16(src + o), mask));
  }
  return o / 3;
}

}  // namespace

VIDPROBE_TARGET_SSSE3 size_t bgr24_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Bgr24Blocks(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t rgb555_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Rgb16Blocks<false>(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t rgb565_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Rgb16Blocks<true>(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t rgb32_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourToThree<false>(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t bgr32_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourToThree<true>(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t grey8_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Grey8Blocks(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t grey16_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Grey16Blocks(src, dst, n);
}

#endif
