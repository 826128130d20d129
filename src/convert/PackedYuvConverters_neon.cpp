// NEON kernels of the packed YUV converters: whole blocks of 32 pixels,
// byte-identical to the scalar definitions in PackedYuvConverters.cpp, which
// finish every remainder.
#include "convert/ConverterKernels.h"

#if VIDPROBE_ARM64
#include "convert/SimdBlocks_neon.h"

namespace {

// 16 pairs (32 pixels) a step, deinterleaved by one four-way load; each
// chroma pair serves the pair's first luma and its second. Returns the pairs
// done. kVFirst: V before U.
template <bool kYFirst, bool kVFirst>
size_t PairBlocks_NEON(const uint8_t* s, uint8_t* d, size_t pairs)
{
  size_t i = 0;
  for (; i + 16 <= pairs; i += 16, s += 64, d += 96) {
    const uint8x16x4_t q = vld4q_u8(s);
    const uint8x16_t y0 = kYFirst ? q.val[0] : q.val[1];
    const uint8x16_t chromaA = kYFirst ? q.val[1] : q.val[0];
    const uint8x16_t y1 = kYFirst ? q.val[2] : q.val[3];
    const uint8x16_t chromaB = kYFirst ? q.val[3] : q.val[2];
    const uint8x16_t u = kVFirst ? chromaB : chromaA;
    const uint8x16_t v = kVFirst ? chromaA : chromaB;
    const TermsNeon lo = Terms8_NEON(ChromaLess128_NEON(vget_low_u8(u)), ChromaLess128_NEON(vget_low_u8(v)));
    const TermsNeon hi = Terms8_NEON(ChromaLess128High_NEON(u), ChromaLess128High_NEON(v));
    uint8x16x3_t first, second;
    const auto colour = [&](int k, int16x8_t tlo, int16x8_t thi) {
      const uint8x16_t even = Colour16_NEON(y0, tlo, thi);
      const uint8x16_t odd = Colour16_NEON(y1, tlo, thi);
      first.val[k] = vzip1q_u8(even, odd);
      second.val[k] = vzip2q_u8(even, odd);
    };
    colour(0, lo.r, hi.r);
    colour(1, lo.g, hi.g);
    colour(2, lo.b, hi.b);
    vst3q_u8(d, first);
    vst3q_u8(d + 48, second);
  }
  return i;
}

// One colour of eight lumas against the groups' terms.
inline uint8x8_t Colour8_NEON(uint8x8_t y, int16x8_t t)
{
  return vqmovun_s16(vreinterpretq_s16_u16(vaddw_u8(vreinterpretq_u16_s16(t), y)));
}

// 8 groups (32 pixels) a step: the groups' six bytes U Y0 Y1 V Y2 Y3 read as
// three 16-bit words by one three-way load.
size_t Y41pBlocks_NEON(const uint8_t* s, uint8_t* d, size_t groups)
{
  size_t i = 0;
  for (; i + 8 <= groups; i += 8, s += 48, d += 96) {
    const uint16x8x3_t w = vld3q_u16(reinterpret_cast<const uint16_t*>(s));
    const uint8x8_t y[4] = {vshrn_n_u16(w.val[0], 8), vmovn_u16(w.val[1]), vmovn_u16(w.val[2]),
                            vshrn_n_u16(w.val[2], 8)};
    const TermsNeon t =
        Terms8_NEON(ChromaLess128_NEON(vmovn_u16(w.val[0])), ChromaLess128_NEON(vshrn_n_u16(w.val[1], 8)));
    uint8x16x3_t first, second;
    const auto colour = [&](int k, int16x8_t terms) {
      const uint8x8x2_t p01 = vzip_u8(Colour8_NEON(y[0], terms), Colour8_NEON(y[1], terms));
      const uint8x8x2_t p23 = vzip_u8(Colour8_NEON(y[2], terms), Colour8_NEON(y[3], terms));
      const uint16x8_t a = vreinterpretq_u16_u8(vcombine_u8(p01.val[0], p01.val[1]));
      const uint16x8_t b = vreinterpretq_u16_u8(vcombine_u8(p23.val[0], p23.val[1]));
      first.val[k] = vreinterpretq_u8_u16(vzip1q_u16(a, b));
      second.val[k] = vreinterpretq_u8_u16(vzip2q_u16(a, b));
    };
    colour(0, t.r);
    colour(1, t.g);
    colour(2, t.b);
    vst3q_u8(d, first);
    vst3q_u8(d + 48, second);
  }
  return i;
}

}  // namespace

size_t yuyv_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks_NEON<true, false>(src, dst, n);
}
size_t uyvy_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks_NEON<false, false>(src, dst, n);
}
size_t yvyu_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks_NEON<true, true>(src, dst, n);
}
size_t vyuy_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return PairBlocks_NEON<false, true>(src, dst, n);
}
size_t y41p_blocks_NEON(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Y41pBlocks_NEON(src, dst, n);
}

#endif
