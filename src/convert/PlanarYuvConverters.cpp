#include "convert/PlanarYuvConverters.h"

#include <cstring>

#include "convert/ByteSource.h"
#include "convert/SimdKernels.h"
#include "convert/YuvRules.h"

void move420block(int yTL, int yTR, int yBL, int yBR, int u, int v, int rowPixels, uint8_t* rgb)
{
  const ChromaTerms t = Yuv1616Terms(u, v);
  Yuv1616Pixel(yTL, t, rgb);
  Yuv1616Pixel(yTR, t, rgb + 3);
  rgb += 3 * static_cast<size_t>(rowPixels);
  Yuv1616Pixel(yBL, t, rgb);
  Yuv1616Pixel(yBR, t, rgb + 3);
}

void move411block(int yTL, int yTR, int yBL, int yBR, int u, int v, uint8_t* rgb)
{
  const ChromaTerms t = Yuv1616Terms(u, v);
  Yuv1616Pixel(yTL, t, rgb);
  Yuv1616Pixel(yTR, t, rgb + 3);
  Yuv1616Pixel(yBL, t, rgb + 6);
  Yuv1616Pixel(yBR, t, rgb + 9);
}

namespace {

// Frame bytes each layout reads (for the sizes the formats define; others read less).
size_t Need420(size_t n)
{
  return n + 2 * (n / 4);
}
size_t Need410(size_t n)
{
  return n + 2 * (n / 16);
}
size_t Need422(size_t n)
{
  return n + 2 * (n / 2);
}

// ---- Scalar definitions, over any byte source.

template <bool kVFirst, class Src>
void Yuv420Ref(int width, int height, Src s, uint8_t* pOut0)
{
  const size_t n = PixelCount(width, height);
  if (n == 0) return;
  const size_t w = static_cast<size_t>(width);
  size_t y = 0;
  size_t u = kVFirst ? n + n / 4 : n;
  size_t v = kVFirst ? n : n + n / 4;
  uint8_t* out = pOut0;
  for (int64_t j = 0; j <= int64_t{height} - 2; j += 2) {
    for (int64_t i = 0; i <= int64_t{width} - 2; i += 2) {
      move420block(s[y], s[y + 1], s[y + w], s[y + w + 1], s[u++] - 128, s[v++] - 128, width, out);
      y += 2;
      out += 6;
    }
    y += w;
    out += 3 * w;
  }
}

template <class Src>
void Yuv411pRef(int width, int height, Src s, uint8_t* pOut0)
{
  const size_t n = PixelCount(width, height);
  if (n == 0) return;
  size_t y = 0;
  size_t u = n;
  size_t v = n + n / 4;
  uint8_t* out = pOut0;
  for (int64_t j = 0; j < height; ++j) {
    for (int64_t i = 0; i <= int64_t{width} - 4; i += 4) {
      move411block(s[y], s[y + 1], s[y + 2], s[y + 3], s[u++] - 128, s[v++] - 128, out);
      y += 4;
      out += 12;
    }
  }
}

template <bool kVFirst, class Src>
void Yuv410Ref(int width, int height, Src s, uint8_t* dst)
{
  const size_t np = PixelCount(width, height);
  if (np == 0) return;
  const size_t w = static_cast<size_t>(width);
  const size_t uPlane = kVFirst ? np + np / 16 : np;
  const size_t vPlane = kVFirst ? np : np + np / 16;
  size_t n = 0;
  for (int64_t i = 0; i <= int64_t{height} - 4; i += 4) {
    for (int64_t j = 0; j <= int64_t{width} - 4; j += 4) {
      const ChromaTerms t = Yuv8Terms(s[uPlane + n] - 128, s[vPlane + n] - 128);
      for (int64_t ki = i; ki < i + 4; ++ki) {
        for (int64_t kj = j; kj < j + 4; ++kj) {
          const size_t k = w * static_cast<size_t>(ki) + static_cast<size_t>(kj);
          Yuv8Pixel(s[k], t, dst + 3 * k);
        }
      }
      ++n;
    }
  }
}

template <class Src>
void Yuv422pRef(int width, int height, Src s, uint8_t* dst)
{
  const size_t np = PixelCount(width, height);
  size_t n = 0;
  for (size_t k = 0; k + 2 <= np; k += 2, ++n) {
    const ChromaTerms t = Yuv8Terms(s[np + n] - 128, s[np + np / 2 + n] - 128);
    Yuv8Pixel(s[k], t, dst + 3 * k);
    Yuv8Pixel(s[k + 1], t, dst + 3 * (k + 1));
  }
}

// ---- Row functions of the fast paths: kRows rows (luma `yStride`, image
// `outStride` bytes apart) sharing `count` chroma samples, each sample shared
// by kShare (2 or 4) consecutive pixels of every row. The chroma terms are
// computed once for all the rows; the scalar function finishes what the
// vector loops leave.

template <bool kRule8, int kShare, int kRows>
void RowsRef(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out, size_t outStride,
             size_t count)
{
  for (size_t c = 0; c < count; ++c, y += kShare, out += 3 * kShare) {
    const ChromaTerms t = kRule8 ? Yuv8Terms(u[c] - 128, v[c] - 128) : Yuv1616Terms(u[c] - 128, v[c] - 128);
    for (size_t r = 0; r < kRows; ++r) {
      for (size_t p = 0; p < kShare; ++p) {
        if constexpr (kRule8) {
          Yuv8Pixel(y[r * yStride + p], t, out + r * outStride + 3 * p);
        } else {
          Yuv1616Pixel(y[r * yStride + p], t, out + r * outStride + 3 * p);
        }
      }
    }
  }
}

#if VIDPROBE_HAVE_X86_SIMD

template <bool kRule8, int kShare, int kRows>
void Rows_SSE2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out, size_t outStride,
               size_t count)
{
  constexpr size_t kStep = 16 / kShare;  // chroma samples per 16 pixels
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  size_t c = 0;
  for (; c + kStep <= count; c += kStep, y += 16, out += 48) {
    PixelTermsSse2 t;
    if constexpr (kShare == 2) {
      const __m128i u16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + c)), zero);
      const __m128i v16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + c)), zero);
      t = PairTerms_SSE2(Terms_SSE2<kRule8>(_mm_sub_epi16(_mm_unpacklo_epi16(u16, v16), bias)),
                         Terms_SSE2<kRule8>(_mm_sub_epi16(_mm_unpackhi_epi16(u16, v16), bias)));
    } else {
      int32_t u4, v4;
      std::memcpy(&u4, u + c, 4);
      std::memcpy(&v4, v + c, 4);
      const __m128i u16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), zero);
      const __m128i v16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v4), zero);
      t = QuadTerms_SSE2(Terms_SSE2<kRule8>(_mm_sub_epi16(_mm_unpacklo_epi16(u16, v16), bias)));
    }
    for (size_t r = 0; r < kRows; ++r) {
      const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + r * yStride));
      EmitYuv16_SSE2<kRule8>(_mm_unpacklo_epi8(yy, zero), _mm_unpackhi_epi8(yy, zero), t, out + r * outStride);
    }
  }
  RowsRef<kRule8, kShare, kRows>(y, yStride, u + c, v + c, out, outStride, count - c);
}

template <bool kRule8, int kShare, int kRows>
VIDPROBE_TARGET_AVX2 void Rows_AVX2(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out,
                                    size_t outStride, size_t count)
{
  constexpr size_t kStep = 32 / kShare;  // chroma samples per 32 pixels
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias = _mm256_set1_epi16(128);
  size_t c = 0;
  for (; c + kStep <= count; c += kStep, y += 32, out += 96) {
    PixelTermsAvx2 t;
    if constexpr (kShare == 2) {
      const __m256i u16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + c)));
      const __m256i v16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + c)));
      t = PairTerms_AVX2(Terms_AVX2<kRule8>(_mm256_sub_epi16(_mm256_unpacklo_epi16(u16, v16), bias)),
                         Terms_AVX2<kRule8>(_mm256_sub_epi16(_mm256_unpackhi_epi16(u16, v16), bias)));
    } else {
      const __m128i z = _mm_setzero_si128();
      const __m128i u16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + c)), z);
      const __m128i v16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + c)), z);
      const __m256i uv = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(u16, v16)),
                                                 _mm_unpackhi_epi16(u16, v16), 1);
      t = QuadTerms_AVX2(Terms_AVX2<kRule8>(_mm256_sub_epi16(uv, bias)));
    }
    for (size_t r = 0; r < kRows; ++r) {
      const __m256i yy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + r * yStride));
      EmitYuv32_AVX2<kRule8>(_mm256_unpacklo_epi8(yy, zero), _mm256_unpackhi_epi8(yy, zero), t, out + r * outStride);
    }
  }
  RowsRef<kRule8, kShare, kRows>(y, yStride, u + c, v + c, out, outStride, count - c);
}

#endif

using RowsFn = void (*)(const uint8_t*, size_t, const uint8_t*, const uint8_t*, uint8_t*, size_t, size_t);

// The walks of the scalar definitions, one row function call per run of rows.

void Walk420(int width, int height, const uint8_t* s, const uint8_t* u, const uint8_t* v, uint8_t* out, RowsFn rows)
{
  if (width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width);
  const size_t blocks = w / 2;
  for (int64_t j = 0; j <= int64_t{height} - 2; j += 2) {
    rows(s, w, u, v, out, 3 * w, blocks);
    u += blocks;
    v += blocks;
    // With an odd width the cursors move on 2 * width - 1 pixels a row pair.
    s += 2 * blocks + w;
    out += 3 * (2 * blocks + w);
  }
}

void Walk411(int width, int height, const uint8_t* s, const uint8_t* u, const uint8_t* v, uint8_t* out, RowsFn rows)
{
  if (width <= 0 || height <= 0) return;
  const size_t groups = static_cast<size_t>(width) / 4;
  for (int64_t j = 0; j < height; ++j) {
    rows(s, 0, u, v, out, 0, groups);
    u += groups;
    v += groups;
    s += 4 * groups;
    out += 12 * groups;
  }
}

void Walk410(int width, int height, const uint8_t* s, const uint8_t* u, const uint8_t* v, uint8_t* out, RowsFn rows)
{
  if (width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width);
  const size_t blocks = w / 4;
  for (int64_t i = 0; i <= int64_t{height} - 4; i += 4) {
    const size_t rowStart = w * static_cast<size_t>(i);
    rows(s + rowStart, w, u, v, out + 3 * rowStart, 3 * w, blocks);
    u += blocks;
    v += blocks;
  }
}

struct RowSet {
  RowsFn yuv420, yuv411p, yuv410, yuv422p;
};

#if VIDPROBE_HAVE_X86_SIMD
constexpr RowSet kRowsSse2{Rows_SSE2<false, 2, 2>, Rows_SSE2<false, 4, 1>, Rows_SSE2<true, 4, 4>,
                           Rows_SSE2<true, 2, 1>};
constexpr RowSet kRowsAvx2{Rows_AVX2<false, 2, 2>, Rows_AVX2<false, 4, 1>, Rows_AVX2<true, 4, 4>,
                           Rows_AVX2<true, 2, 1>};
#else
constexpr RowSet kRowsC{RowsRef<false, 2, 2>, RowsRef<false, 4, 1>, RowsRef<true, 4, 4>, RowsRef<true, 2, 1>};
constexpr RowSet kRowsSse2 = kRowsC;
constexpr RowSet kRowsAvx2 = kRowsC;
#endif

void Yuv420Fast(int width, int height, const uint8_t* src, uint8_t* dst, bool vFirst, const RowSet& rows)
{
  const size_t n = PixelCount(width, height);
  const uint8_t* first = src + n;
  const uint8_t* second = src + n + n / 4;
  Walk420(width, height, src, vFirst ? second : first, vFirst ? first : second, dst, rows.yuv420);
}

void Yuv411pFast(int width, int height, const uint8_t* src, uint8_t* dst, const RowSet& rows)
{
  const size_t n = PixelCount(width, height);
  Walk411(width, height, src, src + n, src + n + n / 4, dst, rows.yuv411p);
}

void Yuv410Fast(int width, int height, const uint8_t* src, uint8_t* dst, bool vFirst, const RowSet& rows)
{
  const size_t n = PixelCount(width, height);
  const uint8_t* first = src + n;
  const uint8_t* second = src + n + n / 16;
  Walk410(width, height, src, vFirst ? second : first, vFirst ? first : second, dst, rows.yuv410);
}

void Yuv422pFast(int width, int height, const uint8_t* src, uint8_t* dst, const RowSet& rows)
{
  const size_t n = PixelCount(width, height);
  rows.yuv422p(src, 0, src + n, src + n + n / 2, dst, 0, n / 2);
}

const RowSet& BestRows()
{
  return CpuHasAvx2() ? kRowsAvx2 : kRowsSse2;
}

}  // namespace

// Plain scalar definitions.
void yuv420p_2_rgb24_C(int width, int height, const uint8_t* pIn0, uint8_t* pOut0)
{
  Yuv420Ref<false>(width, height, RawBytes{pIn0}, pOut0);
}
void yvu420p_2_rgb24_C(int width, int height, const uint8_t* pIn0, uint8_t* pOut0)
{
  Yuv420Ref<true>(width, height, RawBytes{pIn0}, pOut0);
}
void yuv411p_2_rgb24_C(int width, int height, const uint8_t* pIn0, uint8_t* pOut0)
{
  Yuv411pRef(width, height, RawBytes{pIn0}, pOut0);
}
void yuv410p_2_rgb24_C(int width, int height, const uint8_t* src, uint8_t* dst)
{
  Yuv410Ref<false>(width, height, RawBytes{src}, dst);
}
void yvu410p_2_rgb24_C(int width, int height, const uint8_t* src, uint8_t* dst)
{
  Yuv410Ref<true>(width, height, RawBytes{src}, dst);
}
void yuv422p_2_rgb24_C(int width, int height, const uint8_t* src, uint8_t* dst)
{
  Yuv422pRef(width, height, RawBytes{src}, dst);
}

// Vector paths and the run-time choice between them.
#define VIDPROBE_PLANAR_PATHS(name, call)                                   \
  void name##_SSE2(int width, int height, const uint8_t* src, uint8_t* dst) \
  {                                                                         \
    call(kRowsSse2);                                                        \
  }                                                                         \
  void name##_AVX2(int width, int height, const uint8_t* src, uint8_t* dst) \
  {                                                                         \
    call(kRowsAvx2);                                                        \
  }                                                                         \
  void name(int width, int height, const uint8_t* src, uint8_t* dst)        \
  {                                                                         \
    call(BestRows());                                                       \
  }

#define VIDPROBE_CALL_420(rows) Yuv420Fast(width, height, src, dst, false, rows)
#define VIDPROBE_CALL_420V(rows) Yuv420Fast(width, height, src, dst, true, rows)
#define VIDPROBE_CALL_411(rows) Yuv411pFast(width, height, src, dst, rows)
#define VIDPROBE_CALL_410(rows) Yuv410Fast(width, height, src, dst, false, rows)
#define VIDPROBE_CALL_410V(rows) Yuv410Fast(width, height, src, dst, true, rows)
#define VIDPROBE_CALL_422(rows) Yuv422pFast(width, height, src, dst, rows)

VIDPROBE_PLANAR_PATHS(yuv420p_2_rgb24, VIDPROBE_CALL_420)
VIDPROBE_PLANAR_PATHS(yvu420p_2_rgb24, VIDPROBE_CALL_420V)
VIDPROBE_PLANAR_PATHS(yuv411p_2_rgb24, VIDPROBE_CALL_411)
VIDPROBE_PLANAR_PATHS(yuv410p_2_rgb24, VIDPROBE_CALL_410)
VIDPROBE_PLANAR_PATHS(yvu410p_2_rgb24, VIDPROBE_CALL_410V)
VIDPROBE_PLANAR_PATHS(yuv422p_2_rgb24, VIDPROBE_CALL_422)

// Bounded forms: the fast path when the frame holds all the layout reads,
// otherwise the scalar definition over a source that reads zeros past srclen.
#define VIDPROBE_PLANAR_BOUNDED(name, need, ref)                                              \
  void name##_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst) \
  {                                                                                           \
    if (need(PixelCount(width, height)) <= srclen) {                                          \
      name(width, height, src, dst);                                                          \
    } else {                                                                                  \
      ref(width, height, ZeroPastEnd{src, srclen}, dst);                                      \
    }                                                                                         \
  }

VIDPROBE_PLANAR_BOUNDED(yuv420p_2_rgb24, Need420, Yuv420Ref<false>)
VIDPROBE_PLANAR_BOUNDED(yvu420p_2_rgb24, Need420, Yuv420Ref<true>)
VIDPROBE_PLANAR_BOUNDED(yuv411p_2_rgb24, Need420, Yuv411pRef)
VIDPROBE_PLANAR_BOUNDED(yuv410p_2_rgb24, Need410, Yuv410Ref<false>)
VIDPROBE_PLANAR_BOUNDED(yvu410p_2_rgb24, Need410, Yuv410Ref<true>)
VIDPROBE_PLANAR_BOUNDED(yuv422p_2_rgb24, Need422, Yuv422pRef)
