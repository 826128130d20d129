// NEON building blocks shared by the converters' NEON kernels (aarch64 only):
// the chroma terms of both YUV rules in 16-bit lanes and the pixels made from
// them. Every step is exact integer arithmetic; the scalar rules in
// YuvRules.h are the definition they reproduce.
#pragma once

#include <arm_neon.h>

#include <cstdint>

// Chroma samples less 128 as signed 16-bit lanes (the unsigned difference
// wraps to the same bits).
inline int16x8_t ChromaLess128_NEON(uint8x8_t c)
{
  return vreinterpretq_s16_u16(vsubl_u8(c, vdup_n_u8(128)));
}
inline int16x8_t ChromaLess128High_NEON(uint8x16_t c)
{
  return vreinterpretq_s16_u16(vsubl_high_u8(c, vdupq_n_u8(128)));
}

// The terms of eight chroma samples (u and v less 128), one per lane, each
// added to the luma: the 8-bit rule's green term is kept negated, since that
// rule subtracts it.
struct TermsNeon {
  int16x8_t r, g, b;
};

// 8-bit rule: (359 v) >> 8, (88 u + 183 v) >> 8, (454 u) >> 8. Some products
// overflow 16 bits, so each factor is split into a multiple of 256 and a small
// part: 359 v = 256 v + 103 v, 88 u + 183 v = 256 v + (88 u - 73 v),
// 454 u = 512 u - 58 u. The multiple of 256 passes the arithmetic shift whole,
// so each term is v (or 2 u) plus the small product shifted by 8, exactly.
inline TermsNeon Terms8_NEON(int16x8_t u, int16x8_t v)
{
  const int16x8_t r = vsraq_n_s16(v, vmulq_n_s16(v, 103), 8);
  const int16x8_t g = vsraq_n_s16(v, vmlaq_n_s16(vmulq_n_s16(u, 88), v, -73), 8);
  const int16x8_t b = vsraq_n_s16(vaddq_s16(u, u), vmulq_n_s16(u, -58), 8);
  return TermsNeon{r, vnegq_s16(g), b};
}

// 16.16 rule: only the shifted term matters, since (Y * 65536 + t) >> 16 is
// Y + (t >> 16). The same split by multiples of 65536: 91881 v = 65536 v +
// 26345 v, -22553 u - 46801 v = -65536 v + (18735 v - 22553 u), 116129 u =
// 131072 u - 14943 u; the small products are formed in 32 bits.
inline int16x8_t Shift16_NEON(int32x4_t lo, int32x4_t hi)
{
  return vshrn_high_n_s32(vshrn_n_s32(lo, 16), hi, 16);
}
inline TermsNeon Terms1616_NEON(int16x8_t u, int16x8_t v)
{
  const int16x4_t ul = vget_low_s16(u);
  const int16x4_t vl = vget_low_s16(v);
  const int16x8_t r = vaddq_s16(v, Shift16_NEON(vmull_n_s16(vl, 26345), vmull_high_n_s16(v, 26345)));
  const int32x4_t glo = vmlal_n_s16(vmull_n_s16(vl, 18735), ul, -22553);
  const int32x4_t ghi = vmlal_high_n_s16(vmull_high_n_s16(v, 18735), u, -22553);
  const int16x8_t g = vsubq_s16(Shift16_NEON(glo, ghi), v);
  const int16x8_t b = vaddq_s16(vaddq_s16(u, u), Shift16_NEON(vmull_n_s16(ul, -14943), vmull_high_n_s16(u, -14943)));
  return TermsNeon{r, g, b};
}

template <bool kRule8>
inline TermsNeon Terms_NEON(int16x8_t u, int16x8_t v)
{
  if constexpr (kRule8) {
    return Terms8_NEON(u, v);
  } else {
    return Terms1616_NEON(u, v);
  }
}

// One colour of 16 pixels: the lumas y plus the pixels' terms lo (pixels
// 0..7) and hi (8..15), clamped to 0..255 by the saturating narrow. The sums
// stay well inside 16 bits, so the wrapping unsigned add gives them exactly.
inline uint8x16_t Colour16_NEON(uint8x16_t y, int16x8_t lo, int16x8_t hi)
{
  const int16x8_t a = vreinterpretq_s16_u16(vaddw_u8(vreinterpretq_u16_s16(lo), vget_low_u8(y)));
  const int16x8_t b = vreinterpretq_s16_u16(vaddw_high_u8(vreinterpretq_u16_s16(hi), y));
  return vqmovun_high_s16(vqmovun_s16(a), b);
}

// Terms of 16 pixels, each colour as lo (pixels 0..7) and hi (8..15).
struct PixelTermsNeon {
  int16x8_t rlo, rhi, glo, ghi, blo, bhi;
};

// Eight chroma samples, each shared by two consecutive pixels.
inline PixelTermsNeon PairTerms_NEON(const TermsNeon& t)
{
  return PixelTermsNeon{vzip1q_s16(t.r, t.r), vzip2q_s16(t.r, t.r), vzip1q_s16(t.g, t.g),
                        vzip2q_s16(t.g, t.g), vzip1q_s16(t.b, t.b), vzip2q_s16(t.b, t.b)};
}

// Four chroma samples (lanes 0..3), each shared by four consecutive pixels.
inline PixelTermsNeon QuadTerms_NEON(const TermsNeon& t)
{
  const auto spread = [](int16x8_t x, int16x8_t* lo, int16x8_t* hi) {
    const int16x8_t twice = vzip1q_s16(x, x);  // c0 c0 c1 c1 c2 c2 c3 c3
    *lo = vreinterpretq_s16_s32(vzip1q_s32(vreinterpretq_s32_s16(twice), vreinterpretq_s32_s16(twice)));
    *hi = vreinterpretq_s16_s32(vzip2q_s32(vreinterpretq_s32_s16(twice), vreinterpretq_s32_s16(twice)));
  };
  PixelTermsNeon p;
  spread(t.r, &p.rlo, &p.rhi);
  spread(t.g, &p.glo, &p.ghi);
  spread(t.b, &p.blo, &p.bhi);
  return p;
}

// 16 pixels of lumas y and terms t written as 48 bytes R, G, B.
inline void EmitYuv16_NEON(uint8x16_t y, const PixelTermsNeon& t, uint8_t* dst)
{
  uint8x16x3_t rgb;
  rgb.val[0] = Colour16_NEON(y, t.rlo, t.rhi);
  rgb.val[1] = Colour16_NEON(y, t.glo, t.ghi);
  rgb.val[2] = Colour16_NEON(y, t.blo, t.bhi);
  vst3q_u8(dst, rgb);
}
