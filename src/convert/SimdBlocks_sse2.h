// SSE2 building blocks shared by the converters' SSE2 kernels (x86 only): the
// chroma terms of both YUV rules in 16/32-bit lanes, their spreading to pixel
// resolution, and the interleaving of R, G and B byte vectors into RGB24.
// Every step is exact integer arithmetic; the scalar rules in YuvRules.h are
// the definition they reproduce.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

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

// Four 32-bit lanes of each of a, b and c interleaved: a0 b0 c0 a1 | b1 c1 a2 b2
// | c2 a3 b3 c3, 48 bytes at dst.
inline void StoreInterleaved32x3_SSE2(__m128i a, __m128i b, __m128i c, uint8_t* dst)
{
  const __m128 abLo = _mm_castsi128_ps(_mm_unpacklo_epi32(a, b));  // a0 b0 a1 b1
  const __m128 abHi = _mm_castsi128_ps(_mm_unpackhi_epi32(a, b));  // a2 b2 a3 b3
  const __m128 caLo = _mm_castsi128_ps(_mm_unpacklo_epi32(c, a));  // c0 a0 c1 a1
  const __m128 bcLo = _mm_castsi128_ps(_mm_unpacklo_epi32(b, c));  // b0 c0 b1 c1
  const __m128 caHi = _mm_castsi128_ps(_mm_unpackhi_epi32(c, a));  // c2 a2 c3 a3
  const __m128 bcHi = _mm_castsi128_ps(_mm_unpackhi_epi32(b, c));  // b2 c2 b3 c3
  _mm_storeu_ps(reinterpret_cast<float*>(dst), _mm_shuffle_ps(abLo, caLo, _MM_SHUFFLE(3, 0, 1, 0)));
  _mm_storeu_ps(reinterpret_cast<float*>(dst + 16), _mm_shuffle_ps(bcLo, abHi, _MM_SHUFFLE(1, 0, 3, 2)));
  _mm_storeu_ps(reinterpret_cast<float*>(dst + 32), _mm_shuffle_ps(caHi, bcHi, _MM_SHUFFLE(3, 2, 3, 0)));
}

// 8 pixel pairs as three 16-bit word planes -> 48 bytes at dst. Pair i's 6
// bytes are word i of w0, w1 and w2 in turn: (first pixel's bytes 0, 1), (its
// byte 2, the second's byte 0), (the second's bytes 1, 2). In 32-bit lanes
// (two pairs each) the output is a (w0, w1) of the first pair, b (w2 of the
// first, w0 of the second) and c (w1, w2 of the second), interleaved.
inline void StoreWordPlanes_SSE2(__m128i w0, __m128i w1, __m128i w2, uint8_t* dst)
{
  const __m128i low = _mm_set1_epi32(0xFFFF);
  const __m128i a = _mm_or_si128(_mm_and_si128(w0, low), _mm_slli_epi32(w1, 16));
  const __m128i b = _mm_or_si128(_mm_and_si128(w2, low), _mm_andnot_si128(low, w0));
  const __m128i c = _mm_or_si128(_mm_srli_epi32(w1, 16), _mm_andnot_si128(low, w2));
  StoreInterleaved32x3_SSE2(a, b, c, dst);
}

// 16 R, 16 G and 16 B bytes -> 16 RGB24 pixels (48 bytes) at dst, as the
// word planes of 8 pixel pairs.
inline void StoreRgb16_SSE2(__m128i r, __m128i g, __m128i b, uint8_t* dst)
{
  const __m128i low = _mm_set1_epi16(0x00FF);
  StoreWordPlanes_SSE2(_mm_or_si128(_mm_and_si128(r, low), _mm_slli_epi16(g, 8)),
                       _mm_or_si128(_mm_and_si128(b, low), _mm_andnot_si128(low, r)),
                       _mm_or_si128(_mm_srli_epi16(g, 8), _mm_andnot_si128(low, b)), dst);
}

inline __m128i Load16(const uint8_t* p)
{
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// R, G and B bytes of 16 pixels from their lumas (16-bit words) and chroma
// terms, through the byte clamp (saturating pack). The 8-bit rule subtracts
// its green term.
template <bool kRule8>
inline void YuvBytes16_SSE2(__m128i ylo, __m128i yhi, const PixelTermsSse2& t, __m128i* r, __m128i* g, __m128i* b)
{
  *r = _mm_packus_epi16(_mm_add_epi16(ylo, t.rlo), _mm_add_epi16(yhi, t.rhi));
  if constexpr (kRule8) {
    *g = _mm_packus_epi16(_mm_sub_epi16(ylo, t.glo), _mm_sub_epi16(yhi, t.ghi));
  } else {
    *g = _mm_packus_epi16(_mm_add_epi16(ylo, t.glo), _mm_add_epi16(yhi, t.ghi));
  }
  *b = _mm_packus_epi16(_mm_add_epi16(ylo, t.blo), _mm_add_epi16(yhi, t.bhi));
}

// 16 pixels from their lumas and chroma terms, to 48 bytes at dst.
template <bool kRule8>
inline void EmitYuv16_SSE2(__m128i ylo, __m128i yhi, const PixelTermsSse2& t, uint8_t* dst)
{
  __m128i r, g, b;
  YuvBytes16_SSE2<kRule8>(ylo, yhi, t, &r, &g, &b);
  StoreRgb16_SSE2(r, g, b, dst);
}

// The chroma terms of 16 pixels of semi-planar 4:4:4 (NV24, or NV42 with
// kVFirst), by the 8-bit rule: the 32 interleaved bytes at uv widened are the
// (u, v) word pairs of the 16 pixels, four to a vector.
template <bool kVFirst>
inline PixelTermsSse2 Semi444Terms_SSE2(const uint8_t* uv)
{
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  __m128i a = Load16(uv);
  __m128i b = Load16(uv + 16);
  if constexpr (kVFirst) {
    a = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8));
    b = _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8));
  }
  const TermsSse2 t0 = Terms8_SSE2(_mm_sub_epi16(_mm_unpacklo_epi8(a, zero), bias));
  const TermsSse2 t1 = Terms8_SSE2(_mm_sub_epi16(_mm_unpackhi_epi8(a, zero), bias));
  const TermsSse2 t2 = Terms8_SSE2(_mm_sub_epi16(_mm_unpacklo_epi8(b, zero), bias));
  const TermsSse2 t3 = Terms8_SSE2(_mm_sub_epi16(_mm_unpackhi_epi8(b, zero), bias));
  return PixelTermsSse2{_mm_packs_epi32(t0.r, t1.r), _mm_packs_epi32(t2.r, t3.r), _mm_packs_epi32(t0.g, t1.g),
                        _mm_packs_epi32(t2.g, t3.g), _mm_packs_epi32(t0.b, t1.b), _mm_packs_epi32(t2.b, t3.b)};
}

// The two 16-bit words of every 32-bit lane exchanged.
inline __m128i SwapWordPairs_SSE2(__m128i x)
{
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
}

// Eight pixel pairs (16 pixels, 32 bytes at s) of YUYV (kYFirst) or UYVY
// taken apart: the lumas as words in *ylo (pixels 0..7) and *yhi (8..15), the
// (u, v) words less 128 of pairs 0..3 in *uva and of pairs 4..7 in *uvb. With
// kVFirst the pairs hold V before U (YVYU, VYUY) and the words are exchanged.
template <bool kYFirst, bool kVFirst = false>
inline void PairWords_SSE2(const uint8_t* s, __m128i* ylo, __m128i* yhi, __m128i* uva, __m128i* uvb)
{
  const __m128i low = _mm_set1_epi16(0xFF);
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i a = Load16(s);
  const __m128i b = Load16(s + 16);
  if constexpr (kYFirst) {
    *ylo = _mm_and_si128(a, low);
    *yhi = _mm_and_si128(b, low);
    *uva = _mm_sub_epi16(_mm_srli_epi16(a, 8), bias);
    *uvb = _mm_sub_epi16(_mm_srli_epi16(b, 8), bias);
  } else {
    *ylo = _mm_srli_epi16(a, 8);
    *yhi = _mm_srli_epi16(b, 8);
    *uva = _mm_sub_epi16(_mm_and_si128(a, low), bias);
    *uvb = _mm_sub_epi16(_mm_and_si128(b, low), bias);
  }
  if constexpr (kVFirst) {
    *uva = SwapWordPairs_SSE2(*uva);
    *uvb = SwapWordPairs_SSE2(*uvb);
  }
}

// Eight pixel pairs of YUYV or UYVY: the lumas as by PairWords_SSE2, and the terms.
template <bool kYFirst, bool kVFirst = false>
inline PixelTermsSse2 PairStep_SSE2(const uint8_t* s, __m128i* ylo, __m128i* yhi)
{
  __m128i uva, uvb;
  PairWords_SSE2<kYFirst, kVFirst>(s, ylo, yhi, &uva, &uvb);
  return PairTerms_SSE2(Terms8_SSE2(uva), Terms8_SSE2(uvb));
}

// Eight samples of a chroma plane at p as 16-bit words less 128.
inline __m128i ChromaWords8_SSE2(const uint8_t* p)
{
  return _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128()),
                       _mm_set1_epi16(128));
}

// Terms of 16 pixels of a planar row from the chroma samples at u and v,
// each shared by kShare (2 or 4) consecutive pixels.
template <bool kRule8, int kShare>
inline PixelTermsSse2 PlanarTerms_SSE2(const uint8_t* u, const uint8_t* v)
{
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  if constexpr (kShare == 2) {
    const __m128i u16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)), zero);
    const __m128i v16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), zero);
    return PairTerms_SSE2(Terms_SSE2<kRule8>(_mm_sub_epi16(_mm_unpacklo_epi16(u16, v16), bias)),
                          Terms_SSE2<kRule8>(_mm_sub_epi16(_mm_unpackhi_epi16(u16, v16), bias)));
  } else {
    int32_t u4, v4;
    std::memcpy(&u4, u, 4);
    std::memcpy(&v4, v, 4);
    const __m128i u16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), zero);
    const __m128i v16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v4), zero);
    return QuadTerms_SSE2(Terms_SSE2<kRule8>(_mm_sub_epi16(_mm_unpacklo_epi16(u16, v16), bias)));
  }
}

// R, G and B of 16 little-endian 16-bit pixels at s (RGB555, or RGB565 when
// kSixBitGreen), each channel masked into the top of a byte.
template <bool kSixBitGreen>
inline void Rgb16Channels_SSE2(const uint8_t* s, __m128i* r, __m128i* g, __m128i* b)
{
  const __m128i w0 = Load16(s);
  const __m128i w1 = Load16(s + 16);
  const __m128i m5 = _mm_set1_epi16(0xF8);
  const auto pack = [](__m128i a, __m128i b2) { return _mm_packus_epi16(a, b2); };
  if constexpr (kSixBitGreen) {
    const __m128i m6 = _mm_set1_epi16(0xFC);
    *r = pack(_mm_and_si128(_mm_srli_epi16(w0, 8), m5), _mm_and_si128(_mm_srli_epi16(w1, 8), m5));
    *g = pack(_mm_and_si128(_mm_srli_epi16(w0, 3), m6), _mm_and_si128(_mm_srli_epi16(w1, 3), m6));
  } else {
    *r = pack(_mm_and_si128(_mm_srli_epi16(w0, 7), m5), _mm_and_si128(_mm_srli_epi16(w1, 7), m5));
    *g = pack(_mm_and_si128(_mm_srli_epi16(w0, 2), m5), _mm_and_si128(_mm_srli_epi16(w1, 2), m5));
  }
  *b = pack(_mm_and_si128(_mm_slli_epi16(w0, 3), m5), _mm_and_si128(_mm_slli_epi16(w1, 3), m5));
}

// The high bytes of 16 little-endian 16-bit samples at s.
inline __m128i HighBytes16_SSE2(const uint8_t* s)
{
  return _mm_packus_epi16(_mm_srli_epi16(Load16(s), 8), _mm_srli_epi16(Load16(s + 16), 8));
}
