// SSE2 row kernel of the Bayer demosaic: 16 pixels a step, bit-exact with
// bayer_row_interior_scalar in BayerDemosaic.cpp.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_sse2.h"

namespace {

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
  StoreRgb16_SSE2(out0, out1, out2, o);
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
