// AVX2 kernels of the RGB and grey converters and of the red-blue swap: whole
// blocks of 32 pixels, byte-identical to the scalar definitions in
// RgbGreyConverters.cpp, which finish every remainder. Compiled for AVX2
// function by function and only called when the CPU reports AVX2.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_avx2.h"

namespace {

// Three byte masks for each of the three registers of a 96-byte block. The byte at block position
// p = 32 * k + j has colour p % 3: 1 (green) keeps its place, 0 takes the byte two places on, 2
// the byte two places back. As 32 is no multiple of 3 the pattern differs by register, but 96 is,
// so one table serves every block.
struct SwapMasksAvx2 {
  alignas(32) uint8_t keep[3][32], next[3][32], prev[3][32];
};
constexpr SwapMasksAvx2 MakeSwapMasksAvx2()
{
  SwapMasksAvx2 t{};
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 32; ++j) {
      // For example k = 1, j = 0 is position 32, and 32 % 3 = 2, so the second register starts
      // with a byte that comes from the end of the first.
      const int c = (32 * k + j) % 3;
      t.keep[k][j] = c == 1 ? 0xFF : 0;
      t.next[k][j] = c == 0 ? 0xFF : 0;
      t.prev[k][j] = c == 2 ? 0xFF : 0;
    }
  return t;
}
constexpr SwapMasksAvx2 kSwapAvx2 = MakeSwapMasksAvx2();

// Bytes 2.. of the 64-byte concatenation x:y (x first).
VIDPROBE_TARGET_AVX2 inline __m256i Next2(__m256i x, __m256i y)
{
  // alignr shifts inside each 128-bit lane only, so the permute first builds (high lane of x, low
  // lane of y), which supplies the two bytes that follow each lane of x.
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(x, y, 0x21), x, 2);
}
// Bytes 30.. of the concatenation w:x, i.e. x moved up two bytes with w's last two below.
VIDPROBE_TARGET_AVX2 inline __m256i Prev2(__m256i w, __m256i x)
{
  // The mirror of Next2: the permute gives (high lane of w, low lane of x), the 16 bytes that
  // precede each lane of x, and the shift by 14 keeps the last two of them.
  return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(w, x, 0x21), 14);
}

// Exactly one of the three masks is 0xFF at each byte, so the ORs merge the candidates without
// mixing bits.
VIDPROBE_TARGET_AVX2 inline __m256i SwapSelect(int k, __m256i self, __m256i next2, __m256i prev2)
{
  return _mm256_or_si256(_mm256_and_si256(self, LoadMask_AVX2(kSwapAvx2.keep[k])),
                         _mm256_or_si256(_mm256_and_si256(next2, LoadMask_AVX2(kSwapAvx2.next[k])),
                                         _mm256_and_si256(prev2, LoadMask_AVX2(kSwapAvx2.prev[k]))));
}

// In place: the red-blue swap of whole 32-pixel (96-byte) blocks.
VIDPROBE_TARGET_AVX2 size_t SwapBlocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  const size_t blocks = n / 32;
  // Stands in for the neighbours outside the block and never reaches the output: positions 0 and 1
  // are not of the class that looks back, and 94 and 95 (classes 1 and 2) not of the one that
  // looks on.
  const __m256i zero = _mm256_setzero_si256();
  for (size_t i = 0; i < blocks; ++i, src += 96, dst += 96) {
    // All three registers are loaded before the first store, because in place each output also
    // needs original bytes of its neighbours.
    const __m256i a = Load32(src);
    const __m256i b = Load32(src + 32);
    const __m256i c = Load32(src + 64);
    const __m256i oa = SwapSelect(0, a, Next2(a, b), Prev2(zero, a));
    const __m256i ob = SwapSelect(1, b, Next2(b, c), Prev2(a, b));
    const __m256i oc = SwapSelect(2, c, Next2(c, zero), Prev2(b, c));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), oa);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), ob);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64), oc);
  }
  return blocks * 32;
}

// Pack of two vectors of 16-bit values (< 256) into bytes in pixel order.
VIDPROBE_TARGET_AVX2 inline __m256i PackInOrder(__m256i a, __m256i b)
{
  // packus works per lane and leaves the quadwords as a0, b0, a1, b1; 0xD8 selects 0, 2, 1, 3 and
  // so restores a0, a1, b0, b1.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// Each five-bit field is moved to bits 3..7 of its 16-bit lane and masked: 0x7C00 >> 7, 0x03E0 >>
// 2 and 0x001F << 3 all give 0xF8. The mask also drops bit 15 of the word and keeps values below
// 256, as PackInOrder requires.
VIDPROBE_TARGET_AVX2 size_t Rgb555Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  const __m256i m = _mm256_set1_epi16(0xF8);
  // Adding to i rather than subtracting from n matters: n - 32 would wrap for an n below 32.
  for (; i + 32 <= n; i += 32) {
    const __m256i w0 = Load32(src + 2 * i);
    const __m256i w1 = Load32(src + 2 * i + 32);
    StoreRgb32_AVX2(
        PackInOrder(_mm256_and_si256(_mm256_srli_epi16(w0, 7), m), _mm256_and_si256(_mm256_srli_epi16(w1, 7), m)),
        PackInOrder(_mm256_and_si256(_mm256_srli_epi16(w0, 2), m), _mm256_and_si256(_mm256_srli_epi16(w1, 2), m)),
        PackInOrder(_mm256_and_si256(_mm256_slli_epi16(w0, 3), m), _mm256_and_si256(_mm256_slli_epi16(w1, 3), m)),
        dst + 3 * i);
  }
  return i;
}

VIDPROBE_TARGET_AVX2 size_t Rgb565Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  const __m256i m5 = _mm256_set1_epi16(0xF8);
  // Green has six bits here, 5..10, so it keeps one bit more than red and blue: 0x07E0 >> 3 =
  // 0xFC.
  const __m256i m6 = _mm256_set1_epi16(0xFC);
  for (; i + 32 <= n; i += 32) {
    const __m256i w0 = Load32(src + 2 * i);
    const __m256i w1 = Load32(src + 2 * i + 32);
    StoreRgb32_AVX2(
        PackInOrder(_mm256_and_si256(_mm256_srli_epi16(w0, 8), m5), _mm256_and_si256(_mm256_srli_epi16(w1, 8), m5)),
        PackInOrder(_mm256_and_si256(_mm256_srli_epi16(w0, 3), m6), _mm256_and_si256(_mm256_srli_epi16(w1, 3), m6)),
        PackInOrder(_mm256_and_si256(_mm256_slli_epi16(w0, 3), m5), _mm256_and_si256(_mm256_slli_epi16(w1, 3), m5)),
        dst + 3 * i);
  }
  return i;
}

VIDPROBE_TARGET_AVX2 size_t Grey8Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i y = Load32(src + i);
    StoreRgb32_AVX2(y, y, y, dst + 3 * i);
  }
  return i;
}

VIDPROBE_TARGET_AVX2 size_t Grey16Blocks(const uint8_t* src, uint8_t* dst, size_t n)
{
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    // The shift leaves the high byte of each sample, truncated and not rounded (0x12FF gives
    // 0x12), and already in the range the pack takes without clamping.
    const __m256i y =
        PackInOrder(_mm256_srli_epi16(Load32(src + 2 * i), 8), _mm256_srli_epi16(Load32(src + 2 * i + 32), 8));
    StoreRgb32_AVX2(y, y, y, dst + 3 * i);
  }
  return i;
}

// Pixels of four bytes to three, 32 a step: each lane's shuffle leaves 12
// bytes (dwords 0..2 and 4..6 of a vector of 8 pixels); dword permutes and
// blends then place four such vectors as three full 32-byte stores. kReverse
// exchanges bytes 0 and 2 of every pixel; kXFirst takes bytes 1..3 of every
// pixel in place of 0..2.
template <bool kReverse, bool kXFirst = false>
VIDPROBE_TARGET_AVX2 size_t FourToThree(const uint8_t* src, uint8_t* dst, size_t n)
{
  // Added to every shuffle index to skip a leading X byte; the largest index becomes 14 + 1 = 15,
  // still inside the lane. The -1 entries clear their bytes.
  constexpr char f = kXFirst ? 1 : 0;
  const __m256i shuffle = kReverse ? _mm256_setr_epi8(2 + f, 1 + f, 0 + f, 6 + f, 5 + f, 4 + f, 10 + f, 9 + f, 8 + f,
                                                      14 + f, 13 + f, 12 + f, -1, -1, -1, -1,  //
                                                      2 + f, 1 + f, 0 + f, 6 + f, 5 + f, 4 + f, 10 + f, 9 + f, 8 + f,
                                                      14 + f, 13 + f, 12 + f, -1, -1, -1, -1)
                                   : _mm256_setr_epi8(0 + f, 1 + f, 2 + f, 4 + f, 5 + f, 6 + f, 8 + f, 9 + f, 10 + f,
                                                      12 + f, 13 + f, 14 + f, -1, -1, -1, -1,  //
                                                      0 + f, 1 + f, 2 + f, 4 + f, 5 + f, 6 + f, 8 + f, 9 + f, 10 + f,
                                                      12 + f, 13 + f, 14 + f, -1, -1, -1, -1);
  // Valid dwords of a shuffled vector, in order: 0, 1, 2, 4, 5, 6.
  const __m256i first6 = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0);
  // In this and the next four index vectors the zeros beyond the named dwords are fillers, which
  // the blends below discard.
  const __m256i firstTwoAtTop = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1);
  const __m256i lastFourAtBottom = _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 0);
  const __m256i firstFourAtTop = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 4);
  const __m256i lastTwoAtBottom = _mm256_setr_epi32(5, 6, 0, 0, 0, 0, 0, 0);
  const __m256i sixAtTop = _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const uint8_t* s = src + 4 * i;
    const __m256i v0 = _mm256_shuffle_epi8(Load32(s), shuffle);
    const __m256i v1 = _mm256_shuffle_epi8(Load32(s + 32), shuffle);
    const __m256i v2 = _mm256_shuffle_epi8(Load32(s + 64), shuffle);
    const __m256i v3 = _mm256_shuffle_epi8(Load32(s + 96), shuffle);
    // Each blend mask has a bit set for every dword taken from the second operand. The 24 dwords
    // are shared out as 6 + 2, 4 + 4 and 2 + 6, so pixels may straddle stores: out0 ends with two
    // bytes of pixel 10 and out1 begins with its third.
    const __m256i out0 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v0, first6),
                                            _mm256_permutevar8x32_epi32(v1, firstTwoAtTop), 0xC0);
    const __m256i out1 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v1, lastFourAtBottom),
                                            _mm256_permutevar8x32_epi32(v2, firstFourAtTop), 0xF0);
    const __m256i out2 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v2, lastTwoAtBottom),
                                            _mm256_permutevar8x32_epi32(v3, sixAtTop), 0xFC);
    uint8_t* d = dst + 3 * i;
    // The three stores cover exactly the 96 bytes of 32 pixels, so nothing is written past the
    // block.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), out1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64), out2);
  }
  // A multiple of 32, and 0 for a shorter run; with n = 70 it is 64, which leaves six pixels to
  // the caller.
  return i;
}

}  // namespace

VIDPROBE_TARGET_AVX2 size_t rgb555_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Rgb555Blocks(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t rgb565_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Rgb565Blocks(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t rgb32_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourToThree<false>(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t bgr32_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourToThree<true>(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t xrgb32_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourToThree<false, true>(src, dst, n);
}
// Both flags together pick bytes 3, 2, 1 of each pixel, turning X, B, G, R into R, G, B.
VIDPROBE_TARGET_AVX2 size_t xbgr32_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return FourToThree<true, true>(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t grey8_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Grey8Blocks(src, dst, n);
}
VIDPROBE_TARGET_AVX2 size_t grey16_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return Grey16Blocks(src, dst, n);
}
// May be called with src == dst, as SwapAt does, which then resumes at byte 3 times the returned
// count.
VIDPROBE_TARGET_AVX2 size_t swap_blocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  return SwapBlocks(src, dst, n);
}

#endif
