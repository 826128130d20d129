// SSE2 kernels that narrow deep samples to their 8 most significant bits:
// little-endian 16-bit words holding 10, 12, 14 or 16 significant bits
// (shifted down by 2, 4, 6 or 8, the bits above a sample's depth dropped),
// and the MIPI CSI-2 packed rows, whose groups start with the high bytes of
// their samples (10-bit: 4 high bytes then one of low bits; 12-bit: 2 then
// one; 14-bit: 4 then three). Byte-identical to the scalar narrowing they
// stand in for, which finishes every remainder.
#include <cstring>

#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_sse2.h"

namespace {

// 16 words a step: bits kShift..kShift+7 of each.
template <int kShift>
size_t WordsMsb_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  const __m128i low = _mm_set1_epi16(0x00FF);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_srli_epi16(Load16(src + 2 * i), kShift);
    __m128i b = _mm_srli_epi16(Load16(src + 2 * i + 16), kShift);
    if constexpr (kShift < 8) {
      a = _mm_and_si128(a, low);
      b = _mm_and_si128(b, low);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
  }
  return i;
}

inline int32_t Load32Bits(const uint8_t* p)
{
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Groups whose first four bytes are the high bytes of four samples, `kGroup`
// bytes apart: four groups a store of 16.
template <size_t kGroup>
size_t FourHighBytes_SSE2(const uint8_t* src, uint8_t* dst, size_t groups)
{
  size_t g = 0;
  for (; g + 4 <= groups; g += 4) {
    const uint8_t* s = src + kGroup * g;
    const __m128i ab = _mm_unpacklo_epi32(_mm_cvtsi32_si128(Load32Bits(s)), _mm_cvtsi32_si128(Load32Bits(s + kGroup)));
    const __m128i cd = _mm_unpacklo_epi32(_mm_cvtsi32_si128(Load32Bits(s + 2 * kGroup)),
                                          _mm_cvtsi32_si128(Load32Bits(s + 3 * kGroup)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * g), _mm_unpacklo_epi64(ab, cd));
  }
  return g;
}

// 12-bit groups of three bytes, the first two the high bytes: eight groups
// a store of 16.
size_t TwoHighBytes_SSE2(const uint8_t* src, uint8_t* dst, size_t groups)
{
  size_t g = 0;
  for (; g + 8 <= groups; g += 8) {
    const uint8_t* s = src + 3 * g;
    __m128i x = _mm_setzero_si128();
    const auto word = [&](size_t k) {
      uint16_t v;
      std::memcpy(&v, s + 3 * k, 2);
      return static_cast<int>(v);
    };
    x = _mm_insert_epi16(x, word(0), 0);
    x = _mm_insert_epi16(x, word(1), 1);
    x = _mm_insert_epi16(x, word(2), 2);
    x = _mm_insert_epi16(x, word(3), 3);
    x = _mm_insert_epi16(x, word(4), 4);
    x = _mm_insert_epi16(x, word(5), 5);
    x = _mm_insert_epi16(x, word(6), 6);
    x = _mm_insert_epi16(x, word(7), 7);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * g), x);
  }
  return g;
}

// 16 words a step, their two bytes exchanged.
size_t SwapWords_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = Load16(src + 2 * i);
    const __m128i b = Load16(src + 2 * i + 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 16),
                     _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8)));
  }
  return i;
}

}  // namespace

size_t swap16_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return SwapWords_SSE2(src, dst, n);
}
size_t lsb16_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_SSE2<0>(src, dst, n);
}
size_t msb10_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_SSE2<2>(src, dst, n);
}
size_t msb12_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_SSE2<4>(src, dst, n);
}
size_t msb14_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_SSE2<6>(src, dst, n);
}
size_t msb16_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_SSE2<8>(src, dst, n);
}
size_t csi10_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourHighBytes_SSE2<5>(src, dst, n);
}
size_t csi12_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return TwoHighBytes_SSE2(src, dst, n);
}
size_t csi14_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourHighBytes_SSE2<7>(src, dst, n);
}

#endif
