// AVX2 kernels of the 16-bit word narrowing (see SampleNarrowing_sse2.cpp):
// 32 words a step, packed in lanes and put back in order. Compiled for AVX2
// function by function and only called when the CPU reports AVX2.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_avx2.h"

namespace {

// Two block loops do the work, and the functions after them only fix which loop runs and with what
// shift. The narrowing loop keeps bits kShift to kShift+7 of each word, while the other swaps
// bytes and keeps the width. Both handle whole blocks of 32 and return the words done, a multiple
// of 32 and 0 when n is below 32, so the caller must finish the rest.
template <int kShift>
VIDPROBE_TARGET_AVX2 size_t WordsMsb_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  const __m256i low = _mm256_set1_epi16(0x00FF);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i a = _mm256_srli_epi16(Load32(src + 2 * i), kShift);
    __m256i b = _mm256_srli_epi16(Load32(src + 2 * i + 32), kShift);
    // The pack saturates, so stray high bits must go first: 0x0500 shifted by 2 is 0x0140, which
    // masks to 0x40 but would otherwise clamp to 0xFF. A shift by 8 already leaves at most 0xFF.
    if constexpr (kShift < 8) {
      a = _mm256_and_si256(a, low);
      b = _mm256_and_si256(b, low);
    }
    // The pack leaves quadwords a0-7, b0-7, a8-15, b8-15; exchanging the middle two restores
    // source order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), packed);
  }
  return i;
}

// 32 words a step, their two bytes exchanged.
VIDPROBE_TARGET_AVX2 size_t SwapWords_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = Load32(src + 2 * i);
    const __m256i b = Load32(src + 2 * i + 32);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i),
                        _mm256_or_si256(_mm256_slli_epi16(a, 8), _mm256_srli_epi16(a, 8)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i + 32),
                        _mm256_or_si256(_mm256_slli_epi16(b, 8), _mm256_srli_epi16(b, 8)));
  }
  return i;
}

}  // namespace

VIDPROBE_TARGET_AVX2 size_t swap16_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return SwapWords_AVX2(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t lsb16_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  // Shift 0 keeps the low byte, so 0x1234 gives 0x34.
  return WordsMsb_AVX2<0>(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t msb10_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_AVX2<2>(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t msb12_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_AVX2<4>(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t msb14_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_AVX2<6>(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t msb16_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_AVX2<8>(src, dst, n);
}

#endif
