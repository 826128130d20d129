// Planar YUV converters: the scalar definitions and every form built on them.
// The vector row kernels are in PlanarYuvConverters_sse2.cpp, _ssse3.cpp,
// _avx2.cpp and _neon.cpp.
#include "convert/ByteSource.h"
#include "convert/Converters.h"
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

// ---- The fast paths: runs of rows converted by a row kernel (the level's,
// or none) with the scalar rows finishing each run. Between runs the luma
// moves yStep, the chroma uStep and vStep, the image outStep.

template <bool kRule8, int kShare, int kRows>
void RowsRef(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out, size_t outStride,
             size_t count)
{
  for (size_t c = 0; c < count; ++c, y += kShare, out += size_t{3} * kShare) {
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

struct PlanarWalk {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  size_t runs, count;         // runs of rows, chroma samples a run
  size_t yStride, outStride;  // between the rows of one run
  size_t yStep, uStep, vStep, outStep;
};

template <bool kRule8, int kShare, int kRows>
void RunWalk(const PlanarWalk& w, PlanarRowsKernel kernel, uint8_t* out)
{
  const uint8_t* y = w.y;
  const uint8_t* u = w.u;
  const uint8_t* v = w.v;
  for (size_t r = 0; r < w.runs; ++r) {
    const size_t done = kernel ? kernel(y, w.yStride, u, v, out, w.outStride, w.count) : 0;
    RowsRef<kRule8, kShare, kRows>(y + kShare * done, w.yStride, u + done, v + done, out + size_t{3} * kShare * done,
                                   w.outStride, w.count - done);
    y += w.yStep;
    u += w.uStep;
    v += w.vStep;
    out += w.outStep;
  }
}

// The planes where the walks read them: luma rows yStride apart, chroma rows
// (one a run) uStride and vStride apart.
struct PlanePointers {
  const uint8_t* y;
  size_t yStride;
  const uint8_t* u;
  size_t uStride;
  const uint8_t* v;
  size_t vStride;
};

// The walks of the scalar definitions. With a width that the chroma sharing
// does not divide (only in the packed layout), the luma and image cursors
// move on by the pixels converted, so that later rows drift as in the scalar
// definitions.
PlanarWalk Walk420(size_t w, size_t h, const PlanePointers& p)
{
  const size_t odd = w % 2;
  return PlanarWalk{
      p.y, p.u, p.v, h / 2, w / 2, p.yStride, 3 * w, 2 * p.yStride - odd, p.uStride, p.vStride, 3 * (2 * w - odd)};
}
PlanarWalk Walk411(size_t w, size_t h, const PlanePointers& p)
{
  const size_t rest = w % 4;
  return PlanarWalk{p.y, p.u, p.v, h, w / 4, 0, 0, p.yStride - rest, p.uStride, p.vStride, 3 * (w - rest)};
}
PlanarWalk Walk410(size_t w, size_t h, const PlanePointers& p)
{
  return PlanarWalk{p.y, p.u, p.v, h / 4, w / 4, p.yStride, 3 * w, 4 * p.yStride, p.uStride, p.vStride, 12 * w};
}
// Row by row; the packed layout walks the frame as one flat run of pairs instead.
PlanarWalk Walk422(size_t w, size_t h, const PlanePointers& p)
{
  return PlanarWalk{p.y, p.u, p.v, h, w / 2, 0, 0, p.yStride, p.uStride, p.vStride, 3 * w};
}
PlanarWalk Walk422Flat(size_t w, size_t h, const PlanePointers& p)
{
  return PlanarWalk{p.y, p.u, p.v, 1, w * h / 2, 0, 0, 0, 0, 0, 0};
}

using WalkFn = PlanarWalk (*)(size_t, size_t, const PlanePointers&);
using RunWalkFn = void (*)(const PlanarWalk&, PlanarRowsKernel, uint8_t*);

// One planar layout: chroma sharing, the packed planes' sizes, the walks.
struct PlanarLayout {
  size_t hDiv, vDiv;                // pixels a chroma sample covers across and down
  size_t (*chromaBytes)(size_t n);  // one packed chroma plane's size for n pixels
  WalkFn packedWalk, rowsWalk;
  RunWalkFn run;
  LevelKernels<PlanarRowsKernel> kernels;
};

size_t Quarter(size_t n)
{
  return n / 4;
}
size_t Sixteenth(size_t n)
{
  return n / 16;
}
size_t Half(size_t n)
{
  return n / 2;
}

// clang-format off
constexpr PlanarLayout k420{2, 2, Quarter, Walk420, Walk420, RunWalk<false, 2, 2>,
                            VIDPROBE_LEVEL_KERNELS_SSSE3(PlanarRowsKernelFn, yuv420_rows)};
constexpr PlanarLayout k411{4, 1, Quarter, Walk411, Walk411, RunWalk<false, 4, 1>,
                            VIDPROBE_LEVEL_KERNELS_SSSE3(PlanarRowsKernelFn, yuv411p_rows)};
constexpr PlanarLayout k410{4, 4, Sixteenth, Walk410, Walk410, RunWalk<true, 4, 4>,
                            VIDPROBE_LEVEL_KERNELS_SSSE3(PlanarRowsKernelFn, yuv410_rows)};
constexpr PlanarLayout k422{2, 1, Half, Walk422Flat, Walk422, RunWalk<true, 2, 1>,
                            VIDPROBE_LEVEL_KERNELS_SSSE3(PlanarRowsKernelFn, yuv422p_rows)};
// clang-format on

// The packed layout through the level's row kernel.
void Packed(const PlanarLayout& l, bool vFirst, SimdLevel level, int width, int height, const uint8_t* src,
            uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  if (n == 0) return;
  const size_t w = static_cast<size_t>(width);
  const size_t c = w / l.hDiv;
  const uint8_t* first = src + n;
  const uint8_t* second = first + l.chromaBytes(n);
  const PlanePointers p{src, w, vFirst ? second : first, c, vFirst ? first : second, c};
  l.run(l.packedWalk(w, static_cast<size_t>(height), p), KernelAt(l.kernels, level), dst);
}

// A frame in rows: where the width fits the chroma sharing and every row the
// walk reads is present, the rows are walked where they lie; otherwise the
// scalar definition reads each byte of the packed layout through its row.
template <class Ref>
void Strided(const PlanarLayout& l, bool vFirst, Ref ref, int width, int height, const FrameRows& f, uint8_t* dst)
{
  const size_t n = PixelCount(width, height);
  if (n == 0) return;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t c = w / l.hDiv;
  const PlaneRows& y = f.planes[0];
  const PlaneRows& first = f.planes[1];
  const PlaneRows& second = f.planes[2];
  const bool rowsWalkable = w % l.hDiv == 0 && c != 0 && first.rowBytes == c && second.rowBytes == c;
  if (rowsWalkable && RowsPresent(y, h, w) && RowsPresent(first, h / l.vDiv, c) && RowsPresent(second, h / l.vDiv, c)) {
    const PlaneRows& u = vFirst ? second : first;
    const PlaneRows& v = vFirst ? first : second;
    const PlanePointers p{y.data, y.stride, u.data, u.stride, v.data, v.stride};
    l.run(l.rowsWalk(w, h, p), KernelAt(l.kernels, SimdLevelInUse()), dst);
    return;
  }
  ref(width, height, RowsSource{&f, n, n + l.chromaBytes(n)}, dst);
}

}  // namespace

// Every form of one planar converter.
#define VIDPROBE_DEFINE_PLANAR_CONVERTER(name, layout, vFirst, Ref, need)                                     \
  void name##_C(int width, int height, const uint8_t* src, uint8_t* dst)                                      \
  {                                                                                                           \
    Ref(width, height, RawBytes{src}, dst);                                                                   \
  }                                                                                                           \
  void name##_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)                                   \
  {                                                                                                           \
    Packed(layout, vFirst, RunnableLevel(kSimdSse2), width, height, src, dst);                                \
  }                                                                                                           \
  void name##_SSSE3(int width, int height, const uint8_t* src, uint8_t* dst)                                  \
  {                                                                                                           \
    Packed(layout, vFirst, RunnableLevel(kSimdSsse3), width, height, src, dst);                               \
  }                                                                                                           \
  void name##_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)                                   \
  {                                                                                                           \
    Packed(layout, vFirst, RunnableLevel(kSimdAvx2), width, height, src, dst);                                \
  }                                                                                                           \
  void name(int width, int height, const uint8_t* src, uint8_t* dst)                                          \
  {                                                                                                           \
    Packed(layout, vFirst, SimdLevelInUse(), width, height, src, dst);                                        \
  }                                                                                                           \
  void name##_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst)                 \
  {                                                                                                           \
    if (need(PixelCount(width, height)) <= srclen) {                                                          \
      name(width, height, src, dst);                                                                          \
    } else {                                                                                                  \
      Ref(width, height, ZeroPastEnd{src, srclen}, dst);                                                      \
    }                                                                                                         \
  }                                                                                                           \
  void name##_strided(int width, int height, const FrameRows& rows, uint8_t* dst)                             \
  {                                                                                                           \
    Strided(                                                                                                  \
        layout, vFirst, [](int w, int h, auto s, uint8_t* d) { Ref(w, h, s, d); }, width, height, rows, dst); \
  }

VIDPROBE_DEFINE_PLANAR_CONVERTER(yuv420p_2_rgb24, k420, false, Yuv420Ref<false>, Need420)
VIDPROBE_DEFINE_PLANAR_CONVERTER(yvu420p_2_rgb24, k420, true, Yuv420Ref<true>, Need420)
VIDPROBE_DEFINE_PLANAR_CONVERTER(yuv411p_2_rgb24, k411, false, Yuv411pRef, Need420)
VIDPROBE_DEFINE_PLANAR_CONVERTER(yuv410p_2_rgb24, k410, false, Yuv410Ref<false>, Need410)
VIDPROBE_DEFINE_PLANAR_CONVERTER(yvu410p_2_rgb24, k410, true, Yuv410Ref<true>, Need410)
VIDPROBE_DEFINE_PLANAR_CONVERTER(yuv422p_2_rgb24, k422, false, Yuv422pRef, Need422)
