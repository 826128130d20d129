// AVX2 building blocks shared by the converters' AVX2 kernels (x86 only):
// the steps of SimdBlocks_sse2.h on two independent 128-bit lanes (lane 0
// holds the first 16 pixels of a block of 32, lane 1 the next 16). Every
// function is compiled for AVX2 and only called when the CPU has it.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "convert/SimdBlocks_sse2.h"

#define VIDPROBE_TARGET_AVX2 __attribute__((target("avx2")))

struct TermsAvx2 {
  __m256i r, g, b;
};

template <bool kRule8>
VIDPROBE_TARGET_AVX2 inline TermsAvx2 Terms_AVX2(__m256i uv)
{
  if constexpr (kRule8) {
    return TermsAvx2{_mm256_srai_epi32(_mm256_madd_epi16(uv, _mm256_set1_epi32(WordPair(0, 359))), 8),
                     _mm256_srai_epi32(_mm256_madd_epi16(uv, _mm256_set1_epi32(WordPair(88, 183))), 8),
                     _mm256_srai_epi32(_mm256_madd_epi16(uv, _mm256_set1_epi32(WordPair(454, 0))), 8)};
  } else {
    const __m256i vHigh = _mm256_and_si256(uv, _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u)));
    const __m256i r = _mm256_add_epi32(_mm256_madd_epi16(uv, _mm256_set1_epi32(WordPair(0, 26345))), vHigh);
    const __m256i g = _mm256_sub_epi32(_mm256_madd_epi16(uv, _mm256_set1_epi32(WordPair(-22553, 18735))), vHigh);
    const __m256i b =
        _mm256_add_epi32(_mm256_madd_epi16(uv, _mm256_set1_epi32(WordPair(-14943, 0))), _mm256_slli_epi32(uv, 17));
    return TermsAvx2{_mm256_srai_epi32(r, 16), _mm256_srai_epi32(g, 16), _mm256_srai_epi32(b, 16)};
  }
}

struct PixelTermsAvx2 {
  __m256i rlo, rhi, glo, ghi, blo, bhi;
};

// A term in each 32-bit lane (small enough for 16 bits) copied into both of
// its 16-bit words: lanes of pairs 0..3 become pixels 0..7. Shifts and blends
// rather than packs and unpacks keep this off the shuffle unit.
VIDPROBE_TARGET_AVX2 inline __m256i SpreadPair_AVX2(__m256i t)
{
  return _mm256_blend_epi16(t, _mm256_slli_epi32(t, 16), 0xAA);
}

VIDPROBE_TARGET_AVX2 inline PixelTermsAvx2 PairTerms_AVX2(const TermsAvx2& a, const TermsAvx2& b)
{
  return PixelTermsAvx2{SpreadPair_AVX2(a.r), SpreadPair_AVX2(b.r), SpreadPair_AVX2(a.g),
                        SpreadPair_AVX2(b.g), SpreadPair_AVX2(a.b), SpreadPair_AVX2(b.b)};
}

VIDPROBE_TARGET_AVX2 inline void SpreadQuads_AVX2(__m256i a, __m256i* lo, __m256i* hi)
{
  const __m256i t = _mm256_packs_epi32(a, a);
  const __m256i x = _mm256_unpacklo_epi16(t, t);
  *lo = _mm256_unpacklo_epi32(x, x);
  *hi = _mm256_unpackhi_epi32(x, x);
}

VIDPROBE_TARGET_AVX2 inline PixelTermsAvx2 QuadTerms_AVX2(const TermsAvx2& a)
{
  PixelTermsAvx2 p;
  SpreadQuads_AVX2(a.r, &p.rlo, &p.rhi);
  SpreadQuads_AVX2(a.g, &p.glo, &p.ghi);
  SpreadQuads_AVX2(a.b, &p.blo, &p.bhi);
  return p;
}

// Byte shuffles that interleave three 16-byte planes into 48 bytes: entry
// [k][c] picks, for output bytes 16k..16k+15, the plane-c bytes that land there.
struct InterleaveMasks {
  alignas(32) uint8_t m[3][3][32];
};

// Pixel p at lane byte p, or (split) the lane's even pixels 0, 2, ..., 14 in
// bytes 0..7 and its odd ones in bytes 8..15, as a pack of even and odd
// 16-bit lanes leaves them.
constexpr InterleaveMasks MakeInterleaveMasks(bool split = false)
{
  InterleaveMasks t{};
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 32; ++j) {
        const int n = 16 * k + (j & 15);
        const int p = n / 3;
        const int at = split ? (p % 2) * 8 + p / 2 : p;
        t.m[k][c][j] = (n % 3 == c) ? static_cast<uint8_t>(at) : 0x80;
      }
  return t;
}

inline constexpr InterleaveMasks kInterleaveMasks = MakeInterleaveMasks();
inline constexpr InterleaveMasks kInterleaveMasksSplit = MakeInterleaveMasks(true);

// 32 R, G and B bytes (pixels 0..15 in lane 0, 16..31 in lane 1, each lane in
// the order of `masks`) -> 96 bytes.
VIDPROBE_TARGET_AVX2 inline __m256i Interleave_AVX2(int k, __m256i r, __m256i g, __m256i b,
                                                    const InterleaveMasks& masks = kInterleaveMasks)
{
  const auto* m = masks.m[k];
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_shuffle_epi8(r, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[0]))),
                      _mm256_shuffle_epi8(g, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[1])))),
      _mm256_shuffle_epi8(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[2]))));
}

// 32 R, G and B bytes (pixels 0..15 in lane 0, 16..31 in lane 1, each lane in
// the order of `masks`) -> 96 bytes.
VIDPROBE_TARGET_AVX2 inline void StoreRgb32_AVX2(__m256i r, __m256i g, __m256i b, uint8_t* dst,
                                                 const InterleaveMasks& masks = kInterleaveMasks)
{
  const __m256i out0 = Interleave_AVX2(0, r, g, b, masks);
  const __m256i out1 = Interleave_AVX2(1, r, g, b, masks);
  const __m256i out2 = Interleave_AVX2(2, r, g, b, masks);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(out0, out1, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), _mm256_blend_epi32(out2, out0, 0xF0));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64), _mm256_permute2x128_si256(out1, out2, 0x31));
}

template <bool kRule8>
VIDPROBE_TARGET_AVX2 inline void EmitYuv32_AVX2(__m256i ylo, __m256i yhi, const PixelTermsAvx2& t, uint8_t* dst)
{
  const __m256i r = _mm256_packus_epi16(_mm256_add_epi16(ylo, t.rlo), _mm256_add_epi16(yhi, t.rhi));
  __m256i g;
  if constexpr (kRule8) {
    g = _mm256_packus_epi16(_mm256_sub_epi16(ylo, t.glo), _mm256_sub_epi16(yhi, t.ghi));
  } else {
    g = _mm256_packus_epi16(_mm256_add_epi16(ylo, t.glo), _mm256_add_epi16(yhi, t.ghi));
  }
  const __m256i b = _mm256_packus_epi16(_mm256_add_epi16(ylo, t.blo), _mm256_add_epi16(yhi, t.bhi));
  StoreRgb32_AVX2(r, g, b, dst);
}

// Two 16-byte loads placed in the low and high lane.
VIDPROBE_TARGET_AVX2 inline __m256i LoadLanes_AVX2(const uint8_t* lo, const uint8_t* hi)
{
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

VIDPROBE_TARGET_AVX2 inline __m256i Load32(const uint8_t* p)
{
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VIDPROBE_TARGET_AVX2 inline __m256i LoadMask_AVX2(const uint8_t* m)
{
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}
