// SSE2 kernels of the packed YUV converters: whole blocks of 16 pixels,
// byte-identical to the scalar definitions in PackedYuvConverters.cpp, which
// finish every remainder.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_sse2.h"

namespace {

// 8 pairs (16 pixels) a step; returns the pairs done. kVFirst: V before U.
template <bool kYFirst, bool kVFirst>
size_t PairBlocks_SSE2(const uint8_t* s, uint8_t* d, size_t pairs)
{
  size_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    __m128i ylo, yhi;
    const PixelTermsSse2 t = PairStep_SSE2<kYFirst, kVFirst>(s + 4 * i, &ylo, &yhi);
    EmitYuv16_SSE2<true>(ylo, yhi, t, d + 6 * i);
  }
  return i;
}

// Y0..Y3 of the group in each 64-bit half (bytes U Y0 Y1 V Y2 Y3 . .) as
// four 16-bit words.
inline __m128i Y41pLumas_SSE2(__m128i x)
{
  // Words w0 = U | Y0 << 8, w1 = Y1 | V << 8, w2 = Y2 | Y3 << 8, arranged as w0 w1 w2 w2.
  const __m128i t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 2, 1, 0)), _MM_SHUFFLE(2, 2, 1, 0));
  const __m128i highOf03 = _mm_set_epi16(-1, 0, 0, -1, -1, 0, 0, -1);
  const __m128i lowOf12 = _mm_set_epi16(0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0);
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(t, 8), highOf03), _mm_and_si128(t, lowOf12));
}

// (U, V) of the group of each 64-bit half, in its low dword.
inline __m128i Y41pChroma_SSE2(__m128i x)
{
  return _mm_or_si128(_mm_and_si128(x, _mm_set1_epi32(0xFF)),
                      _mm_and_si128(_mm_srli_epi32(x, 8), _mm_set1_epi32(0xFF0000)));
}

// 4 groups (16 pixels) a step, one 8-byte load a group; the last load reaches
// 2 bytes past its group, so one more group must follow.
size_t Y41pBlocks_SSE2(const uint8_t* s, uint8_t* d, size_t groups)
{
  const __m128i bias = _mm_set1_epi16(128);
  size_t i = 0;
  for (; i + 5 <= groups; i += 4) {
    const uint8_t* g = s + 6 * i;
    const auto load8 = [](const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    const __m128i a = _mm_unpacklo_epi64(load8(g), load8(g + 6));
    const __m128i b = _mm_unpacklo_epi64(load8(g + 12), load8(g + 18));
    const __m128i uv = _mm_unpacklo_epi64(_mm_shuffle_epi32(Y41pChroma_SSE2(a), _MM_SHUFFLE(3, 1, 2, 0)),
                                          _mm_shuffle_epi32(Y41pChroma_SSE2(b), _MM_SHUFFLE(3, 1, 2, 0)));
    const PixelTermsSse2 t = QuadTerms_SSE2(Terms8_SSE2(_mm_sub_epi16(uv, bias)));
    EmitYuv16_SSE2<true>(Y41pLumas_SSE2(a), Y41pLumas_SSE2(b), t, d + 12 * i);
  }
  return i;
}

}  // namespace

size_t yuyv_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks_SSE2<true, false>(src, dst, n);
}
size_t uyvy_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks_SSE2<false, false>(src, dst, n);
}
size_t yvyu_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks_SSE2<true, true>(src, dst, n);
}
size_t vyuy_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks_SSE2<false, true>(src, dst, n);
}
size_t y41p_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Y41pBlocks_SSE2(src, dst, n);
}

#endif
