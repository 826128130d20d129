// NEON kernels of the RGB and grey converters and of the red-blue swap:
// whole blocks of 16 pixels, byte-identical to the scalar definitions in
// RgbGreyConverters.cpp, which finish every remainder. The loads and stores
// that deinterleave and interleave the colours do most of the work.
#include "convert/ConverterKernels.h"

#if VIDPROBE_ARM64
#include <arm_neon.h>

namespace {

// Whole blocks of 16 pixels of kIn bytes each, the pointers stepping on (so
// that the loads and stores post-increment); returns the pixels done.
template <size_t kIn, class Block>
size_t Blocks16(const uint8_t* src, uint8_t* dst, size_t n, Block block)
{
  const size_t done = n / 16 * 16;
  for (const uint8_t* end = src + kIn * done; src != end; src += 16 * kIn, dst += 48) block(src, dst);
  return done;
}

inline uint8x16x3_t Rgb(uint8x16_t r, uint8x16_t g, uint8x16_t b)
{
  uint8x16x3_t t;
  t.val[0] = r;
  t.val[1] = g;
  t.val[2] = b;
  return t;
}

}  // namespace

size_t rgb555_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Blocks16<2>(src, dst, n, [](const uint8_t* s, uint8_t* d) {
    const uint8x16x2_t p = vld2q_u8(s);  // low bytes, high bytes
    const uint8x16_t lo = p.val[0];
    const uint8x16_t hi = p.val[1];
    const uint8x16_t r = vshlq_n_u8(vandq_u8(hi, vdupq_n_u8(0x7C)), 1);
    const uint8x16_t g = vorrq_u8(vshrq_n_u8(vandq_u8(lo, vdupq_n_u8(0xE0)), 2), vshlq_n_u8(hi, 6));
    vst3q_u8(d, Rgb(r, g, vshlq_n_u8(lo, 3)));
  });
}

size_t rgb565_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Blocks16<2>(src, dst, n, [](const uint8_t* s, uint8_t* d) {
    const uint8x16x2_t p = vld2q_u8(s);
    const uint8x16_t lo = p.val[0];
    const uint8x16_t hi = p.val[1];
    const uint8x16_t r = vandq_u8(hi, vdupq_n_u8(0xF8));
    // Bits 5..10 of the word at the top of a byte: (word >> 3) & 0xFC.
    const uint8x16_t g = vandq_u8(vsliq_n_u8(vshrq_n_u8(lo, 3), hi, 5), vdupq_n_u8(0xFC));
    vst3q_u8(d, Rgb(r, g, vshlq_n_u8(lo, 3)));
  });
}

size_t rgb32_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Blocks16<4>(src, dst, n, [](const uint8_t* s, uint8_t* d) {
    // The first three of the four loaded registers stored as they are: read
    // through a union (which GCC defines), they need no copies into new ones.
    union {
      uint8x16x4_t four;
      uint8x16x3_t three;
    } p;
    p.four = vld4q_u8(s);
    vst3q_u8(d, p.three);
  });
}

size_t bgr32_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Blocks16<4>(src, dst, n, [](const uint8_t* s, uint8_t* d) {
    const uint8x16x4_t p = vld4q_u8(s);
    vst3q_u8(d, Rgb(p.val[2], p.val[1], p.val[0]));
  });
}

size_t xrgb32_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Blocks16<4>(src, dst, n, [](const uint8_t* s, uint8_t* d) {
    const uint8x16x4_t p = vld4q_u8(s);
    vst3q_u8(d, Rgb(p.val[1], p.val[2], p.val[3]));
  });
}

size_t xbgr32_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Blocks16<4>(src, dst, n, [](const uint8_t* s, uint8_t* d) {
    const uint8x16x4_t p = vld4q_u8(s);
    vst3q_u8(d, Rgb(p.val[3], p.val[2], p.val[1]));
  });
}

// In place allowed (src == dst): each block is loaded whole before it is stored.
size_t bgr24_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Blocks16<3>(src, dst, n, [](const uint8_t* s, uint8_t* d) {
    const uint8x16x3_t p = vld3q_u8(s);
    vst3q_u8(d, Rgb(p.val[2], p.val[1], p.val[0]));
  });
}

size_t swap_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return bgr24_blocks_NEON(src, dst, n);
}

size_t grey8_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Blocks16<1>(src, dst, n, [](const uint8_t* s, uint8_t* d) {
    const uint8x16_t g = vld1q_u8(s);
    vst3q_u8(d, Rgb(g, g, g));
  });
}

size_t grey16_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Blocks16<2>(src, dst, n, [](const uint8_t* s, uint8_t* d) {
    const uint8x16_t g = vld2q_u8(s).val[1];
    vst3q_u8(d, Rgb(g, g, g));
  });
}

#endif
