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

#endif
