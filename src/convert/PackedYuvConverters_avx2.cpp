// AVX2 kernels of the packed YUV converters: whole blocks of 32 pixels,
// byte-identical to the scalar definitions in PackedYuvConverters.cpp, which
// finish every remainder. Compiled for AVX2 function by function and only
// called when the CPU reports AVX2.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_avx2.h"

namespace {

// 16 pairs (32 pixels) a step: lane 0 takes bytes 0..31 of the step, lane 1
// 32..63. kVFirst: V before U, the words of each chroma pair exchanged.
template <bool kYFirst, bool kVFirst>
VIDPROBE_TARGET_AVX2 size_t PairBlocks_AVX2(const uint8_t* s, uint8_t* d, size_t pairs)
{
  const __m256i low = _mm256_set1_epi16(0xFF);
  const __m256i bias = _mm256_set1_epi16(128);
  size_t i = 0;
  // Only whole steps run, as each reads 64 bytes and yields 32 pixels: with 37 pairs it converts
  // 32 and leaves 5, and with fewer than 16 it returns 0.
  for (; i + 16 <= pairs; i += 16) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i + 32));
    // Regrouped so that a holds bytes 0..15 and 32..47, b bytes 16..31 and 48..63. Lane 0 of both
    // then covers pixels 0..15 and lane 1 pixels 16..31.
    const __m256i a = _mm256_permute2x128_si256(x0, x1, 0x20);
    const __m256i b = _mm256_permute2x128_si256(x0, x1, 0x31);
    __m256i ya, yb, uva, uvb;
    if constexpr (kYFirst) {
      // Words are little-endian: with Y first the mask keeps luma and the shift leaves chroma,
      // each zero-extended to 16 bits.
      ya = _mm256_and_si256(a, low);
      yb = _mm256_and_si256(b, low);
      uva = _mm256_srli_epi16(a, 8);
      uvb = _mm256_srli_epi16(b, 8);
    } else {
      ya = _mm256_srli_epi16(a, 8);
      yb = _mm256_srli_epi16(b, 8);
      uva = _mm256_and_si256(a, low);
      uvb = _mm256_and_si256(b, low);
    }
    if constexpr (kVFirst) {
      // Turns the word order V, U, V, U into U, V, U, V within each lane, so the steps below need
      // only one chroma order.
      uva = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uva, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
      uvb = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uvb, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    }
    const PixelTermsAvx2 t =
        PairTerms_AVX2(Terms_AVX2<true>(_mm256_sub_epi16(uva, bias)), Terms_AVX2<true>(_mm256_sub_epi16(uvb, bias)));
    EmitYuv32_AVX2<true>(ya, yb, t, d + 6 * i);
  }
  // Counts pairs, not pixels or bytes: the remainder starts at s + 4 * i and d + 6 * i.
  return i;
}

// 8 groups (32 pixels, 48 bytes) a step: lane 0 holds groups 0..3, lane 1 groups 4..7.
VIDPROBE_TARGET_AVX2 size_t Y41pBlocks_AVX2(const uint8_t* s, uint8_t* d, size_t groups)
{
  // Luma sits at offsets 1, 2, 4 and 5 of each six-byte group. A lane's 24 bytes outrun one
  // register, so a gives the first ten samples and b the last six. An index of -1 writes zero,
  // which lets the halves be ORed.
  const __m256i yFromA = _mm256_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1,  //
                                          1, 2, 4, 5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1);
  const __m256i yFromB = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15,  //
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15);
  // Chroma sits at offsets 0 and 3 of each group; the -1 after each index widens it to a 16-bit
  // word.
  const __m256i uvFromA = _mm256_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1,  //
                                           0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1);
  const __m256i uvFromB = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, -1, 13, -1,  //
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, -1, 13, -1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias = _mm256_set1_epi16(128);
  size_t i = 0;
  for (; i + 8 <= groups; i += 8) {
    const uint8_t* g = s + 6 * i;
    const __m256i a = LoadLanes_AVX2(g, g + 24);
    // Loaded from byte 8 rather than 16 so that the last read ends at g + 48, the end of the step.
    // Index 8 in b is therefore byte 16 of the lane's groups.
    const __m256i b = LoadLanes_AVX2(g + 8, g + 32);
    const __m256i y = _mm256_or_si256(_mm256_shuffle_epi8(a, yFromA), _mm256_shuffle_epi8(b, yFromB));
    const __m256i uv = _mm256_or_si256(_mm256_shuffle_epi8(a, uvFromA), _mm256_shuffle_epi8(b, uvFromB));
    const PixelTermsAvx2 t = QuadTerms_AVX2(Terms_AVX2<true>(_mm256_sub_epi16(uv, bias)));
    // Unpacking works per lane, giving pixels 0..7 and 16..23, then 8..15 and 24..31, the same
    // split as in PairBlocks_AVX2.
    EmitYuv32_AVX2<true>(_mm256_unpacklo_epi8(y, zero), _mm256_unpackhi_epi8(y, zero), t, d + 12 * i);
  }
  return i;
}

}  // namespace

VIDPROBE_TARGET_AVX2 size_t yuyv_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks_AVX2<true, false>(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t uyvy_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks_AVX2<false, false>(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t yvyu_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks_AVX2<true, true>(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t vyuy_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks_AVX2<false, true>(src, dst, n);
}
// Here n and the result count groups of four pixels, six bytes in and twelve out.
VIDPROBE_TARGET_AVX2 size_t y41p_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Y41pBlocks_AVX2(src, dst, n);
}

#endif
