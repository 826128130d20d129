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

// Pixels of four bytes to three, 16 a step. Each load of four pixels is
// shuffled to its twelve bytes where the byte alignment that joins it to its
// neighbours wants them: load 0 at the top; load 1's first four bytes at the
// bottom and its last eight at the top; load 2's first eight at the bottom and
// its last four at the top; load 3 at the bottom. Three palignr then give the
// three 16-byte stores. kReverse exchanges bytes 0 and 2 of every pixel (BGR32);
// kXFirst takes bytes 1..3 of every pixel in place of 0..2.
struct FourToThreeMasks {
  alignas(16) uint8_t m[2][2][4][16];
};
constexpr FourToThreeMasks MakeFourToThreeMasks()
{
  // Where the output bytes of each load go: position -> output byte index
  // (0..11) of that load, or -1 for a cleared byte.
  constexpr int kPlace[4][16] = {
      {-1, -1, -1, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
      {0, 1, 2, 3, -1, -1, -1, -1, 4, 5, 6, 7, 8, 9, 10, 11},
      {0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1, 8, 9, 10, 11},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1, -1, -1, -1},
  };
  FourToThreeMasks t{};
  for (int first = 0; first < 2; ++first) {
    for (int rev = 0; rev < 2; ++rev) {
      for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 16; ++j) {
          const int o = kPlace[k][j];
          if (o < 0) {
            t.m[first][rev][k][j] = 0x80;
            continue;
          }
          const int pixel = o / 3;
          const int byte = o % 3;
          t.m[first][rev][k][j] = static_cast<uint8_t>(4 * pixel + first + (rev != 0 ? 2 - byte : byte));
        }
      }
    }
  }
  return t;
}
constexpr FourToThreeMasks kFourToThree = MakeFourToThreeMasks();

struct FourToThreeRegs {
  __m128i m[4];
};

VIDPROBE_TARGET_SSSE3 inline void FourToThree16(const uint8_t* s, uint8_t* o, const FourToThreeRegs& r)
{
  const __m128i a = _mm_shuffle_epi8(Load16(s), r.m[0]);
  const __m128i b = _mm_shuffle_epi8(Load16(s + 16), r.m[1]);
  const __m128i c = _mm_shuffle_epi8(Load16(s + 32), r.m[2]);
  const __m128i d = _mm_shuffle_epi8(Load16(s + 48), r.m[3]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_alignr_epi8(b, a, 4));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_alignr_epi8(c, b, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_alignr_epi8(d, c, 12));
}

// Two steps of 16 a loop turn: from memory, two cache lines read a turn keep
// more misses in flight than one.
template <bool kReverse, bool kXFirst = false>
VIDPROBE_TARGET_SSSE3 size_t FourToThree(const uint8_t* src, uint8_t* dst, size_t n)
{
  const auto& masks = kFourToThree.m[kXFirst ? 1 : 0][kReverse ? 1 : 0];
  FourToThreeRegs r;
  for (int k = 0; k < 4; ++k) r.m[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks[k]));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    FourToThree16(src + 4 * i, dst + 3 * i, r);
    FourToThree16(src + 4 * i + 64, dst + 3 * i + 48, r);
  }
  if (i + 16 <= n) {
    FourToThree16(src + 4 * i, dst + 3 * i, r);
    i += 16;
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
VIDPROBE_TARGET_SSSE3 size_t xrgb32_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourToThree<false, true>(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t xbgr32_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourToThree<true, true>(src, dst, n);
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
