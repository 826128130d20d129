// NEON row kernels of the planar YUV converters: 16 pixels of every row a
// step, byte-identical to the scalar definitions in PlanarYuvConverters.cpp,
// which finish every remainder.
#include <cstring>

#include "convert/ConverterKernels.h"

#if VIDPROBE_ARM64
#include "convert/SimdBlocks_neon.h"

namespace {

// kRows rows sharing `count` chroma samples, each sample shared by kShare
// (2 or 4) consecutive pixels of every row; returns the samples done.
template <bool kRule8, int kShare, int kRows>
size_t Rows_NEON(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out, size_t outStride,
                 size_t count)
{
  constexpr size_t kStep = 16 / kShare;  // chroma samples per 16 pixels
  size_t c = 0;
  for (; c + kStep <= count; c += kStep, y += 16, out += 48) {
    PixelTermsNeon t;
    if constexpr (kShare == 2) {
      t = PairTerms_NEON(Terms_NEON<kRule8>(ChromaLess128_NEON(vld1_u8(u + c)), ChromaLess128_NEON(vld1_u8(v + c))));
    } else {
      uint32_t u4, v4;
      std::memcpy(&u4, u + c, 4);
      std::memcpy(&v4, v + c, 4);
      const uint8x8_t u8 = vreinterpret_u8_u32(vdup_n_u32(u4));
      const uint8x8_t v8 = vreinterpret_u8_u32(vdup_n_u32(v4));
      t = QuadTerms_NEON(Terms_NEON<kRule8>(ChromaLess128_NEON(u8), ChromaLess128_NEON(v8)));
    }
    for (size_t r = 0; r < kRows; ++r) EmitYuv16_NEON(vld1q_u8(y + r * yStride), t, out + r * outStride);
  }
  return c;
}

// As Rows_NEON with 2 pixels a sample, the chroma one interleaved row at uv
// taken apart by a two-way load (U first, or V first when kVFirst).
template <bool kVFirst, bool kRule8, int kRows>
size_t SemiRows_NEON(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out, size_t outStride, size_t count)
{
  size_t c = 0;
  for (; c + 8 <= count; c += 8, y += 16, out += 48) {
    const uint8x8x2_t p = vld2_u8(uv + 2 * c);
    const int16x8_t first = ChromaLess128_NEON(p.val[0]);
    const int16x8_t second = ChromaLess128_NEON(p.val[1]);
    const PixelTermsNeon t =
        PairTerms_NEON(kVFirst ? Terms_NEON<kRule8>(second, first) : Terms_NEON<kRule8>(first, second));
    for (size_t r = 0; r < kRows; ++r) EmitYuv16_NEON(vld1q_u8(y + r * yStride), t, out + r * outStride);
  }
  return c;
}

// Semi-planar 4:4:4 (NV24, or NV42 with kVFirst): 16 pixels a step, each
// with a chroma pair of its own, by the 8-bit rule.
template <bool kVFirst>
size_t Semi444_NEON(const uint8_t* y, const uint8_t* uv, uint8_t* out, size_t count)
{
  size_t c = 0;
  for (; c + 16 <= count; c += 16) {
    const uint8x16x2_t p = vld2q_u8(uv + 2 * c);
    const uint8x16_t u = kVFirst ? p.val[1] : p.val[0];
    const uint8x16_t v = kVFirst ? p.val[0] : p.val[1];
    const TermsNeon lo = Terms8_NEON(ChromaLess128_NEON(vget_low_u8(u)), ChromaLess128_NEON(vget_low_u8(v)));
    const TermsNeon hi = Terms8_NEON(ChromaLess128High_NEON(u), ChromaLess128High_NEON(v));
    EmitYuv16_NEON(vld1q_u8(y + c), PixelTermsNeon{lo.r, hi.r, lo.g, hi.g, lo.b, hi.b}, out + 3 * c);
  }
  return c;
}

}  // namespace

size_t yuv420_rows_NEON(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out,
                        size_t outStride, size_t count)
{
  return Rows_NEON<false, 2, 2>(y, yStride, u, v, out, outStride, count);
}
size_t yuv411p_rows_NEON(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out,
                         size_t outStride, size_t count)
{
  return Rows_NEON<false, 4, 1>(y, yStride, u, v, out, outStride, count);
}
size_t yuv410_rows_NEON(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out,
                        size_t outStride, size_t count)
{
  return Rows_NEON<true, 4, 4>(y, yStride, u, v, out, outStride, count);
}
size_t yuv422p_rows_NEON(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out,
                         size_t outStride, size_t count)
{
  return Rows_NEON<true, 2, 1>(y, yStride, u, v, out, outStride, count);
}

size_t nv12_rows_NEON(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out, size_t outStride, size_t count)
{
  return SemiRows_NEON<false, false, 2>(y, yStride, uv, out, outStride, count);
}
size_t nv21_rows_NEON(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out, size_t outStride, size_t count)
{
  return SemiRows_NEON<true, false, 2>(y, yStride, uv, out, outStride, count);
}
size_t nv16_rows_NEON(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out, size_t outStride, size_t count)
{
  return SemiRows_NEON<false, true, 1>(y, yStride, uv, out, outStride, count);
}
size_t nv61_rows_NEON(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out, size_t outStride, size_t count)
{
  return SemiRows_NEON<true, true, 1>(y, yStride, uv, out, outStride, count);
}
size_t nv24_rows_NEON(const uint8_t* y, size_t /*yStride*/, const uint8_t* uv, uint8_t* out, size_t /*outStride*/,
                      size_t count)
{
  return Semi444_NEON<false>(y, uv, out, count);
}
size_t nv42_rows_NEON(const uint8_t* y, size_t /*yStride*/, const uint8_t* uv, uint8_t* out, size_t /*outStride*/,
                      size_t count)
{
  return Semi444_NEON<true>(y, uv, out, count);
}

#endif
