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
