// SSE2 row kernels of the planar YUV converters: 16 pixels of every row a
// step, byte-identical to the scalar definitions in PlanarYuvConverters.cpp,
// which finish every remainder.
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
  size_t c = 0;
  for (; c + kStep <= count; c += kStep, y += 16, out += 48) {
    const PixelTermsSse2 t = PlanarTerms_SSE2<kRule8, kShare>(u + c, v + c);
    for (size_t r = 0; r < kRows; ++r) {
      const __m128i yy = Load16(y + r * yStride);
      EmitYuv16_SSE2<kRule8>(_mm_unpacklo_epi8(yy, zero), _mm_unpackhi_epi8(yy, zero), t, out + r * outStride);
    }
  }
  return c;
}

// As Rows_SSE2 with 2 pixels a sample, the chroma one interleaved row at uv
// (U first, or V first when kVFirst): 16 bytes of it are the (u, v) word
// pairs of 8 samples once widened.
template <bool kVFirst, bool kRule8, int kRows>
size_t SemiRows_SSE2(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out, size_t outStride, size_t count)
{
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  size_t c = 0;
  for (; c + 8 <= count; c += 8, y += 16, out += 48) {
    __m128i x = Load16(uv + 2 * c);
    if constexpr (kVFirst) x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    const PixelTermsSse2 t = PairTerms_SSE2(Terms_SSE2<kRule8>(_mm_sub_epi16(_mm_unpacklo_epi8(x, zero), bias)),
                                            Terms_SSE2<kRule8>(_mm_sub_epi16(_mm_unpackhi_epi8(x, zero), bias)));
    for (size_t r = 0; r < kRows; ++r) {
      const __m128i yy = Load16(y + r * yStride);
      EmitYuv16_SSE2<kRule8>(_mm_unpacklo_epi8(yy, zero), _mm_unpackhi_epi8(yy, zero), t, out + r * outStride);
    }
  }
  return c;
}

// Semi-planar 4:4:4 (NV24, or NV42 with kVFirst): 16 pixels a step, each
// with a chroma pair of its own, by the 8-bit rule.
template <bool kVFirst>
size_t Semi444_SSE2(const uint8_t* y, const uint8_t* uv, uint8_t* out, size_t count)
{
  const __m128i zero = _mm_setzero_si128();
  size_t c = 0;
  for (; c + 16 <= count; c += 16) {
    const PixelTermsSse2 t = Semi444Terms_SSE2<kVFirst>(uv + 2 * c);
    const __m128i yy = Load16(y + c);
    EmitYuv16_SSE2<true>(_mm_unpacklo_epi8(yy, zero), _mm_unpackhi_epi8(yy, zero), t, out + 3 * c);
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

size_t nv12_rows_SSE2(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out, size_t outStride, size_t count)
{
  return SemiRows_SSE2<false, false, 2>(y, yStride, uv, out, outStride, count);
}
size_t nv21_rows_SSE2(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out, size_t outStride, size_t count)
{
  return SemiRows_SSE2<true, false, 2>(y, yStride, uv, out, outStride, count);
}
size_t nv16_rows_SSE2(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out, size_t outStride, size_t count)
{
  return SemiRows_SSE2<false, true, 1>(y, yStride, uv, out, outStride, count);
}
size_t nv61_rows_SSE2(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out, size_t outStride, size_t count)
{
  return SemiRows_SSE2<true, true, 1>(y, yStride, uv, out, outStride, count);
}
// One row a run: the strides between the rows of a run are not used.
size_t nv24_rows_SSE2(const uint8_t* y, size_t /*yStride*/, const uint8_t* uv, uint8_t* out, size_t /*outStride*/,
                      size_t count)
{
  return Semi444_SSE2<false>(y, uv, out, count);
}
size_t nv42_rows_SSE2(const uint8_t* y, size_t /*yStride*/, const uint8_t* uv, uint8_t* out, size_t /*outStride*/,
                      size_t count)
{
  return Semi444_SSE2<true>(y, uv, out, count);
}

#endif
