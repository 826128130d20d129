// SSSE3 kernels of the packed YUV converters: as the SSE2 ones, with the
// shuffle interleave; byte-identical to the scalar definitions in
// PackedYuvConverters.cpp, which finish every remainder. Compiled for SSSE3
// function by function and only called when the CPU reports SSSE3.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_ssse3.h"

namespace {

// The terms of eight pixel pairs from their (u, v) words less 128, four pairs
// a vector: red and blue of a pair by one high-half multiply of the words
// shifted up 8 (((c << 8) * k) >> 16 is (k * c) >> 8 exactly), which leaves
// blue and red side by side, spread to the pair's two pixels by one shuffle
// each; green, whose sum does not fit 16 bits, by the multiply-add of
// Terms8_SSE2.
VIDPROBE_TARGET_SSSE3 inline PixelTermsSse2 PairTerms8_SSSE3(__m128i uva, __m128i uvb)
{
  const __m128i blueRed = _mm_set1_epi32(WordPair(454, 359));
  const __m128i green = _mm_set1_epi32(WordPair(88, 183));
  const __m128i brA = _mm_mulhi_epi16(_mm_slli_epi16(uva, 8), blueRed);
  const __m128i brB = _mm_mulhi_epi16(_mm_slli_epi16(uvb, 8), blueRed);
  const __m128i g =
      _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(uva, green), 8), _mm_srai_epi32(_mm_madd_epi16(uvb, green), 8));
  const __m128i spreadB = _mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
  const __m128i spreadR = _mm_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
  return PixelTermsSse2{_mm_shuffle_epi8(brA, spreadR), _mm_shuffle_epi8(brB, spreadR), _mm_unpacklo_epi16(g, g),
                        _mm_unpackhi_epi16(g, g),       _mm_shuffle_epi8(brA, spreadB), _mm_shuffle_epi8(brB, spreadB)};
}

// As PairStep_SSE2, with the terms of PairTerms8_SSSE3.
template <bool kYFirst, bool kVFirst>
VIDPROBE_TARGET_SSSE3 inline PixelTermsSse2 PairStep_SSSE3(const uint8_t* s, __m128i* ylo, __m128i* yhi)
{
  __m128i uva, uvb;
  PairWords_SSE2<kYFirst, kVFirst>(s, ylo, yhi, &uva, &uvb);
  return PairTerms8_SSSE3(uva, uvb);
}

// 8 pairs (16 pixels) a step; returns the pairs done. kVFirst: V before U.
template <bool kYFirst, bool kVFirst>
VIDPROBE_TARGET_SSSE3 size_t PairBlocks(const uint8_t* s, uint8_t* d, size_t pairs)
{
  size_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    __m128i ylo, yhi;
    const PixelTermsSse2 t = PairStep_SSSE3<kYFirst, kVFirst>(s + 4 * i, &ylo, &yhi);
    EmitYuv16_SSSE3<true>(ylo, yhi, t, d + 6 * i);
  }
  return i;
}

}  // namespace

VIDPROBE_TARGET_SSSE3 size_t yuyv_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks<true, false>(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t uyvy_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks<false, false>(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t yvyu_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks<true, true>(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t vyuy_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks<false, true>(src, dst, n);
}

#endif
