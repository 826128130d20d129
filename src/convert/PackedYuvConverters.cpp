#include "convert/PackedYuvConverters.h"

#include "convert/ByteSource.h"
#include "convert/SimdKernels.h"
#include "convert/YuvRules.h"

namespace {

// Pixel pairs of four bytes; kY1, kU, kY2, kV give where each sample sits.
template <size_t kY1, size_t kU, size_t kY2, size_t kV, class Src>
void PairRun(Src s, size_t pairs, uint8_t* d)
{
  for (size_t i = 0; i < pairs; ++i, d += 6) {
    const size_t o = 4 * i;
    const ChromaTerms t = Yuv8Terms(s[o + kU] - 128, s[o + kV] - 128);
    Yuv8Pixel(s[o + kY1], t, d);
    Yuv8Pixel(s[o + kY2], t, d + 3);
  }
}

template <class Src>
void YuyvRun(Src s, size_t pairs, uint8_t* d)
{
  PairRun<0, 1, 2, 3>(s, pairs, d);
}

template <class Src>
void UyvyRun(Src s, size_t pairs, uint8_t* d)
{
  PairRun<1, 0, 3, 2>(s, pairs, d);
}

// Groups U, Y0, Y1, V, Y2, Y3 of four pixels.
template <class Src>
void Y41pRun(Src s, size_t groups, uint8_t* d)
{
  for (size_t i = 0; i < groups; ++i, d += 12) {
    const size_t o = 6 * i;
    const ChromaTerms t = Yuv8Terms(s[o] - 128, s[o + 3] - 128);
    Yuv8Pixel(s[o + 1], t, d);
    Yuv8Pixel(s[o + 2], t, d + 3);
    Yuv8Pixel(s[o + 4], t, d + 6);
    Yuv8Pixel(s[o + 5], t, d + 9);
  }
}

size_t PairCount(int width, int height)
{
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(height) * static_cast<size_t>(width >> 1);
}

size_t GroupCount(int width, int height)
{
  const size_t n = PixelCount(width, height);
  return n >= 4 ? n / 4 : 0;
}

#if VIDPROBE_HAVE_X86_SIMD

// 8 pairs (16 pixels) a step; returns the pairs done.
template <bool kYFirst>
size_t PairBlocks_SSE2(const uint8_t* s, uint8_t* d, size_t pairs)
{
  const __m128i low = _mm_set1_epi16(0xFF);
  const __m128i bias = _mm_set1_epi16(128);
  size_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16));
    __m128i ya, yb, uva, uvb;
    if constexpr (kYFirst) {
      ya = _mm_and_si128(a, low);
      yb = _mm_and_si128(b, low);
      uva = _mm_srli_epi16(a, 8);
      uvb = _mm_srli_epi16(b, 8);
    } else {
      ya = _mm_srli_epi16(a, 8);
      yb = _mm_srli_epi16(b, 8);
      uva = _mm_and_si128(a, low);
      uvb = _mm_and_si128(b, low);
    }
    const PixelTermsSse2 t =
        PairTerms_SSE2(Terms8_SSE2(_mm_sub_epi16(uva, bias)), Terms8_SSE2(_mm_sub_epi16(uvb, bias)));
    EmitYuv16_SSE2<true>(ya, yb, t, d + 6 * i);
  }
  return i;
}

// 16 pairs (32 pixels) a step: lane 0 takes bytes 0..31 of the step, lane 1 32..63.
template <bool kYFirst>
VIDPROBE_TARGET_AVX2 size_t PairBlocks_AVX2(const uint8_t* s, uint8_t* d, size_t pairs)
{
  const __m256i low = _mm256_set1_epi16(0xFF);
  const __m256i bias = _mm256_set1_epi16(128);
  size_t i = 0;
  for (; i + 16 <= pairs; i += 16) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i + 32));
    const __m256i a = _mm256_permute2x128_si256(x0, x1, 0x20);
    const __m256i b = _mm256_permute2x128_si256(x0, x1, 0x31);
    __m256i ya, yb, uva, uvb;
    if constexpr (kYFirst) {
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
    const PixelTermsAvx2 t =
        PairTerms_AVX2(Terms_AVX2<true>(_mm256_sub_epi16(uva, bias)), Terms_AVX2<true>(_mm256_sub_epi16(uvb, bias)));
    EmitYuv32_AVX2<true>(ya, yb, t, d + 6 * i);
  }
  return i;
}

// Y0..Y3 of the group in each 64-bit half (bytes U Y0 Y1 V Y2 Y3 . .) as
// four 16-bit words.
inline __m128i Y41pLumas_SSE2(__m128i x)
{
  // Words w0 = U | Y0 << 8, w1 = Y1 | V << 8, w2 = Y2 | Y3 << 8, arranged as w0 w1 w2 w2.
  const __m128i t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 2, 1, 0)), _MM_SHUFFLE(2, 2, 1, 0));
  const __m128i highOf03 = _mm_set_epi16(-1, 0, 0, -1, -1, 0, 0, -1);
  const __m128i lowOf12 = _mm_set_epi16(0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0);
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(t, 8), highOf03), _mm_and_si128(t, lowOf12));
}

// (U, V) of the group of each 64-bit half, in its low dword.
inline __m128i Y41pChroma_SSE2(__m128i x)
{
  return _mm_or_si128(_mm_and_si128(x, _mm_set1_epi32(0xFF)),
                      _mm_and_si128(_mm_srli_epi32(x, 8), _mm_set1_epi32(0xFF0000)));
}

// 4 groups (16 pixels) a step, one 8-byte load a group; the last load reaches
// 2 bytes past its group, so one more group must follow.
size_t Y41pBlocks_SSE2(const uint8_t* s, uint8_t* d, size_t groups)
{
  const __m128i bias = _mm_set1_epi16(128);
  size_t i = 0;
  for (; i + 5 <= groups; i += 4) {
    const uint8_t* g = s + 6 * i;
    const auto load8 = [](const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    const __m128i a = _mm_unpacklo_epi64(load8(g), load8(g + 6));
    const __m128i b = _mm_unpacklo_epi64(load8(g + 12), load8(g + 18));
    const __m128i uv = _mm_unpacklo_epi64(_mm_shuffle_epi32(Y41pChroma_SSE2(a), _MM_SHUFFLE(3, 1, 2, 0)),
                                          _mm_shuffle_epi32(Y41pChroma_SSE2(b), _MM_SHUFFLE(3, 1, 2, 0)));
    const PixelTermsSse2 t = QuadTerms_SSE2(Terms8_SSE2(_mm_sub_epi16(uv, bias)));
    EmitYuv16_SSE2<true>(Y41pLumas_SSE2(a), Y41pLumas_SSE2(b), t, d + 12 * i);
  }
  return i;
}

// 8 groups (32 pixels, 48 bytes) a step: lane 0 holds groups 0..3, lane 1 groups 4..7.
VIDPROBE_TARGET_AVX2 size_t Y41pBlocks_AVX2(const uint8_t* s, uint8_t* d, size_t groups)
{
  const __m256i yFromA = _mm256_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1,  //
                                          1, 2, 4, 5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1);
  const __m256i yFromB = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15,  //
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15);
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
    const __m256i b = LoadLanes_AVX2(g + 8, g + 32);
    const __m256i y = _mm256_or_si256(_mm256_shuffle_epi8(a, yFromA), _mm256_shuffle_epi8(b, yFromB));
    const __m256i uv = _mm256_or_si256(_mm256_shuffle_epi8(a, uvFromA), _mm256_shuffle_epi8(b, uvFromB));
    const PixelTermsAvx2 t = QuadTerms_AVX2(Terms_AVX2<true>(_mm256_sub_epi16(uv, bias)));
    EmitYuv32_AVX2<true>(_mm256_unpacklo_epi8(y, zero), _mm256_unpackhi_epi8(y, zero), t, d + 12 * i);
  }
  return i;
}

#endif

}  // namespace

void yuyv_2_rgb24_C(int width, int height, const uint8_t* src, uint8_t* dst)
{
  YuyvRun(RawBytes{src}, PairCount(width, height), dst);
}
void uyvy_2_rgb24_C(int width, int height, const uint8_t* src, uint8_t* dst)
{
  UyvyRun(RawBytes{src}, PairCount(width, height), dst);
}
void yuv411_2_rgb24_C(int width, int height, const uint8_t* src, uint8_t* dst)
{
  Y41pRun(RawBytes{src}, GroupCount(width, height), dst);
}

#if VIDPROBE_HAVE_X86_SIMD

void yuyv_2_rgb24_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t pairs = PairCount(width, height);
  const size_t done = PairBlocks_SSE2<true>(src, dst, pairs);
  YuyvRun(RawBytes{src + 4 * done}, pairs - done, dst + 6 * done);
}
VIDPROBE_TARGET_AVX2 void yuyv_2_rgb24_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t pairs = PairCount(width, height);
  const size_t done = PairBlocks_AVX2<true>(src, dst, pairs);
  YuyvRun(RawBytes{src + 4 * done}, pairs - done, dst + 6 * done);
}
void uyvy_2_rgb24_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t pairs = PairCount(width, height);
  const size_t done = PairBlocks_SSE2<false>(src, dst, pairs);
  UyvyRun(RawBytes{src + 4 * done}, pairs - done, dst + 6 * done);
}
VIDPROBE_TARGET_AVX2 void uyvy_2_rgb24_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t pairs = PairCount(width, height);
  const size_t done = PairBlocks_AVX2<false>(src, dst, pairs);
  UyvyRun(RawBytes{src + 4 * done}, pairs - done, dst + 6 * done);
}
void yuv411_2_rgb24_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t groups = GroupCount(width, height);
  const size_t done = Y41pBlocks_SSE2(src, dst, groups);
  Y41pRun(RawBytes{src + 6 * done}, groups - done, dst + 12 * done);
}
VIDPROBE_TARGET_AVX2 void yuv411_2_rgb24_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)
{
  const size_t groups = GroupCount(width, height);
  const size_t done = Y41pBlocks_AVX2(src, dst, groups);
  Y41pRun(RawBytes{src + 6 * done}, groups - done, dst + 12 * done);
}

#else

#define VIDPROBE_SCALAR_PATHS(name)                                         \
  void name##_SSE2(int width, int height, const uint8_t* src, uint8_t* dst) \
  {                                                                         \
    name##_C(width, height, src, dst);                                      \
  }                                                                         \
  void name##_AVX2(int width, int height, const uint8_t* src, uint8_t* dst) \
  {                                                                         \
    name##_C(width, height, src, dst);                                      \
  }
VIDPROBE_SCALAR_PATHS(yuyv_2_rgb24)
VIDPROBE_SCALAR_PATHS(uyvy_2_rgb24)
VIDPROBE_SCALAR_PATHS(yuv411_2_rgb24)

#endif

#define VIDPROBE_DEFINE_DISPATCH(name)                               \
  void name(int width, int height, const uint8_t* src, uint8_t* dst) \
  {                                                                  \
    if (CpuHasAvx2()) {                                              \
      name##_AVX2(width, height, src, dst);                          \
    } else {                                                         \
      name##_SSE2(width, height, src, dst);                          \
    }                                                                \
  }
VIDPROBE_DEFINE_DISPATCH(yuyv_2_rgb24)
VIDPROBE_DEFINE_DISPATCH(uyvy_2_rgb24)
VIDPROBE_DEFINE_DISPATCH(yuv411_2_rgb24)

void yuyv_2_rgb24_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst)
{
  const size_t pairs = PairCount(width, height);
  if (pairs <= srclen / 4) {
    yuyv_2_rgb24(width, height, src, dst);
  } else {
    YuyvRun(ZeroPastEnd{src, srclen}, pairs, dst);
  }
}
void uyvy_2_rgb24_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst)
{
  const size_t pairs = PairCount(width, height);
  if (pairs <= srclen / 4) {
    uyvy_2_rgb24(width, height, src, dst);
  } else {
    UyvyRun(ZeroPastEnd{src, srclen}, pairs, dst);
  }
}
void yuv411_2_rgb24_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst)
{
  const size_t groups = GroupCount(width, height);
  if (groups <= srclen / 6) {
    yuv411_2_rgb24(width, height, src, dst);
  } else {
    Y41pRun(ZeroPastEnd{src, srclen}, groups, dst);
  }
}
