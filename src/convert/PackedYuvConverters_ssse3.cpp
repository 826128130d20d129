// SSSE3 kernels of the packed YUV converters: as the SSE2 ones, with the
// shuffle interleave; byte-identical to the scalar definitions in
// PackedYuvConverters.cpp, which finish every remainder. Compiled for SSSE3
// function by function and only called when the CPU reports SSSE3.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_ssse3.h"

namespace {

// 8 pairs (16 pixels) a step; returns the pairs done.
template <bool kYFirst>
VIDPROBE_TARGET_SSSE3 size_t PairBlocks(const uint8_t* s, uint8_t* d, size_t pairs)
{
  size_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    __m128i ylo, yhi;
    const PixelTermsSse2 t = PairStep_SSE2<kYFirst>(s + 4 * i, &ylo, &yhi);
    EmitYuv16_SSSE3<true>(ylo, yhi, t, d + 6 * i);
  }
  return i;
}

}  // namespace

VIDPROBE_TARGET_SSSE3 size_t yuyv_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks<true>(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t uyvy_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks<false>(src, dst, n);
}

#endif
