#include "convert/RgbGreyConverters.h"

#include <cstring>

#include "convert/ByteSource.h"
#include "convert/SimdKernels.h"

namespace {

// Scalar definitions: n pixels from the source, three bytes R, G, B each to dst.

template <class Src>
void Rgb555Run(Src s, size_t n, uint8_t* d)
{
  for (size_t i = 0; i < n; ++i, d += 3) {
    const uint32_t b0 = s[2 * i];
    const uint32_t b1 = s[2 * i + 1];
    d[0] = static_cast<uint8_t>((b1 & 0x7C) << 1);
    d[1] = static_cast<uint8_t>(((b0 & 0xE0) >> 2) | ((b1 << 6) & 0xFF));
    d[2] = static_cast<uint8_t>((b0 << 3) & 0xFF);
  }
}

template <class Src>
void Rgb565Run(Src s, size_t n, uint8_t* d)
{
  for (size_t i = 0; i < n; ++i, d += 3) {
    const uint32_t w = s[2 * i] | (static_cast<uint32_t>(s[2 * i + 1]) << 8);
    d[0] = static_cast<uint8_t>((w & 0xF800) >> 8);
    d[1] = static_cast<uint8_t>(((w << 5) & 0xFC00) >> 8);
    d[2] = static_cast<uint8_t>(((w << 11) & 0xFFFF) >> 8);
  }
}

// Pixels of `bpp` bytes whose bytes r, g, b are copied in that order.
template <size_t bpp, size_t r, size_t g, size_t b, class Src>
void PickRun(Src s, size_t n, uint8_t* d)
{
  for (size_t i = 0; i < n; ++i, d += 3) {
    d[0] = s[bpp * i + r];
    d[1] = s[bpp * i + g];
    d[2] = s[bpp * i + b];
  }
}

template <class Src>
void Rgb32Run(Src s, size_t n, uint8_t* d)
{
  PickRun<4, 0, 1, 2>(s, n, d);
}
template <class Src>
void Bgr32Run(Src s, size_t n, uint8_t* d)
{
  PickRun<4, 2, 1, 0>(s, n, d);
}
template <class Src>
void Rgb24Run(Src s, size_t n, uint8_t* d)
{
  PickRun<3, 0, 1, 2>(s, n, d);
}
template <class Src>
void Bgr24Run(Src s, size_t n, uint8_t* d)
{
  PickRun<3, 2, 1, 0>(s, n, d);
}
template <class Src>
void Grey8Run(Src s, size_t n, uint8_t* d)
{
  PickRun<1, 0, 0, 0>(s, n, d);
}
// The high byte of each little-endian 16-bit sample.
template <class Src>
void Grey16Run(Src s, size_t n, uint8_t* d)
{
  PickRun<2, 1, 1, 1>(s, n, d);
}

#if VIDPROBE_HAVE_X86_SIMD

// Red-blue swap of whole 16-pixel (48-byte) blocks, src == dst allowed: every
// output byte of a block is its own byte, or the one two places after (red) or
// before (blue), all within the block.
struct SwapMasksSse2 {
  alignas(16) uint8_t keep[3][16], next[3][16], prev[3][16];
};
constexpr SwapMasksSse2 MakeSwapMasksSse2()
{
  SwapMasksSse2 t{};
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 16; ++j) {
      const int c = (16 * k + j) % 3;
      t.keep[k][j] = c == 1 ? 0xFF : 0;
      t.next[k][j] = c == 0 ? 0xFF : 0;
      t.prev[k][j] = c == 2 ? 0xFF : 0;
    }
  return t;
}
constexpr SwapMasksSse2 kSwapSse2 = MakeSwapMasksSse2();

inline __m128i SwapSelect_SSE2(int k, __m128i self, __m128i next2, __m128i prev2)
{
  const auto mask = [](const uint8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); };
  return _mm_or_si128(
      _mm_and_si128(self, mask(kSwapSse2.keep[k])),
      _mm_or_si128(_mm_and_si128(next2, mask(kSwapSse2.next[k])), _mm_and_si128(prev2, mask(kSwapSse2.prev[k]))));
}

size_t SwapBlocks_SSE2(const uint8_t* src, uint8_t* dst, size_t n)
{
  const size_t blocks = n / 16;
  for (size_t i = 0; i < blocks; ++i, src += 48, dst += 48) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    const __m128i oa =
        SwapSelect_SSE2(0, a, _mm_or_si128(_mm_srli_si128(a, 2), _mm_slli_si128(b, 14)), _mm_slli_si128(a, 2));
    const __m128i ob = SwapSelect_SSE2(1, b, _mm_or_si128(_mm_srli_si128(b, 2), _mm_slli_si128(c, 14)),
                                       _mm_or_si128(_mm_slli_si128(b, 2), _mm_srli_si128(a, 14)));
    const __m128i oc =
        SwapSelect_SSE2(2, c, _mm_srli_si128(c, 2), _mm_or_si128(_mm_slli_si128(c, 2), _mm_srli_si128(b, 14)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), oa);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), ob);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), oc);
  }
  return blocks * 16;
}

struct SwapMasksAvx2 {
  alignas(32) uint8_t keep[3][32], next[3][32], prev[3][32];
};
constexpr SwapMasksAvx2 MakeSwapMasksAvx2()
{
  SwapMasksAvx2 t{};
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 32; ++j) {
      const int c = (32 * k + j) % 3;
      t.keep[k][j] = c == 1 ? 0xFF : 0;
      t.next[k][j] = c == 0 ? 0xFF : 0;
      t.prev[k][j] = c == 2 ? 0xFF : 0;
    }
  return t;
}
constexpr SwapMasksAvx2 kSwapAvx2 = MakeSwapMasksAvx2();

// Bytes 2.. of the 64-byte concatenation x:y (x first).
VIDPROBE_TARGET_AVX2 inline __m256i Next2_AVX2(__m256i x, __m256i y)
{
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(x, y, 0x21), x, 2);
}
// Bytes 30.. of the concatenation w:x, i.e. x moved up two bytes with w's last two below.
VIDPROBE_TARGET_AVX2 inline __m256i Prev2_AVX2(__m256i w, __m256i x)
{
  return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(w, x, 0x21), 14);
}

VIDPROBE_TARGET_AVX2 inline __m256i LoadMask_AVX2(const uint8_t* m)
{
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}

VIDPROBE_TARGET_AVX2 inline __m256i SwapSelect_AVX2(int k, __m256i self, __m256i next2, __m256i prev2)
{
  return _mm256_or_si256(_mm256_and_si256(self, LoadMask_AVX2(kSwapAvx2.keep[k])),
                         _mm256_or_si256(_mm256_and_si256(next2, LoadMask_AVX2(kSwapAvx2.next[k])),
                                         _mm256_and_si256(prev2, LoadMask_AVX2(kSwapAvx2.prev[k]))));
}

VIDPROBE_TARGET_AVX2 size_t SwapBlocks_AVX2(const uint8_t* src, uint8_t* dst, size_t n)
{
  const size_t blocks = n / 32;
  const __m256i zero = _mm256_setzero_si256();
  for (size_t i = 0; i < blocks; ++i, src += 96, dst += 96) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 64));
    const __m256i oa = SwapSelect_AVX2(0, a, Next2_AVX2(a, b), Prev2_AVX2(zero, a));
    const __m256i ob = SwapSelect_AVX2(1, b, Next2_AVX2(b, c), Prev2_AVX2(a, b));
    const __m256i oc = SwapSelect_AVX2(2, c, Next2_AVX2(c, zero), Prev2_AVX2(b, c));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), oa);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), ob);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64), oc);
  }
  return blocks * 32;
}

#endif

}  // namespace

#define VIDPROBE_DEFINE_COMMON_FORMS(name, Run, bpp)                                          \
  void name##_C(int width, int height, const uint8_t* src, uint8_t* dst)                      \
  {                                                                                           \
    Run(RawBytes{src}, PixelCount(width, height), dst);                                       \
  }                                                                                           \
  void name(int width, int height, const uint8_t* src, uint8_t* dst)                          \
  {                                                                                           \
    if (CpuHasAvx2()) {                                                                       \
      name##_AVX2(width, height, src, dst);                                                   \
    } else {                                                                                  \
      name##_SSE2(width, height, src, dst);                                                   \
    }                                                                                         \
  }                                                                                           \
  void name##_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst) \
  {                                                                                           \
    const size_t n = PixelCount(width, height);                                               \
    if (n <= srclen / (bpp)) {                                                                \
      name(width, height, src, dst);                                                          \
    } else {                                                                                  \
      Run(ZeroPastEnd{src, srclen}, n, dst);                                                  \
    }                                                                                         \
  }

VIDPROBE_DEFINE_COMMON_FORMS(rgb555_2_rgb24, Rgb555Run, 2)
VIDPROBE_DEFINE_COMMON_FORMS(rgb565_2_rgb24, Rgb565Run, 2)
VIDPROBE_DEFINE_COMMON_FORMS(rgb32_2_rgb24, Rgb32Run, 4)
VIDPROBE_DEFINE_COMMON_FORMS(bgr32_2_rgb24, Bgr32Run, 4)
VIDPROBE_DEFINE_COMMON_FORMS(rgb24_2_rgb24, Rgb24Run, 3)
VIDPROBE_DEFINE_COMMON_FORMS(bgr24_2_rgb24, Bgr24Run, 3)
VIDPROBE_DEFINE_COMMON_FORMS(grey8_2_rgb24, Grey8Run, 1)
VIDPROBE_DEFINE_COMMON_FORMS(grey16_2_rgb24, Grey16Run, 2)

void SwapRedBluePPM_C(uint8_t* ppmimgdata, int width, int height)
{
  const size_t size = PixelCount(width, height) * 3;
  for (size_t i = 0; size >= 3 && i <= size - 3; i += 3) {
    const uint8_t t = ppmimgdata[i];
    ppmimgdata[i] = ppmimgdata[i + 2];
    ppmimgdata[i + 2] = t;
  }
}

void SwapRedBluePPM(uint8_t* ppmimgdata, int width, int height)
{
  if (CpuHasAvx2()) {
    SwapRedBluePPM_AVX2(ppmimgdata, width, height);
  } else {
    SwapRedBluePPM_SSE2(ppmimgdata, width, height);
  }
}

// rgb24 is a straight copy whatever the path.
void rgb24_2_rgb24_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  if (n) std::memcpy(dst, src, n * 3);
}
void rgb24_2_rgb24_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  rgb24_2_rgb24_SSE2(width, height, src, dst);
}

#if VIDPROBE_HAVE_X86_SIMD

namespace {

// The three colour bytes of 16 little-endian 16-bit pixels, from w0 (pixels
// 0..7) and w1 (8..15): each channel is masked into the top of the low byte.
inline void StoreFrom16Bit_SSE2(__m128i r0, __m128i r1, __m128i g0, __m128i g1, __m128i b0, __m128i b1, uint8_t* d)
{
  StoreRgb16_SSE2(_mm_packus_epi16(r0, r1), _mm_packus_epi16(g0, g1), _mm_packus_epi16(b0, b1), d);
}

inline __m128i Load16(const uint8_t* p)
{
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
VIDPROBE_TARGET_AVX2 inline __m256i Load32(const uint8_t* p)
{
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Pack of two vectors of 16-bit values (< 256) into bytes in pixel order.
VIDPROBE_TARGET_AVX2 inline __m256i PackInOrder_AVX2(__m256i a, __m256i b)
{
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

}  // namespace

void rgb555_2_rgb24_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  size_t i = 0;
  const __m128i m = _mm_set1_epi16(0xF8);
  for (; i + 16 <= n; i += 16) {
    const __m128i w0 = Load16(src + 2 * i);
    const __m128i w1 = Load16(src + 2 * i + 16);
    StoreFrom16Bit_SSE2(_mm_and_si128(_mm_srli_epi16(w0, 7), m), _mm_and_si128(_mm_srli_epi16(w1, 7), m),
                        _mm_and_si128(_mm_srli_epi16(w0, 2), m), _mm_and_si128(_mm_srli_epi16(w1, 2), m),
                        _mm_and_si128(_mm_slli_epi16(w0, 3), m), _mm_and_si128(_mm_slli_epi16(w1, 3), m), dst + 3 * i);
  }
  Rgb555Run(RawBytes{src + 2 * i}, n - i, dst + 3 * i);
}

void rgb565_2_rgb24_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  size_t i = 0;
  const __m128i m5 = _mm_set1_epi16(0xF8);
  const __m128i m6 = _mm_set1_epi16(0xFC);
  for (; i + 16 <= n; i += 16) {
    const __m128i w0 = Load16(src + 2 * i);
    const __m128i w1 = Load16(src + 2 * i + 16);
    StoreFrom16Bit_SSE2(_mm_and_si128(_mm_srli_epi16(w0, 8), m5), _mm_and_si128(_mm_srli_epi16(w1, 8), m5),
                        _mm_and_si128(_mm_srli_epi16(w0, 3), m6), _mm_and_si128(_mm_srli_epi16(w1, 3), m6),
                        _mm_and_si128(_mm_slli_epi16(w0, 3), m5), _mm_and_si128(_mm_slli_epi16(w1, 3), m5),
                        dst + 3 * i);
  }
  Rgb565Run(RawBytes{src + 2 * i}, n - i, dst + 3 * i);
}

void grey8_2_rgb24_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i y = Load16(src + i);
    StoreRgb16_SSE2(y, y, y, dst + 3 * i);
  }
  Grey8Run(RawBytes{src + i}, n - i, dst + 3 * i);
}

void grey16_2_rgb24_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i y =
        _mm_packus_epi16(_mm_srli_epi16(Load16(src + 2 * i), 8), _mm_srli_epi16(Load16(src + 2 * i + 16), 8));
    StoreRgb16_SSE2(y, y, y, dst + 3 * i);
  }
  Grey16Run(RawBytes{src + 2 * i}, n - i, dst + 3 * i);
}

void rgb32_2_rgb24_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  size_t i = 0;
  const __m128i m = _mm_set1_epi32(0x00FFFFFF);
  for (; i + 16 <= n; i += 16) {
    const uint8_t* s = src + 4 * i;
    Store4x12_SSE2(Pack4To3_SSE2(_mm_and_si128(Load16(s), m)), Pack4To3_SSE2(_mm_and_si128(Load16(s + 16), m)),
                   Pack4To3_SSE2(_mm_and_si128(Load16(s + 32), m)), Pack4To3_SSE2(_mm_and_si128(Load16(s + 48), m)),
                   dst + 3 * i);
  }
  Rgb32Run(RawBytes{src + 4 * i}, n - i, dst + 3 * i);
}

namespace {
// B, G, R, X in each 32-bit lane -> R, G, B, 0.
inline __m128i ReverseBgrx_SSE2(__m128i x)
{
  return _mm_or_si128(_mm_and_si128(x, _mm_set1_epi32(0x0000FF00)),
                      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(x, 16), _mm_set1_epi32(0xFF)),
                                   _mm_and_si128(_mm_slli_epi32(x, 16), _mm_set1_epi32(0x00FF0000))));
}
}  // namespace

void bgr32_2_rgb24_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8_t* s = src + 4 * i;
    Store4x12_SSE2(Pack4To3_SSE2(ReverseBgrx_SSE2(Load16(s))), Pack4To3_SSE2(ReverseBgrx_SSE2(Load16(s + 16))),
                   Pack4To3_SSE2(ReverseBgrx_SSE2(Load16(s + 32))), Pack4To3_SSE2(ReverseBgrx_SSE2(Load16(s + 48))),
                   dst + 3 * i);
  }
  Bgr32Run(RawBytes{src + 4 * i}, n - i, dst + 3 * i);
}

void bgr24_2_rgb24_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  const size_t done = SwapBlocks_SSE2(src, dst, n);
  Bgr24Run(RawBytes{src + 3 * done}, n - done, dst + 3 * done);
}

void SwapRedBluePPM_SSE2(uint8_t* ppmimgdata, int width, int height)
{
  const size_t n = PixelCount(width, height);
  const size_t done = SwapBlocks_SSE2(ppmimgdata, ppmimgdata, n);
  SwapRedBluePPM_C(ppmimgdata + 3 * done, static_cast<int>(n - done), 1);
}

// ---- AVX2

VIDPROBE_TARGET_AVX2 void rgb555_2_rgb24_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  size_t i = 0;
  const __m256i m = _mm256_set1_epi16(0xF8);
  for (; i + 32 <= n; i += 32) {
    const __m256i w0 = Load32(src + 2 * i);
    const __m256i w1 = Load32(src + 2 * i + 32);
    StoreRgb32_AVX2(
        PackInOrder_AVX2(_mm256_and_si256(_mm256_srli_epi16(w0, 7), m), _mm256_and_si256(_mm256_srli_epi16(w1, 7), m)),
        PackInOrder_AVX2(_mm256_and_si256(_mm256_srli_epi16(w0, 2), m), _mm256_and_si256(_mm256_srli_epi16(w1, 2), m)),
        PackInOrder_AVX2(_mm256_and_si256(_mm256_slli_epi16(w0, 3), m), _mm256_and_si256(_mm256_slli_epi16(w1, 3), m)),
        dst + 3 * i);
  }
  Rgb555Run(RawBytes{src + 2 * i}, n - i, dst + 3 * i);
}

VIDPROBE_TARGET_AVX2 void rgb565_2_rgb24_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  size_t i = 0;
  const __m256i m5 = _mm256_set1_epi16(0xF8);
  const __m256i m6 = _mm256_set1_epi16(0xFC);
  for (; i + 32 <= n; i += 32) {
    const __m256i w0 = Load32(src + 2 * i);
    const __m256i w1 = Load32(src + 2 * i + 32);
    StoreRgb32_AVX2(PackInOrder_AVX2(_mm256_and_si256(_mm256_srli_epi16(w0, 8), m5),
                                     _mm256_and_si256(_mm256_srli_epi16(w1, 8), m5)),
                    PackInOrder_AVX2(_mm256_and_si256(_mm256_srli_epi16(w0, 3), m6),
                                     _mm256_and_si256(_mm256_srli_epi16(w1, 3), m6)),
                    PackInOrder_AVX2(_mm256_and_si256(_mm256_slli_epi16(w0, 3), m5),
                                     _mm256_and_si256(_mm256_slli_epi16(w1, 3), m5)),
                    dst + 3 * i);
  }
  Rgb565Run(RawBytes{src + 2 * i}, n - i, dst + 3 * i);
}

VIDPROBE_TARGET_AVX2 void grey8_2_rgb24_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i y = Load32(src + i);
    StoreRgb32_AVX2(y, y, y, dst + 3 * i);
  }
  Grey8Run(RawBytes{src + i}, n - i, dst + 3 * i);
}

VIDPROBE_TARGET_AVX2 void grey16_2_rgb24_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i y =
        PackInOrder_AVX2(_mm256_srli_epi16(Load32(src + 2 * i), 8), _mm256_srli_epi16(Load32(src + 2 * i + 32), 8));
    StoreRgb32_AVX2(y, y, y, dst + 3 * i);
  }
  Grey16Run(RawBytes{src + 2 * i}, n - i, dst + 3 * i);
}

namespace {
// Pixels of four bytes to three, 32 a step: each lane's shuffle leaves 12
// bytes (dwords 0..2 and 4..6 of a vector of 8 pixels); dword permutes and
// blends then place four such vectors as three full 32-byte stores.
template <bool kReverse>
VIDPROBE_TARGET_AVX2 void FourToThree_AVX2(size_t n, const uint8_t* src, uint8_t* dst, size_t* done)
{
  const __m256i shuffle = kReverse ? _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                                      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                                   : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                                      0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  // Valid dwords of a shuffled vector, in order: 0, 1, 2, 4, 5, 6.
  const __m256i first6 = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0);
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
    const __m256i out0 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v0, first6),
                                            _mm256_permutevar8x32_epi32(v1, firstTwoAtTop), 0xC0);
    const __m256i out1 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v1, lastFourAtBottom),
                                            _mm256_permutevar8x32_epi32(v2, firstFourAtTop), 0xF0);
    const __m256i out2 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v2, lastTwoAtBottom),
                                            _mm256_permutevar8x32_epi32(v3, sixAtTop), 0xFC);
    uint8_t* d = dst + 3 * i;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), out1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64), out2);
  }
  *done = i;
}
}  // namespace

VIDPROBE_TARGET_AVX2 void rgb32_2_rgb24_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  size_t i = 0;
  FourToThree_AVX2<false>(n, src, dst, &i);
  Rgb32Run(RawBytes{src + 4 * i}, n - i, dst + 3 * i);
}

VIDPROBE_TARGET_AVX2 void bgr32_2_rgb24_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  size_t i = 0;
  FourToThree_AVX2<true>(n, src, dst, &i);
  Bgr32Run(RawBytes{src + 4 * i}, n - i, dst + 3 * i);
}

// Out of place, each output vector is a blend of three unaligned loads: the
// bytes themselves, those two places on (red) and two places back (blue).
// Pixel 0 goes through the scalar definition, so that the load two places
// back never reaches before the frame.
VIDPROBE_TARGET_AVX2 void bgr24_2_rgb24_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  if (n == 0) return;
  Bgr24Run(RawBytes{src}, 1, dst);
  size_t o = 3;  // byte offset of the next block of 32 pixels
  const size_t end = 3 * n;
  for (; o + 96 + 2 <= end; o += 96) {
    for (size_t k = 0; k < 3; ++k) {
      const uint8_t* s = src + o + 32 * k;
      const __m256i self = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
      const __m256i next2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2));
      const __m256i prev2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s - 2));
      const __m256i out = _mm256_blendv_epi8(_mm256_blendv_epi8(self, next2, LoadMask_AVX2(kSwapAvx2.next[k])), prev2,
                                             LoadMask_AVX2(kSwapAvx2.prev[k]));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + o + 32 * k), out);
    }
  }
  Bgr24Run(RawBytes{src + o}, n - o / 3, dst + o);
}

VIDPROBE_TARGET_AVX2 void SwapRedBluePPM_AVX2(uint8_t* ppmimgdata, int width, int height)
{
  const size_t n = PixelCount(width, height);
  const size_t done = SwapBlocks_AVX2(ppmimgdata, ppmimgdata, n);
  SwapRedBluePPM_C(ppmimgdata + 3 * done, static_cast<int>(n - done), 1);
}

#else  // no x86 vector paths: the optimised names run the scalar definitions

#define VIDPROBE_SCALAR_PATHS(name)                                         \
  void name##_SSE2(int width, int height, const uint8_t* src, uint8_t* dst) \
  {                                                                         \
    name##_C(width, height, src, dst);                                      \
  }                                                                         \
  void name##_AVX2(int width, int height, const uint8_t* src, uint8_t* dst) \
  {                                                                         \
    name##_C(width, height, src, dst);                                      \
  }
VIDPROBE_SCALAR_PATHS(rgb555_2_rgb24)
VIDPROBE_SCALAR_PATHS(rgb565_2_rgb24)
VIDPROBE_SCALAR_PATHS(rgb32_2_rgb24)
VIDPROBE_SCALAR_PATHS(bgr32_2_rgb24)
VIDPROBE_SCALAR_PATHS(bgr24_2_rgb24)
VIDPROBE_SCALAR_PATHS(grey8_2_rgb24)
VIDPROBE_SCALAR_PATHS(grey16_2_rgb24)
void SwapRedBluePPM_SSE2(uint8_t* ppmimgdata, int width, int height)
{
  SwapRedBluePPM_C(ppmimgdata, width, height);
}
void SwapRedBluePPM_AVX2(uint8_t* ppmimgdata, int width, int height)
{
  SwapRedBluePPM_C(ppmimgdata, width, height);
}

#endif
