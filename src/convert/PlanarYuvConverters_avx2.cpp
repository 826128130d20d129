// AVX2 row kernels of the planar YUV converters: 32 pixels of every row a
// step, byte-identical to the scalar definitions in PlanarYuvConverters.cpp,
// which finish every remainder. Compiled for AVX2 function by function and
// only called when the CPU reports AVX2.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_avx2.h"

namespace {

// As Rows_SSE2 in PlanarYuvConverters_sse2.cpp, 32 pixels a step.
template <bool kRule8, int kShare, int kRows>
VIDPROBE_TARGET_AVX2 size_t Rows_AVX2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                      uint8_t* out, size_t outStride, size_t count)
{
  constexpr size_t kStep = 32 / kShare;  // chroma samples per 32 pixels
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias = _mm256_set1_epi16(128);
  size_t c = 0;
  // u and v stay put and are indexed by c, while y and out advance. For 4:2:0 rows 70 pixels wide,
  // count is 35: two steps return 32, and the caller resumes at pixel 64 for the last 3 samples.
  for (; c + kStep <= count; c += kStep, y += 32, out += 96) {
    PixelTermsAvx2 t;
    if constexpr (kShare == 2) {
      const __m256i u16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + c)));
      const __m256i v16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + c)));
      // The unpacks work within lanes: the low one gives (U, V) pairs 0..3 and 8..11, the high one
      // 4..7 and 12..15. This matches the luma unpacks below, where lane 0 holds pixels 0..15.
      t = PairTerms_AVX2(Terms_AVX2<kRule8>(_mm256_sub_epi16(_mm256_unpacklo_epi16(u16, v16), bias)),
                         Terms_AVX2<kRule8>(_mm256_sub_epi16(_mm256_unpackhi_epi16(u16, v16), bias)));
    } else {
      const __m128i z = _mm_setzero_si128();
      // Eight samples cover the 32 pixels, so 8-byte loads are used; a 16-byte load could run past
      // the end of the chroma row.
      const __m128i u16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + c)), z);
      const __m128i v16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + c)), z);
      // Pairs 0..3 go to lane 0 and 4..7 to lane 1, each pair beside its four pixels. The insert
      // also fills the upper lane, which the cast leaves undefined.
      const __m256i uv = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(u16, v16)),
                                                 _mm_unpackhi_epi16(u16, v16), 1);
      t = QuadTerms_AVX2(Terms_AVX2<kRule8>(_mm256_sub_epi16(uv, bias)));
    }
    // The rows of a run share one set of terms. The single-row layouts may pass strides of 0,
    // since r is then only 0.
    for (size_t r = 0; r < kRows; ++r) {
      const __m256i yy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + r * yStride));
      EmitYuv32_AVX2<kRule8>(_mm256_unpacklo_epi8(yy, zero), _mm256_unpackhi_epi8(yy, zero), t, out + r * outStride);
    }
  }
  return c;
}

}  // namespace

// The template arguments must equal those of this layout's RunWalk, or the pixels finished by
// RowsRef would follow another rule or sharing.
VIDPROBE_TARGET_AVX2 size_t yuv420_rows_AVX2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                             uint8_t* out, size_t outStride, size_t count)
{
  return Rows_AVX2<false, 2, 2>(y, yStride, u, v, out, outStride, count);
}
VIDPROBE_TARGET_AVX2 size_t yuv411p_rows_AVX2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                              uint8_t* out, size_t outStride, size_t count)
{
  return Rows_AVX2<false, 4, 1>(y, yStride, u, v, out, outStride, count);
}
VIDPROBE_TARGET_AVX2 size_t yuv410_rows_AVX2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                             uint8_t* out, size_t outStride, size_t count)
{
  return Rows_AVX2<true, 4, 4>(y, yStride, u, v, out, outStride, count);
}
// In the packed layout count spans the whole frame, so a step may cross row ends.
VIDPROBE_TARGET_AVX2 size_t yuv422p_rows_AVX2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                              uint8_t* out, size_t outStride, size_t count)
{
  return Rows_AVX2<true, 2, 1>(y, yStride, u, v, out, outStride, count);
}

#endif
