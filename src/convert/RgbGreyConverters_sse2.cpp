// SSE2 kernels of the RGB and grey converters and of the red-blue swap: whole
// blocks of 16 pixels, byte-identical to the scalar definitions in
// RgbGreyConverters.cpp, which finish every remainder.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_sse2.h"

namespace {

// Red-blue swap of whole 16-pixel (48-byte) blocks, src == dst allowed: every
// output byte of a block is its own byte, or the one two places after (red) or
// before (blue), all within the block.
struct SwapMasksSse2 {
  // SwapSelect reads these rows with aligned loads, which fault on a misaligned address; rows of
  // 16 bytes keep each one aligned.
  alignas(16) uint8_t keep[3][16], next[3][16], prev[3][16];
};
constexpr SwapMasksSse2 MakeSwapMasksSse2()
{
  SwapMasksSse2 t{};
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 16; ++j) {
      // The position within a pixel depends on the offset in the whole 48-byte block, as 16 is no
      // multiple of 3: vector 1 starts at offset 16, a green byte, and vector 2 at offset 32, a
      // pixel's third byte.
      const int c = (16 * k + j) % 3;
      // Exactly one of the three masks is set for each byte, which lets SwapSelect merge its
      // inputs with a plain OR.
      t.keep[k][j] = c == 1 ? 0xFF : 0;
      t.next[k][j] = c == 0 ? 0xFF : 0;
      t.prev[k][j] = c == 2 ? 0xFF : 0;
    }
  return t;
}
constexpr SwapMasksSse2 kSwapSse2 = MakeSwapMasksSse2();

inline __m128i SwapSelect(int k, __m128i self, __m128i next2, __m128i prev2)
{
  const auto mask = [](const uint8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); };
  // SSE2 has no byte blend instruction, so the choice is made by masking each candidate and
  // joining the results.
  return _mm_or_si128(
      _mm_and_si128(self, mask(kSwapSse2.keep[k])),
      _mm_or_si128(_mm_and_si128(next2, mask(kSwapSse2.next[k])), _mm_and_si128(prev2, mask(kSwapSse2.prev[k]))));
}

size_t SwapBlocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  const size_t blocks = n / 16;
  for (size_t i = 0; i < blocks; ++i, src += 48, dst += 48) {
    // All three vectors are loaded before the first store. Storing oa any earlier would, in place,
    // destroy bytes that ob still needs from the first vector.
    const __m128i a = Load16(src);
    const __m128i b = Load16(src + 16);
    const __m128i c = Load16(src + 32);
    // The byte shifts fill with zeros, so the top two bytes of the "two after" vector are brought
    // in from b. The zeros at the bottom of the "two before" vector are not selected, since
    // offsets 0 and 1 are a first and a second byte.
    const __m128i oa =
        SwapSelect(0, a, _mm_or_si128(_mm_srli_si128(a, 2), _mm_slli_si128(b, 14)), _mm_slli_si128(a, 2));
    // The middle vector borrows from both neighbours: its byte 1 (offset 17) takes offset 15 from
    // a, and its byte 14 (offset 30) takes offset 32 from c.
    const __m128i ob = SwapSelect(1, b, _mm_or_si128(_mm_srli_si128(b, 2), _mm_slli_si128(c, 14)),
                                  _mm_or_si128(_mm_slli_si128(b, 2), _mm_srli_si128(a, 14)));
    // No bytes from beyond the block are needed: offsets 46 and 47 are a green and a third byte,
    // so the zeros shifted in at the top are masked out.
    const __m128i oc =
        SwapSelect(2, c, _mm_srli_si128(c, 2), _mm_or_si128(_mm_slli_si128(c, 2), _mm_srli_si128(b, 14)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), oa);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), ob);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), oc);
  }
  // The count is in pixels, not bytes: n = 40 gives 32, and the caller finishes the other 8.
  return blocks * 16;
}

template <bool kSixBitGreen>
size_t Rgb16Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  // Written as a sum because n - 16 would wrap for n below 16; such a run returns 0 and is left to
  // the scalar code.
  for (; i + 16 <= n; i += 16) {
    __m128i r, g, b;
    Rgb16Channels_SSE2<kSixBitGreen>(src + 2 * i, &r, &g, &b);
    StoreRgb16_SSE2(r, g, b, dst + 3 * i);
  }
  return i;
}

size_t Grey8Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i y = Load16(src + i);
    StoreRgb16_SSE2(y, y, y, dst + 3 * i);
  }
  return i;
}

size_t Grey16Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // Just the high byte of a sample counts, as in Grey16Run: 0x12FF gives grey 0x12.
    const __m128i y = HighBytes16_SSE2(src + 2 * i);
    StoreRgb16_SSE2(y, y, y, dst + 3 * i);
  }
  return i;
}

size_t Rgb32Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  // Clears the fourth byte of every pixel, whatever it held, so that Pack4To3_SSE2 gets the same
  // R, G, B, 0 lanes that ReverseBgrx produces.
  const __m128i m = _mm_set1_epi32(0x00FFFFFF);
  for (; i + 16 <= n; i += 16) {
    const uint8_t* s = src + 4 * i;
    Store4x12_SSE2(Pack4To3_SSE2(_mm_and_si128(Load16(s), m)), Pack4To3_SSE2(_mm_and_si128(Load16(s + 16), m)),
                   Pack4To3_SSE2(_mm_and_si128(Load16(s + 32), m)), Pack4To3_SSE2(_mm_and_si128(Load16(s + 48), m)),
                   dst + 3 * i);
  }
  return i;
}

// B, G, R, X in each 32-bit lane -> R, G, B, 0.
inline __m128i ReverseBgrx(__m128i x)
{
  // Green stays in place while the outer two colours trade places by 16-bit shifts, and the masks
  // drop the fourth byte. The lane 0xAA332211 (B = 0x11, G = 0x22, R = 0x33) becomes 0x00112233,
  // stored as 33, 22, 11, 00.
  return _mm_or_si128(_mm_and_si128(x, _mm_set1_epi32(0x0000FF00)),
                      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(x, 16), _mm_set1_epi32(0xFF)),
                                   _mm_and_si128(_mm_slli_epi32(x, 16), _mm_set1_epi32(0x00FF0000))));
}

size_t Bgr32Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8_t* s = src + 4 * i;
    // Each step turns 64 source bytes, four loads of four pixels, into 48 output bytes.
    Store4x12_SSE2(Pack4To3_SSE2(ReverseBgrx(Load16(s))), Pack4To3_SSE2(ReverseBgrx(Load16(s + 16))),
                   Pack4To3_SSE2(ReverseBgrx(Load16(s + 32))), Pack4To3_SSE2(ReverseBgrx(Load16(s + 48))), dst + 3 * i);
  }
  return i;
}

// X, R, G, B in each 32-bit lane -> R, G, B, 0.
inline __m128i DropFirstByte(__m128i x)
{
  return _mm_srli_epi32(x, 8);
}

// X, B, G, R in each 32-bit lane -> R, G, B, 0.
inline __m128i ReverseXbgr(__m128i x)
{
  return ReverseBgrx(_mm_srli_epi32(x, 8));
}

// Pixels of four bytes, 16 a step, each lane made R, G, B, 0 by `pick`.
template <class Pick>
size_t FourToThreeBlocks(const uint8_t* src, uint8_t* dst, size_t n, Pick pick)
{
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8_t* s = src + 4 * i;
    Store4x12_SSE2(Pack4To3_SSE2(pick(Load16(s))), Pack4To3_SSE2(pick(Load16(s + 16))),
                   Pack4To3_SSE2(pick(Load16(s + 32))), Pack4To3_SSE2(pick(Load16(s + 48))), dst + 3 * i);
  }
  return i;
}

}  // namespace

size_t xrgb32_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourToThreeBlocks(src, dst, n, DropFirstByte);
}
size_t xbgr32_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourToThreeBlocks(src, dst, n, ReverseXbgr);
}
size_t rgb555_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Rgb16Blocks<false>(src, dst, n);
}
size_t rgb565_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Rgb16Blocks<true>(src, dst, n);
}
size_t rgb32_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Rgb32Blocks(src, dst, n);
}
size_t bgr32_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Bgr32Blocks(src, dst, n);
}
size_t bgr24_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return SwapBlocks(src, dst, n);
}
size_t grey8_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Grey8Blocks(src, dst, n);
}
size_t grey16_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Grey16Blocks(src, dst, n);
}
size_t swap_blocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return SwapBlocks(src, dst, n);
}

#endif
