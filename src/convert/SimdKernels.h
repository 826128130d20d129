// Vector building blocks shared by the optimised converters (x86 only): the
// chroma terms of both YUV rules in 16/32-bit lanes, their spreading to pixel
// resolution, and the interleaving of R, G and B byte vectors into RGB24.
// Every step is exact integer arithmetic; the scalar rules in YuvRules.h are
// the definition they reproduce.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define VIDPROBE_HAVE_X86_SIMD 1
#include <immintrin.h>

#include <array>
#include <cstdint>

#define VIDPROBE_TARGET_AVX2 __attribute__((target("avx2")))

// A 32-bit lane holding `lo` in its low 16-bit word and `hi` in its high word.
constexpr int32_t WordPair(int lo, int hi)
{
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) | static_cast<uint16_t>(lo));
}

// Chroma terms, one per 32-bit lane, from lanes holding (u, v) as 16-bit words
// with 128 already taken off.
//
// 8-bit rule: the products and the green sum are formed exactly in 32 bits by
// a multiply-add of word pairs, then shifted arithmetically by 8.
//
// 16.16 rule: only the shifted term matters, since (Y * 65536 + t) >> 16 is
// Y + (t >> 16). Factors above 16 bits are split into a multiple of 65536 plus
// a 16-bit part: 91881 v = 65536 v + 26345 v, 116129 u = 131072 u - 14943 u,
// -46801 v = -65536 v + 18735 v, where 65536 v is the v word left in place
// (lane & 0xFFFF0000) and 131072 u the u word shifted left by 17.
struct TermsSse2 {
  __m128i r, g, b;
};

inline TermsSse2 Terms8_SSE2(__m128i uv)
{
  return TermsSse2{_mm_srai_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(WordPair(0, 359))), 8),
                   _mm_srai_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(WordPair(88, 183))), 8),
                   _mm_srai_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(WordPair(454, 0))), 8)};
}

inline TermsSse2 Terms1616_SSE2(__m128i uv)
{
  const __m128i vHigh = _mm_and_si128(uv, _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u)));
  const __m128i r = _mm_add_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(WordPair(0, 26345))), vHigh);
  const __m128i g = _mm_sub_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(WordPair(-22553, 18735))), vHigh);
  const __m128i b = _mm_add_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(WordPair(-14943, 0))), _mm_slli_epi32(uv, 17));
  return TermsSse2{_mm_srai_epi32(r, 16), _mm_srai_epi32(g, 16), _mm_srai_epi32(b, 16)};
}

template <bool kRule8>
inline TermsSse2 Terms_SSE2(__m128i uv)
{
  if constexpr (kRule8) {
    return Terms8_SSE2(uv);
  } else {
    return Terms1616_SSE2(uv);
  }
}

// Terms of 16 pixels as 16-bit words: pixels 0..7 in lo, 8..15 in hi.
struct PixelTermsSse2 {
  __m128i rlo, rhi, glo, ghi, blo, bhi;
};

inline void SpreadPairs_SSE2(__m128i a, __m128i b, __m128i* lo, __m128i* hi)
{
  const __m128i t = _mm_packs_epi32(a, b);
  *lo = _mm_unpacklo_epi16(t, t);
  *hi = _mm_unpackhi_epi16(t, t);
}

// Pairs a (chroma samples 0..3) and b (4..7), each shared by two pixels.
inline PixelTermsSse2 PairTerms_SSE2(const TermsSse2& a, const TermsSse2& b)
{
  PixelTermsSse2 p;
  SpreadPairs_SSE2(a.r, b.r, &p.rlo, &p.rhi);
  SpreadPairs_SSE2(a.g, b.g, &p.glo, &p.ghi);
  SpreadPairs_SSE2(a.b, b.b, &p.blo, &p.bhi);
  return p;
}

inline void SpreadQuads_SSE2(__m128i a, __m128i* lo, __m128i* hi)
{
  const __m128i t = _mm_packs_epi32(a, a);
  const __m128i x = _mm_unpacklo_epi16(t, t);
  *lo = _mm_unpacklo_epi32(x, x);
  *hi = _mm_unpackhi_epi32(x, x);
}

// Chroma samples 0..3, each shared by four pixels.
inline PixelTermsSse2 QuadTerms_SSE2(const TermsSse2& a)
{
  PixelTermsSse2 p;
  SpreadQuads_SSE2(a.r, &p.rlo, &p.rhi);
  SpreadQuads_SSE2(a.g, &p.glo, &p.ghi);
  SpreadQuads_SSE2(a.b, &p.blo, &p.bhi);
  return p;
}

// Four pixels R, G, B, 0 in 32-bit lanes -> 12 bytes R, G, B at the bottom,
// zeros above.
inline __m128i Pack4To3_SSE2(__m128i q)
{
  const __m128i even = _mm_and_si128(q, _mm_set_epi32(0, -1, 0, -1));
  const __m128i odd = _mm_and_si128(_mm_srli_epi64(q, 8), _mm_set_epi32(0xFFFF, static_cast<int32_t>(0xFF000000u),
                                                                        0xFFFF, static_cast<int32_t>(0xFF000000u)));
  const __m128i six = _mm_or_si128(even, odd);  // 6 bytes in each 64-bit half
  return _mm_or_si128(_mm_and_si128(six, _mm_set_epi32(0, 0, -1, -1)),
                      _mm_srli_si128(_mm_and_si128(six, _mm_set_epi32(-1, -1, 0, 0)), 2));
}

// Four groups of 12 bytes (as left by Pack4To3_SSE2) -> 48 bytes at dst.
inline void Store4x12_SSE2(__m128i c0, __m128i c1, __m128i c2, __m128i c3, uint8_t* dst)
{
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
}

// 16 R, 16 G and 16 B bytes -> 16 RGB24 pixels (48 bytes) at dst.
inline void StoreRgb16_SSE2(__m128i r, __m128i g, __m128i b, uint8_t* dst)
{
  const __m128i zero = _mm_setzero_si128();
  const __m128i rgLo = _mm_unpacklo_epi8(r, g);
  const __m128i rgHi = _mm_unpackhi_epi8(r, g);
  const __m128i bLo = _mm_unpacklo_epi8(b, zero);
  const __m128i bHi = _mm_unpackhi_epi8(b, zero);
  Store4x12_SSE2(Pack4To3_SSE2(_mm_unpacklo_epi16(rgLo, bLo)), Pack4To3_SSE2(_mm_unpackhi_epi16(rgLo, bLo)),
                 Pack4To3_SSE2(_mm_unpacklo_epi16(rgHi, bHi)), Pack4To3_SSE2(_mm_unpackhi_epi16(rgHi, bHi)), dst);
}

// 16 pixels from their lumas (16-bit words) and chroma terms, through the
// byte clamp (saturating pack). The 8-bit rule subtracts its green term.
template <bool kRule8>
inline void EmitYuv16_SSE2(__m128i ylo, __m128i yhi, const PixelTermsSse2& t, uint8_t* dst)
{
  const __m128i r = _mm_packus_epi16(_mm_add_epi16(ylo, t.rlo), _mm_add_epi16(yhi, t.rhi));
  __m128i g;
  if constexpr (kRule8) {
    g = _mm_packus_epi16(_mm_sub_epi16(ylo, t.glo), _mm_sub_epi16(yhi, t.ghi));
  } else {
    g = _mm_packus_epi16(_mm_add_epi16(ylo, t.glo), _mm_add_epi16(yhi, t.ghi));
  }
  const __m128i b = _mm_packus_epi16(_mm_add_epi16(ylo, t.blo), _mm_add_epi16(yhi, t.bhi));
  StoreRgb16_SSE2(r, g, b, dst);
}

// ---- AVX2: the same steps on two independent 128-bit lanes (lane 0 holds
// the first 16 pixels of a block of 32, lane 1 the next 16).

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

constexpr InterleaveMasks MakeInterleaveMasks()
{
  InterleaveMasks t{};
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 32; ++j) {
        const int n = 16 * k + (j & 15);
        t.m[k][c][j] = (n % 3 == c) ? static_cast<uint8_t>(n / 3) : 0x80;
      }
  return t;
}

inline constexpr InterleaveMasks kInterleaveMasks = MakeInterleaveMasks();

// 32 R, G and B bytes (pixels 0..15 in lane 0, 16..31 in lane 1) -> 96 bytes.
VIDPROBE_TARGET_AVX2 inline __m256i Interleave_AVX2(int k, __m256i r, __m256i g, __m256i b)
{
  const auto* m = kInterleaveMasks.m[k];
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_shuffle_epi8(r, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[0]))),
                      _mm256_shuffle_epi8(g, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[1])))),
      _mm256_shuffle_epi8(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[2]))));
}

// 32 R, G and B bytes (pixels 0..15 in lane 0, 16..31 in lane 1) -> 96 bytes.
VIDPROBE_TARGET_AVX2 inline void StoreRgb32_AVX2(__m256i r, __m256i g, __m256i b, uint8_t* dst)
{
  const __m256i out0 = Interleave_AVX2(0, r, g, b);
  const __m256i out1 = Interleave_AVX2(1, r, g, b);
  const __m256i out2 = Interleave_AVX2(2, r, g, b);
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

#endif
