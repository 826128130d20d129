// AVX2 row kernel of the Bayer demosaic: 32 pixels a step, bit-exact with
// bayer_row_interior_scalar. Compiled for AVX2 function by function and only
// called when the CPU reports AVX2.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include <immintrin.h>

#define VIDPROBE_AVX2 __attribute__((target("avx2")))

namespace {

// pshufb masks that spread 16 bytes of one plane over 48 interleaved bytes:
// kSpread[k][ch] builds bytes 16k .. 16k + 15 from plane ch.
struct SpreadMasks {
  alignas(16) uint8_t m[3][3][16];
};
constexpr SpreadMasks MakeSpreadMasks()
{
  SpreadMasks s{};
  for (int k = 0; k < 3; ++k) {
    for (int ch = 0; ch < 3; ++ch) {
      for (int m = 0; m < 16; ++m) {
        const int j = 16 * k + m;
        s.m[k][ch][m] = static_cast<uint8_t>(j % 3 == ch ? j / 3 : 0x80);
      }
    }
  }
  return s;
}
constexpr SpreadMasks kSpread = MakeSpreadMasks();

VIDPROBE_AVX2 inline __m256i Mask(int k, int ch)
{
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.m[k][ch])));
}

VIDPROBE_AVX2 inline __m256i Load32(const uint8_t* p)
{
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

struct Spread {
  __m256i m[3][3];
};

// 32 pixels of three planes written as 96 interleaved bytes.
VIDPROBE_AVX2 inline void StoreInterleaved32(__m256i c0, __m256i c1, __m256i c2, const Spread& sp, uint8_t* o)
{
  __m256i s[3];
  for (int k = 0; k < 3; ++k) {
    s[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(c0, sp.m[k][0]), _mm256_shuffle_epi8(c1, sp.m[k][1])),
                           _mm256_shuffle_epi8(c2, sp.m[k][2]));
  }
  // Lane 0 of s[k] holds bytes 16k.. of pixels 0-15, lane 1 the same of pixels 16-31.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(s[0], s[1], 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_permute2x128_si256(s[2], s[0], 0x30));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), _mm256_permute2x128_si256(s[1], s[2], 0x31));
}

// 32 pixels from column x (odd): in every 16-bit lane the low byte is an odd
// column (P) and the high byte the even column after it (Q).
template <int kKind>
VIDPROBE_AVX2 inline void Block32(const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* o, const Spread& sp)
{
  const __m256i lo = _mm256_set1_epi16(0x00FF);
  const __m256i hi = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
  const __m256i c0 = Load32(c);
  const __m256i cm = Load32(c - 1);
  const __m256i cp = Load32(c + 1);
  const __m256i a0 = Load32(a);
  const __m256i ap = Load32(a + 1);
  const __m256i b0 = Load32(b);
  const __m256i bp = Load32(b + 1);
  const __m256i hor_p = _mm256_add_epi16(_mm256_and_si256(cm, lo), _mm256_and_si256(cp, lo));
  const __m256i hor_q = _mm256_add_epi16(_mm256_and_si256(c0, lo), _mm256_srli_epi16(cp, 8));
  const __m256i ver_p = _mm256_add_epi16(_mm256_and_si256(a0, lo), _mm256_and_si256(b0, lo));
  const __m256i ver_q = _mm256_add_epi16(_mm256_srli_epi16(a0, 8), _mm256_srli_epi16(b0, 8));
  __m256i out0;
  __m256i out1;
  __m256i out2;
  if constexpr ((kKind & 1) == 0) {
    // Q: (diagonal, cross, own); P: (vertical, own, horizontal).
    const __m256i diag_q = _mm256_add_epi16(_mm256_add_epi16(_mm256_and_si256(a0, lo), _mm256_srli_epi16(ap, 8)),
                                            _mm256_add_epi16(_mm256_and_si256(b0, lo), _mm256_srli_epi16(bp, 8)));
    const __m256i cross_q = _mm256_add_epi16(hor_q, ver_q);
    out0 = _mm256_or_si256(_mm256_srli_epi16(ver_p, 1), _mm256_slli_epi16(_mm256_srli_epi16(diag_q, 2), 8));
    out1 = _mm256_or_si256(_mm256_and_si256(c0, lo), _mm256_slli_epi16(_mm256_srli_epi16(cross_q, 2), 8));
    out2 = _mm256_or_si256(_mm256_srli_epi16(hor_p, 1), _mm256_and_si256(c0, hi));
  } else {
    // Q: (horizontal, own, vertical); P: (own, cross, diagonal).
    const __m256i am = Load32(a - 1);
    const __m256i bm = Load32(b - 1);
    const __m256i diag_p = _mm256_add_epi16(_mm256_add_epi16(_mm256_and_si256(am, lo), _mm256_and_si256(ap, lo)),
                                            _mm256_add_epi16(_mm256_and_si256(bm, lo), _mm256_and_si256(bp, lo)));
    const __m256i cross_p = _mm256_add_epi16(hor_p, ver_p);
    out0 = _mm256_or_si256(_mm256_and_si256(c0, lo), _mm256_slli_epi16(_mm256_srli_epi16(hor_q, 1), 8));
    out1 = _mm256_or_si256(_mm256_srli_epi16(cross_p, 2), _mm256_and_si256(c0, hi));
    out2 = _mm256_or_si256(_mm256_srli_epi16(diag_p, 2), _mm256_slli_epi16(_mm256_srli_epi16(ver_q, 1), 8));
  }
  if constexpr ((kKind & kBayerKindExchange) != 0) {
    StoreInterleaved32(out2, out1, out0, sp, o);  // red and blue exchanged
  } else {
    StoreInterleaved32(out0, out1, out2, sp, o);
  }
}

template <int kKind>
VIDPROBE_AVX2 void RowAvx2(const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* dst, int x0, int x1)
{
  Spread sp;
  for (int k = 0; k < 3; ++k) {
    for (int ch = 0; ch < 3; ++ch) sp.m[k][ch] = Mask(k, ch);
  }
  int x = x0;
  for (; x + 32 <= x1; x += 32) Block32<kKind>(a + x, c + x, b + x, dst + 3 * static_cast<ptrdiff_t>(x), sp);
  if (x < x1) {
    // Redo the row's last full block (its start kept odd); shorter rows go to SSSE3.
    int xs = x1 - 32;
    if ((xs & 1) == 0) --xs;
    if (xs >= x0) {
      Block32<kKind>(a + xs, c + xs, b + xs, dst + 3 * static_cast<ptrdiff_t>(xs), sp);
      x = xs + 32;
    }
    bayer_row_interior_SSSE3(kKind, a, c, b, dst, x, x1);
  }
}

}  // namespace

VIDPROBE_AVX2 void bayer_row_interior_AVX2(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                                           uint8_t* dst, int x0, int x1)
{
  if (x0 < x1 && (x0 & 1) == 0) {
    // The lanes assume an odd first column.
    bayer_row_interior_scalar(kind, above, row, below, dst, x0, x0 + 1);
    ++x0;
  }
  switch (kind) {
    case 0:
      RowAvx2<0>(above, row, below, dst, x0, x1);
      break;
    case 1:
      RowAvx2<1>(above, row, below, dst, x0, x1);
      break;
    case kBayerKindExchange:
      RowAvx2<kBayerKindExchange>(above, row, below, dst, x0, x1);
      break;
    default:
      RowAvx2<1 | kBayerKindExchange>(above, row, below, dst, x0, x1);
      break;
  }
}
#endif
