// SSSE3 building blocks of the converters' SSSE3 kernels (x86 only): the
// three-byte interleave by byte shuffles (pshufb) in place of the SSE2
// unpack-and-shift sequence. Compiled for SSSE3 function by function and
// only called when the CPU has it.
#pragma once

#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "convert/SimdBlocks_sse2.h"

#define VIDPROBE_TARGET_SSSE3 __attribute__((target("ssse3")))

// Byte shuffles that interleave three 16-byte planes into 48 bytes: entry
// [k][c] picks, for output bytes 16k..16k+15, the plane-c bytes that land there.
struct InterleaveMasks16 {
  alignas(16) uint8_t m[3][3][16];
};

// Pixel p at plane byte p, or (split) the even pixels 0, 2, ..., 14 in bytes
// 0..7 and the odd ones in bytes 8..15, as a pack of even and odd 16-bit
// lanes leaves them.
constexpr InterleaveMasks16 MakeInterleaveMasks16(bool split = false)
{
  InterleaveMasks16 t{};
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 16; ++j) {
        const int n = 16 * k + j;
        const int p = n / 3;
        const int at = split ? (p % 2) * 8 + p / 2 : p;
        t.m[k][c][j] = (n % 3 == c) ? static_cast<uint8_t>(at) : 0x80;
      }
  return t;
}

inline constexpr InterleaveMasks16 kInterleaveMasks16 = MakeInterleaveMasks16();
inline constexpr InterleaveMasks16 kInterleaveMasksSplit16 = MakeInterleaveMasks16(true);

VIDPROBE_TARGET_SSSE3 inline __m128i Shuffle_SSSE3(__m128i x, const uint8_t* mask)
{
  return _mm_shuffle_epi8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
}

// 16 R, 16 G and 16 B bytes (pixels in the order of `masks`) -> 16 RGB24
// pixels (48 bytes) at dst.
VIDPROBE_TARGET_SSSE3 inline void StoreRgb16_SSSE3(__m128i r, __m128i g, __m128i b, uint8_t* dst,
                                                   const InterleaveMasks16& masks = kInterleaveMasks16)
{
  for (int k = 0; k < 3; ++k) {
    const auto* m = masks.m[k];
    const __m128i out =
        _mm_or_si128(_mm_or_si128(Shuffle_SSSE3(r, m[0]), Shuffle_SSSE3(g, m[1])), Shuffle_SSSE3(b, m[2]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + ptrdiff_t{16} * k), out);
  }
}

// Byte shuffles that interleave three planes of 8 words into 48 bytes, pixel
// pair i's 6 bytes being word i of planes 0, 1 and 2 in turn (the layout of
// StoreWordPlanes_SSE2): entry [k][c] picks, for output bytes 16k..16k+15,
// the plane-c bytes that land there.
constexpr InterleaveMasks16 MakeWordInterleaveMasks16()
{
  InterleaveMasks16 t{};
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 16; ++j) {
        const int n = 16 * k + j;
        t.m[k][c][j] = (n % 6) / 2 == c ? static_cast<uint8_t>(2 * (n / 6) + n % 2) : 0x80;
      }
  return t;
}

inline constexpr InterleaveMasks16 kWordInterleaveMasks16 = MakeWordInterleaveMasks16();

// As StoreWordPlanes_SSE2, by byte shuffles: the three-plane interleave of
// StoreRgb16_SSSE3 with the word masks.
VIDPROBE_TARGET_SSSE3 inline void StoreWordPlanes_SSSE3(__m128i w0, __m128i w1, __m128i w2, uint8_t* dst)
{
  StoreRgb16_SSSE3(w0, w1, w2, dst, kWordInterleaveMasks16);
}

// As EmitYuv16_SSE2, with the shuffle interleave.
template <bool kRule8>
VIDPROBE_TARGET_SSSE3 inline void EmitYuv16_SSSE3(__m128i ylo, __m128i yhi, const PixelTermsSse2& t, uint8_t* dst)
{
  __m128i r, g, b;
  YuvBytes16_SSE2<kRule8>(ylo, yhi, t, &r, &g, &b);
  StoreRgb16_SSSE3(r, g, b, dst);
}
