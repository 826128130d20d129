// NEON kernels that narrow deep samples to their 8 most significant bits (see
// SampleNarrowing_sse2.cpp): the words by a narrowing shift, the CSI-2 groups
// by a three-way load (12-bit) or table lookups from two overlapping loads.
#include "convert/ConverterKernels.h"

#if VIDPROBE_ARM64
#include <arm_neon.h>

namespace {

// 16 words a step: bits kShift..kShift+7 of each (the narrowing keeps the low
// byte of each shifted word).
template <int kShift>
size_t WordsMsb_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint16x8_t a = vld1q_u16(reinterpret_cast<const uint16_t*>(src + 2 * i));
    const uint16x8_t b = vld1q_u16(reinterpret_cast<const uint16_t*>(src + 2 * i + 16));
    if constexpr (kShift == 0) {
      vst1q_u8(dst + i, vcombine_u8(vmovn_u16(a), vmovn_u16(b)));
    } else {
      vst1q_u8(dst + i, vcombine_u8(vshrn_n_u16(a, kShift), vshrn_n_u16(b, kShift)));
    }
  }
  return i;
}

// Groups of kGroup bytes whose first four are wanted: four groups a step, the
// second load ending with the step's last group.
template <size_t kGroup>
size_t FourHighBytes_NEON(const uint8_t* src, uint8_t* dst, size_t groups)
{
  constexpr size_t kBytes = 4 * kGroup;
  constexpr size_t kSecond = kBytes - 16;
  uint8_t first[16], second[16];
  for (size_t o = 0; o < 16; ++o) {
    const size_t at = (o / 4) * kGroup + o % 4;
    first[o] = at < 16 ? static_cast<uint8_t>(at) : 0xFF;
    second[o] = at >= 16 ? static_cast<uint8_t>(at - kSecond) : 0xFF;
  }
  const uint8x16_t f = vld1q_u8(first);
  const uint8x16_t s = vld1q_u8(second);
  size_t g = 0;
  for (; g + 4 <= groups; g += 4, src += kBytes, dst += 16) {
    vst1q_u8(dst, vorrq_u8(vqtbl1q_u8(vld1q_u8(src), f), vqtbl1q_u8(vld1q_u8(src + kSecond), s)));
  }
  return g;
}

// 12-bit groups: 16 a step, their first two bytes of three.
size_t TwoHighBytes_NEON(const uint8_t* src, uint8_t* dst, size_t groups)
{
  size_t g = 0;
  for (; g + 16 <= groups; g += 16) {
    const uint8x16x3_t p = vld3q_u8(src + 3 * g);
    uint8x16x2_t out;
    out.val[0] = p.val[0];
    out.val[1] = p.val[1];
    vst2q_u8(dst + 2 * g, out);
  }
  return g;
}

// 16 words a step, their two bytes exchanged.
size_t SwapWords_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    vst1q_u8(dst + 2 * i, vrev16q_u8(vld1q_u8(src + 2 * i)));
    vst1q_u8(dst + 2 * i + 16, vrev16q_u8(vld1q_u8(src + 2 * i + 16)));
  }
  return i;
}

}  // namespace

size_t swap16_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return SwapWords_NEON(src, dst, n);
}
size_t lsb16_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_NEON<0>(src, dst, n);
}
size_t msb10_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_NEON<2>(src, dst, n);
}
size_t msb12_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_NEON<4>(src, dst, n);
}
size_t msb14_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_NEON<6>(src, dst, n);
}
size_t msb16_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return WordsMsb_NEON<8>(src, dst, n);
}
size_t csi10_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourHighBytes_NEON<5>(src, dst, n);
}
size_t csi12_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return TwoHighBytes_NEON(src, dst, n);
}
size_t csi14_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourHighBytes_NEON<7>(src, dst, n);
}

#endif
