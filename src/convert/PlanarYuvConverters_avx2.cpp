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

// The 16.16 rule's terms of 16 chroma samples (less 128), one a 16-bit lane
// (0..7 in lane 0, 8..15 in lane 1): (91881 v) >> 16 is v + ((26345 v) >> 16)
// and (116129 u) >> 16 is 2u + ((-14943 u) >> 16) exactly, each a high-half
// multiply; green, -v + ((-22553 u + 18735 v) >> 16), sums its products in 32
// bits first.
VIDPROBE_TARGET_AVX2 inline TermsAvx2 Terms1616x16_AVX2(__m256i u16, __m256i v16)
{
  const __m256i gk = _mm256_set1_epi32(WordPair(-22553, 18735));
  const __m256i g32lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(u16, v16), gk), 16);
  const __m256i g32hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(u16, v16), gk), 16);
  return TermsAvx2{_mm256_add_epi16(v16, _mm256_mulhi_epi16(v16, _mm256_set1_epi16(26345))),
                   _mm256_sub_epi16(_mm256_packs_epi32(g32lo, g32hi), v16),
                   _mm256_add_epi16(_mm256_add_epi16(u16, u16), _mm256_mulhi_epi16(u16, _mm256_set1_epi16(-14943)))};
}

// 16 chroma samples of a plane (0..7 in lane 0, 8..15 in lane 1) as 16-bit
// words less 128.
VIDPROBE_TARGET_AVX2 inline __m256i ChromaWords16_AVX2(const uint8_t* p)
{
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                          _mm256_set1_epi16(128));
}

// The 16 pixels' colours of 32 lumas at y (even and odd apart) and their
// pairs' terms, to 96 bytes at out.
VIDPROBE_TARGET_AVX2 inline void EmitPairs32_AVX2(const uint8_t* y, const TermsAvx2& t, uint8_t* out)
{
  const __m256i yy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
  const __m256i even = _mm256_and_si256(yy, _mm256_set1_epi16(0x00FF));
  const __m256i odd = _mm256_srli_epi16(yy, 8);
  const __m256i red = _mm256_packus_epi16(_mm256_add_epi16(even, t.r), _mm256_add_epi16(odd, t.r));
  const __m256i green = _mm256_packus_epi16(_mm256_add_epi16(even, t.g), _mm256_add_epi16(odd, t.g));
  const __m256i blue = _mm256_packus_epi16(_mm256_add_epi16(even, t.b), _mm256_add_epi16(odd, t.b));
  StoreRgb32_AVX2(red, green, blue, out, kInterleaveMasksSplit);
}

// 4:2:0, one row after the other: both at once keep twice the streams going,
// which is slower from memory. Each row forms its terms anew, so they are
// kept cheap: the even and odd pixels are taken apart in 16-bit lanes (and,
// shift), both sharing the chroma lane of their pair, so the terms add
// without being spread to pixels, and the interleave shuffles put the pixels
// back in order.
VIDPROBE_TARGET_AVX2 size_t Rows420_AVX2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                         uint8_t* out, size_t outStride, size_t count)
{
  const size_t done = count - count % 16;
  for (int r = 0; r < 2; ++r, y += yStride, out += outStride) {
    for (size_t c = 0; c < done; c += 16) {
      EmitPairs32_AVX2(y + 2 * c, Terms1616x16_AVX2(ChromaWords16_AVX2(u + c), ChromaWords16_AVX2(v + c)), out + 6 * c);
    }
  }
  return done;
}

// Semi-planar 4:2:0 as Rows420_AVX2: 32 interleaved chroma bytes at uv are
// the 16 samples in the lanes Terms1616x16_AVX2 takes once taken apart.
template <bool kVFirst>
VIDPROBE_TARGET_AVX2 size_t SemiRows420_AVX2(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out,
                                             size_t outStride, size_t count)
{
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  const size_t done = count - count % 16;
  for (int r = 0; r < 2; ++r, y += yStride, out += outStride) {
    for (size_t c = 0; c < done; c += 16) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(uv + 2 * c));
      const __m256i first = _mm256_sub_epi16(_mm256_and_si256(x, lowBytes), bias);
      const __m256i second = _mm256_sub_epi16(_mm256_srli_epi16(x, 8), bias);
      EmitPairs32_AVX2(y + 2 * c, kVFirst ? Terms1616x16_AVX2(second, first) : Terms1616x16_AVX2(first, second),
                       out + 6 * c);
    }
  }
  return done;
}

// Semi-planar 4:2:2 as Rows_AVX2<true, 2, 1>: 32 interleaved chroma bytes
// widened are the (u, v) word pairs that takes, in the same lanes.
template <bool kVFirst>
VIDPROBE_TARGET_AVX2 size_t SemiRows422_AVX2(const uint8_t* y, const uint8_t* uv, uint8_t* out, size_t count)
{
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias = _mm256_set1_epi16(128);
  size_t c = 0;
  for (; c + 16 <= count; c += 16, y += 32, out += 96) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(uv + 2 * c));
    if constexpr (kVFirst) x = _mm256_or_si256(_mm256_slli_epi16(x, 8), _mm256_srli_epi16(x, 8));
    const PixelTermsAvx2 t = PairTerms_AVX2(Terms_AVX2<true>(_mm256_sub_epi16(_mm256_unpacklo_epi8(x, zero), bias)),
                                            Terms_AVX2<true>(_mm256_sub_epi16(_mm256_unpackhi_epi8(x, zero), bias)));
    const __m256i yy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    EmitYuv32_AVX2<true>(_mm256_unpacklo_epi8(yy, zero), _mm256_unpackhi_epi8(yy, zero), t, out);
  }
  return c;
}

}  // namespace

VIDPROBE_TARGET_AVX2 size_t yuv420_rows_AVX2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                             uint8_t* out, size_t outStride, size_t count)
{
  return Rows420_AVX2(y, yStride, u, v, out, outStride, count);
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
VIDPROBE_TARGET_AVX2 size_t yuv422p_rows_AVX2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                              uint8_t* out, size_t outStride, size_t count)
{
  return Rows_AVX2<true, 2, 1>(y, yStride, u, v, out, outStride, count);
}

VIDPROBE_TARGET_AVX2 size_t nv12_rows_AVX2(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out,
                                           size_t outStride, size_t count)
{
  return SemiRows420_AVX2<false>(y, yStride, uv, out, outStride, count);
}
VIDPROBE_TARGET_AVX2 size_t nv21_rows_AVX2(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out,
                                           size_t outStride, size_t count)
{
  return SemiRows420_AVX2<true>(y, yStride, uv, out, outStride, count);
}
// One row a run: the strides between the rows of a run are not used.
VIDPROBE_TARGET_AVX2 size_t nv16_rows_AVX2(const uint8_t* y, size_t /*yStride*/, const uint8_t* uv, uint8_t* out,
                                           size_t /*outStride*/, size_t count)
{
  return SemiRows422_AVX2<false>(y, uv, out, count);
}
VIDPROBE_TARGET_AVX2 size_t nv61_rows_AVX2(const uint8_t* y, size_t /*yStride*/, const uint8_t* uv, uint8_t* out,
                                           size_t /*outStride*/, size_t count)
{
  return SemiRows422_AVX2<true>(y, uv, out, count);
}

#endif
