// SSSE3 row kernels of the planar YUV converters: as the SSE2 ones, with the
// shuffle interleave; byte-identical to the scalar definitions in
// PlanarYuvConverters.cpp, which finish every remainder. Compiled for SSSE3
// function by function and only called when the CPU reports SSSE3.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_ssse3.h"

namespace {

// The 16.16 rule's terms of 8 chroma samples (less 128), one a 16-bit lane:
// (91881 v) >> 16 is v + ((26345 v) >> 16) and (116129 u) >> 16 is
// 2u + ((-14943 u) >> 16) exactly, each a high-half multiply; green,
// -v + ((-22553 u + 18735 v) >> 16), sums its products in 32 bits first.
struct Terms8Samples {
  __m128i r, g, b;
};

VIDPROBE_TARGET_SSSE3 inline Terms8Samples Terms1616x8_SSSE3(__m128i u16, __m128i v16)
{
  const __m128i gk = _mm_set1_epi32(WordPair(-22553, 18735));
  const __m128i g32lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u16, v16), gk), 16);
  const __m128i g32hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u16, v16), gk), 16);
  return Terms8Samples{_mm_add_epi16(v16, _mm_mulhi_epi16(v16, _mm_set1_epi16(26345))),
                       _mm_sub_epi16(_mm_packs_epi32(g32lo, g32hi), v16),
                       _mm_add_epi16(_mm_add_epi16(u16, u16), _mm_mulhi_epi16(u16, _mm_set1_epi16(-14943)))};
}

// The 8-bit rule's terms of 8 chroma samples (less 128): red and blue by a
// high-half multiply, since ((c << 8) * k) >> 16 is (k * c) >> 8 exactly;
// green, whose sum does not fit 16 bits, through 32-bit products as in
// Terms8_SSE2. The green term is the one subtracted.
VIDPROBE_TARGET_SSSE3 inline Terms8Samples Terms8x8_SSSE3(__m128i u16, __m128i v16)
{
  const __m128i gk = _mm_set1_epi32(WordPair(88, 183));
  return Terms8Samples{_mm_mulhi_epi16(_mm_slli_epi16(v16, 8), _mm_set1_epi16(359)),
                       _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u16, v16), gk), 8),
                                       _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u16, v16), gk), 8)),
                       _mm_mulhi_epi16(_mm_slli_epi16(u16, 8), _mm_set1_epi16(454))};
}

// 16 pixels of a row (lumas at y) from the terms of their 8 chroma samples,
// to 48 bytes at out: the even and odd pixels taken apart in 16-bit lanes (and,
// shift) both add their pair's terms, no spreading needed, and the split
// interleave puts the pixels back in order. The 8-bit rule subtracts green.
template <bool kRule8>
VIDPROBE_TARGET_SSSE3 inline void EmitPairs16_SSSE3(const uint8_t* y, const Terms8Samples& t, uint8_t* out)
{
  const __m128i yy = Load16(y);
  const __m128i even = _mm_and_si128(yy, _mm_set1_epi16(0x00FF));
  const __m128i odd = _mm_srli_epi16(yy, 8);
  const __m128i red = _mm_packus_epi16(_mm_add_epi16(even, t.r), _mm_add_epi16(odd, t.r));
  const __m128i green = kRule8 ? _mm_packus_epi16(_mm_sub_epi16(even, t.g), _mm_sub_epi16(odd, t.g))
                               : _mm_packus_epi16(_mm_add_epi16(even, t.g), _mm_add_epi16(odd, t.g));
  const __m128i blue = _mm_packus_epi16(_mm_add_epi16(even, t.b), _mm_add_epi16(odd, t.b));
  StoreRgb16_SSSE3(red, green, blue, out, kInterleaveMasksSplit16);
}

// 4:2:0, one row after the other: both at once keep twice the streams going,
// which is slower from memory. Each row forms its terms anew, so they are
// kept cheap, and added at chroma resolution (EmitPairs16_SSSE3).
VIDPROBE_TARGET_SSSE3 size_t Rows420_SSSE3(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                           uint8_t* out, size_t outStride, size_t count)
{
  const size_t done = count - count % 8;
  for (int r = 0; r < 2; ++r, y += yStride, out += outStride) {
    for (size_t c = 0; c < done; c += 8) {
      EmitPairs16_SSSE3<false>(y + 2 * c, Terms1616x8_SSSE3(ChromaWords8_SSE2(u + c), ChromaWords8_SSE2(v + c)),
                               out + 6 * c);
    }
  }
  return done;
}

// 4:2:2 by the 8-bit rule, as Rows420_SSSE3 takes a row.
VIDPROBE_TARGET_SSSE3 size_t Rows422_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out,
                                           size_t count)
{
  size_t c = 0;
  for (; c + 8 <= count; c += 8) {
    EmitPairs16_SSSE3<true>(y + 2 * c, Terms8x8_SSSE3(ChromaWords8_SSE2(u + c), ChromaWords8_SSE2(v + c)), out + 6 * c);
  }
  return c;
}

// The u and v words less 128 of the 8 chroma samples of 16 interleaved bytes
// at uv (U first, or V first when kVFirst).
template <bool kVFirst>
VIDPROBE_TARGET_SSSE3 inline void SemiChroma8_SSSE3(const uint8_t* uv, __m128i* u16, __m128i* v16)
{
  const __m128i x = Load16(uv);
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i first = _mm_sub_epi16(_mm_and_si128(x, _mm_set1_epi16(0x00FF)), bias);
  const __m128i second = _mm_sub_epi16(_mm_srli_epi16(x, 8), bias);
  *u16 = kVFirst ? second : first;
  *v16 = kVFirst ? first : second;
}

// Semi-planar rows as Rows420_SSSE3 (kRows 2, the 16.16 rule) and
// Rows422_SSSE3 (kRows 1, the 8-bit rule), the chroma taken apart from its
// interleaved row.
template <bool kVFirst, bool kRule8, int kRows>
VIDPROBE_TARGET_SSSE3 size_t SemiRows_SSSE3(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out,
                                            size_t outStride, size_t count)
{
  const size_t done = count - count % 8;
  for (int r = 0; r < kRows; ++r, y += yStride, out += outStride) {
    for (size_t c = 0; c < done; c += 8) {
      __m128i u16, v16;
      SemiChroma8_SSSE3<kVFirst>(uv + 2 * c, &u16, &v16);
      const Terms8Samples t = kRule8 ? Terms8x8_SSSE3(u16, v16) : Terms1616x8_SSSE3(u16, v16);
      EmitPairs16_SSSE3<kRule8>(y + 2 * c, t, out + 6 * c);
    }
  }
  return done;
}

// Semi-planar 4:4:4 as in PlanarYuvConverters_sse2.cpp, with the shuffle
// interleave.
template <bool kVFirst>
VIDPROBE_TARGET_SSSE3 size_t Semi444_SSSE3(const uint8_t* y, const uint8_t* uv, uint8_t* out, size_t count)
{
  const __m128i zero = _mm_setzero_si128();
  size_t c = 0;
  for (; c + 16 <= count; c += 16) {
    const PixelTermsSse2 t = Semi444Terms_SSE2<kVFirst>(uv + 2 * c);
    const __m128i yy = Load16(y + c);
    EmitYuv16_SSSE3<true>(_mm_unpacklo_epi8(yy, zero), _mm_unpackhi_epi8(yy, zero), t, out + 3 * c);
  }
  return c;
}

// As Rows_SSE2 in PlanarYuvConverters_sse2.cpp.
template <bool kRule8, int kShare, int kRows>
VIDPROBE_TARGET_SSSE3 size_t Rows_SSSE3(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                        uint8_t* out, size_t outStride, size_t count)
{
  constexpr size_t kStep = 16 / kShare;  // chroma samples per 16 pixels
  const __m128i zero = _mm_setzero_si128();
  size_t c = 0;
  for (; c + kStep <= count; c += kStep, y += 16, out += 48) {
    const PixelTermsSse2 t = PlanarTerms_SSE2<kRule8, kShare>(u + c, v + c);
    for (size_t r = 0; r < kRows; ++r) {
      const __m128i yy = Load16(y + r * yStride);
      EmitYuv16_SSSE3<kRule8>(_mm_unpacklo_epi8(yy, zero), _mm_unpackhi_epi8(yy, zero), t, out + r * outStride);
    }
  }
  return c;
}

}  // namespace

VIDPROBE_TARGET_SSSE3 size_t yuv420_rows_SSSE3(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                               uint8_t* out, size_t outStride, size_t count)
{
  return Rows420_SSSE3(y, yStride, u, v, out, outStride, count);
}
VIDPROBE_TARGET_SSSE3 size_t yuv411p_rows_SSSE3(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                                uint8_t* out, size_t outStride, size_t count)
{
  return Rows_SSSE3<false, 4, 1>(y, yStride, u, v, out, outStride, count);
}
VIDPROBE_TARGET_SSSE3 size_t yuv410_rows_SSSE3(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v,
                                               uint8_t* out, size_t outStride, size_t count)
{
  return Rows_SSSE3<true, 4, 4>(y, yStride, u, v, out, outStride, count);
}
// One row a run: the strides between the rows of a run are not used.
VIDPROBE_TARGET_SSSE3 size_t yuv422p_rows_SSSE3(const uint8_t* y, size_t /*yStride*/, const uint8_t* u,
                                                const uint8_t* v, uint8_t* out, size_t /*outStride*/, size_t count)
{
  return Rows422_SSSE3(y, u, v, out, count);
}

VIDPROBE_TARGET_SSSE3 size_t nv12_rows_SSSE3(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out,
                                             size_t outStride, size_t count)
{
  return SemiRows_SSSE3<false, false, 2>(y, yStride, uv, out, outStride, count);
}
VIDPROBE_TARGET_SSSE3 size_t nv21_rows_SSSE3(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out,
                                             size_t outStride, size_t count)
{
  return SemiRows_SSSE3<true, false, 2>(y, yStride, uv, out, outStride, count);
}
VIDPROBE_TARGET_SSSE3 size_t nv16_rows_SSSE3(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out,
                                             size_t outStride, size_t count)
{
  return SemiRows_SSSE3<false, true, 1>(y, yStride, uv, out, outStride, count);
}
VIDPROBE_TARGET_SSSE3 size_t nv61_rows_SSSE3(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out,
                                             size_t outStride, size_t count)
{
  return SemiRows_SSSE3<true, true, 1>(y, yStride, uv, out, outStride, count);
}
// One row a run: the strides between the rows of a run are not used.
VIDPROBE_TARGET_SSSE3 size_t nv24_rows_SSSE3(const uint8_t* y, size_t /*yStride*/, const uint8_t* uv, uint8_t* out,
                                             size_t /*outStride*/, size_t count)
{
  return Semi444_SSSE3<false>(y, uv, out, count);
}
VIDPROBE_TARGET_SSSE3 size_t nv42_rows_SSSE3(const uint8_t* y, size_t /*yStride*/, const uint8_t* uv, uint8_t* out,
                                             size_t /*outStride*/, size_t count)
{
  return Semi444_SSSE3<true>(y, uv, out, count);
}

#endif
