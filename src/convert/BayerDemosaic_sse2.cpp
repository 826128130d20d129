// SSE2 row kernel of the Bayer demosaic: 16 pixels a step, bit-exact with
// bayer_row_interior_scalar in BayerDemosaic.cpp.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include <emmintrin.h>

namespace {

// Four pixels as 0x00BBGGRR dwords packed into the low 12 bytes.
inline __m128i PackPixels12(__m128i q)
{
  const __m128i low24 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i t = _mm_or_si128(_mm_and_si128(q, low24), _mm_slli_epi64(_mm_srli_epi64(q, 32), 24));
  return _mm_or_si128(_mm_move_epi64(t), _mm_slli_si128(_mm_srli_si128(t, 8), 6));
}

// Sixteen pixels of three planes written as 48 interleaved bytes.
inline void StoreInterleaved16(__m128i c0, __m128i c1, __m128i c2, uint8_t* o)
{
  const __m128i zero = _mm_setzero_si128();
  const __m128i c01_lo = _mm_unpacklo_epi8(c0, c1);
  const __m128i c01_hi = _mm_unpackhi_epi8(c0, c1);
  const __m128i c2_lo = _mm_unpacklo_epi8(c2, zero);
  const __m128i c2_hi = _mm_unpackhi_epi8(c2, zero);
  const __m128i u0 = PackPixels12(_mm_unpacklo_epi16(c01_lo, c2_lo));
  const __m128i u1 = PackPixels12(_mm_unpackhi_epi16(c01_lo, c2_lo));
  const __m128i u2 = PackPixels12(_mm_unpacklo_epi16(c01_hi, c2_hi));
  const __m128i u3 = PackPixels12(_mm_unpackhi_epi16(c01_hi, c2_hi));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(u0, _mm_slli_si128(u1, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_or_si128(_mm_srli_si128(u1, 4), _mm_slli_si128(u2, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_or_si128(_mm_srli_si128(u2, 8), _mm_slli_si128(u3, 4)));
}

inline __m128i Load16(const uint8_t* p)
{
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sixteen pixels from column x (odd): in every 16-bit lane the low byte is an
// odd column (P) and the high byte the even column after it (Q).
template <int kKind>
inline void Block16(const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* o)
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
  __m128i out0;
  __m128i out1;
  __m128i out2;
  if constexpr (kKind == 0) {
    // Q: (diagonal, cross, own); P: (vertical, own, horizontal).
    const __m128i diag_q = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a0, lo), _mm_srli_epi16(ap, 8)),
                                         _mm_add_epi16(_mm_and_si128(b0, lo), _mm_srli_epi16(bp, 8)));
    const __m128i cross_q = _mm_add_epi16(hor_q, ver_q);
    out0 = _mm_or_si128(_mm_srli_epi16(ver_p, 1), _mm_slli_epi16(_mm_srli_epi16(diag_q, 2), 8));
    out1 = _mm_or_si128(_mm_and_si128(c0, lo), _mm_slli_epi16(_mm_srli_epi16(cross_q, 2), 8));
    out2 = _mm_or_si128(_mm_srli_epi16(hor_p, 1), _mm_and_si128(c0, hi));
  } else {
    // Q: (horizontal, own, vertical); P: (own, cross, diagonal).
    const __m128i am = Load16(a - 1);
    const __m128i bm = Load16(b - 1);
    const __m128i diag_p = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(am, lo), _mm_and_si128(ap, lo)),
                                         _mm_add_epi16(_mm_and_si128(bm, lo), _mm_and_si128(bp, lo)));
    const __m128i cross_p = _mm_add_epi16(hor_p, ver_p);
    out0 = _mm_or_si128(_mm_and_si128(c0, lo), _mm_slli_epi16(_mm_srli_epi16(hor_q, 1), 8));
    out1 = _mm_or_si128(_mm_srli_epi16(cross_p, 2), _mm_and_si128(c0, hi));
    out2 = _mm_or_si128(_mm_srli_epi16(diag_p, 2), _mm_slli_epi16(_mm_srli_epi16(ver_q, 1), 8));
  }
  StoreInterleaved16(out0, out1, out2, o);
}

template <int kKind>
void RowSse2(const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* dst, int x0, int x1)
{
  int x = x0;
  for (; x + 16 <= x1; x += 16) Block16<kKind>(a + x, c + x, b + x, dst + 3 * static_cast<ptrdiff_t>(x));
  if (x < x1) {
    // Redo the row's last full block (its start kept odd), then any pixel left.
    int xs = x1 - 16;
    if ((xs & 1) == 0) --xs;
    if (xs >= x0) {
      Block16<kKind>(a + xs, c + xs, b + xs, dst + 3 * static_cast<ptrdiff_t>(xs));
      x = xs + 16;
    }
    bayer_row_interior_scalar(kKind, a, c, b, dst, x, x1);
  }
}

}  // namespace

void bayer_row_interior_SSE2(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* dst,
                             int x0, int x1)
{
  if (x0 < x1 && (x0 & 1) == 0) {
    // The lanes assume an odd first column.
    bayer_row_interior_scalar(kind, above, row, below, dst, x0, x0 + 1);
    ++x0;
  }
  if (kind == 0) {
    RowSse2<0>(above, row, below, dst, x0, x1);
  } else {
    RowSse2<1>(above, row, below, dst, x0, x1);
  }
}

#endif
