// The arithmetic of the Bayer demosaic's SSE2 and SSSE3 row kernels (x86
// only): 16 interior pixels of a row as the three 16-bit word planes that
// StoreWordPlanes_SSE2 / _SSSE3 write out, bit-exact with
// bayer_row_interior_scalar in BayerDemosaic.cpp.
#pragma once

#include "convert/ConverterKernels.h"
#include "convert/SimdBlocks_sse2.h"

struct BayerWordsSse2 {
  __m128i w0, w1, w2;
};

// Sixteen pixels from column x (odd) of the rows a (above), c and b (below), of kind 0 or 1 (the low bit of kKind;
// with kBayerKindExchange, red and blue exchanged): in every 16-bit lane the low byte is an
// odd column (P) and the high byte the even column after it (Q).
template <int kKind>
inline BayerWordsSse2 BayerWords16_SSE2(const uint8_t* a, const uint8_t* c, const uint8_t* b)
{
  const __m128i lo = _mm_set1_epi16(0x00FF);
  const __m128i hi = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
  const __m128i c0 = Load16(c);
  const __m128i cm = Load16(c - 1);
  const __m128i cp = Load16(c + 1);
  const __m128i a0 = Load16(a);
  const __m128i ap = Load16(a + 1);
  const __m128i b0 = Load16(b);
  const __m128i bp = Load16(b + 1);
  const __m128i hor_p = _mm_add_epi16(_mm_and_si128(cm, lo), _mm_and_si128(cp, lo));
  const __m128i hor_q = _mm_add_epi16(_mm_and_si128(c0, lo), _mm_srli_epi16(cp, 8));
  const __m128i ver_p = _mm_add_epi16(_mm_and_si128(a0, lo), _mm_and_si128(b0, lo));
  const __m128i ver_q = _mm_add_epi16(_mm_srli_epi16(a0, 8), _mm_srli_epi16(b0, 8));
  // The pair's 6 output bytes as three words: (P0, P1), (P2, Q0), (Q1, Q2);
  // with kBayerKindExchange, bytes 0 and 2 of each pixel exchanged: (P2, P1),
  // (P0, Q2), (Q1, Q0).
  constexpr bool kExchange = (kKind & kBayerKindExchange) != 0;
  BayerWordsSse2 w;
  if constexpr ((kKind & 1) == 0) {
    // Q: (diagonal, cross, own); P: (vertical, own, horizontal).
    const __m128i diag_q = _mm_add_epi16(ver_p, _mm_add_epi16(_mm_srli_epi16(ap, 8), _mm_srli_epi16(bp, 8)));
    const __m128i cross_q = _mm_add_epi16(hor_q, ver_q);
    const __m128i p0 = _mm_srli_epi16(ver_p, 1);
    const __m128i p2 = _mm_srli_epi16(hor_p, 1);
    const __m128i q0High = _mm_slli_epi16(_mm_srli_epi16(diag_q, 2), 8);
    const __m128i q2High = _mm_and_si128(c0, hi);
    w.w0 = _mm_or_si128(kExchange ? p2 : p0, _mm_slli_epi16(c0, 8));
    w.w1 = _mm_or_si128(kExchange ? p0 : p2, kExchange ? q2High : q0High);
    w.w2 = _mm_or_si128(_mm_srli_epi16(cross_q, 2), kExchange ? q0High : q2High);
  } else {
    // Q: (horizontal, own, vertical); P: (own, cross, diagonal).
    const __m128i am = Load16(a - 1);
    const __m128i bm = Load16(b - 1);
    const __m128i diag_p = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(am, lo), _mm_and_si128(ap, lo)),
                                         _mm_add_epi16(_mm_and_si128(bm, lo), _mm_and_si128(bp, lo)));
    const __m128i cross_p = _mm_add_epi16(hor_p, ver_p);
    const __m128i p0 = _mm_and_si128(c0, lo);
    const __m128i p2 = _mm_srli_epi16(diag_p, 2);
    const __m128i q0High = _mm_slli_epi16(_mm_srli_epi16(hor_q, 1), 8);
    const __m128i q2High = _mm_slli_epi16(_mm_srli_epi16(ver_q, 1), 8);
    w.w0 = _mm_or_si128(kExchange ? p2 : p0, _mm_slli_epi16(_mm_srli_epi16(cross_p, 2), 8));
    w.w1 = _mm_or_si128(kExchange ? p0 : p2, kExchange ? q2High : q0High);
    w.w2 = _mm_or_si128(_mm_srli_epi16(c0, 8), kExchange ? q0High : q2High);
  }
  return w;
}
