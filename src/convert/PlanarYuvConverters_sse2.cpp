// SSE2 row kernels of the planar YUV converters: 16 pixels of every row a
// step, byte-identical to the scalar definitions in PlanarYuvConverters.cpp,
// which finish every remainder.
#include <cstring>

#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_sse2.h"

namespace {

// kRows rows sharing `count` chroma samples, each sample shared by kShare
// (2 or 4) consecutive pixels of every row; returns the samples done.
template <bool kRule8, int kShare, int kRows>
size_t Rows_SSE2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out, size_t outStride,
                 size_t count)
{
  constexpr size_t kStep = 16 / kShare;  // chroma samples per 16 pixels
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  size_t c = 0;
  for (; c + kStep <= count; c += kStep, y += 16, out += 48) {
    PixelTermsSse2 t;
    if constexpr (kShare == 2) {
      const __m128i u16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + c)), zero);
      const __m128i v16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + c)), zero);
      t = PairTerms_SSE2(Terms_SSE2<kRule8>(_mm_sub_epi16(_mm_unpacklo_epi16(u16, v16), bias)),
                         Terms_SSE2<kRule8>(_mm_sub_epi16(_mm_unpackhi_epi16(u16, v16), bias)));
    } else {
      int32_t u4, v4;
      std::memcpy(&u4, u + c, 4);
      std::memcpy(&v4, v + c, 4);
      const __m128i u16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), zero);
      const __m128i v16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v4), zero);
      t = QuadTerms_SSE2(Terms_SSE2<kRule8>(_mm_sub_epi16(_mm_unpacklo_epi16(u16, v16), bias)));
    }
    for (size_t r = 0; r < kRows; ++r) {
      const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + r * yStride));
      EmitYuv16_SSE2<kRule8>(_mm_unpacklo_epi8(yy, zero), _mm_unpackhi_epi8(yy, zero), t, out + r * outStride);
    }
  }
  return c;
}

}  // namespace

size_t yuv420_rows_SSE2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out,
                        size_t outStride, size_t count)
{
  return Rows_SSE2<false, 2, 2>(y, yStride, u, v, out, outStride, count);
}
size_t yuv411p_rows_SSE2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out,
                         size_t outStride, size_t count)
{
  return Rows_SSE2<false, 4, 1>(y, yStride, u, v, out, outStride, count);
}
size_t yuv410_rows_SSE2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out,
                        size_t outStride, size_t count)
{
  return Rows_SSE2<true, 4, 4>(y, yStride, u, v, out, outStride, count);
}
size_t yuv422p_rows_SSE2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out,
                         size_t outStride, size_t count)
{
  return Rows_SSE2<true, 2, 1>(y, yStride, u, v, out, outStride, count);
}

#endif
