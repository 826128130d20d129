// Byte sources and row walks for the scalar converters. Each converter's
// scalar form is written once as a template over a source, and instantiated
// with a raw pointer (the plain form), with a reader that sees zeros past the
// end of a short frame (the bounded form) and with a reader that finds each
// byte of the packed layout in padded rows (the strided form), so that the
// forms can never disagree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/ConverterKernels.h"

struct RawBytes {
  const uint8_t* p;
  uint8_t operator[](size_t i) const { return p[i]; }
};

struct ZeroPastEnd {
  const uint8_t* p;
  size_t n;
  uint8_t operator[](size_t i) const { return i < n ? p[i] : 0; }
};

// Byte i of the packed layout read from the frame's rows: packed planes 1 and
// 2 start at `start1` and `start2` (SIZE_MAX where the layout has none); a
// byte at or past its plane's length reads as 0. One division a byte: the
// path of frames that are short, or of sizes whose units cross rows.
struct RowsSource {
  const FrameRows* f;
  size_t start1;
  size_t start2;
  uint8_t operator[](size_t i) const
  {
    const PlaneRows* p = &f->planes[0];
    if (i >= start2) {
      p = &f->planes[2];
      i -= start2;
    } else if (i >= start1) {
      p = &f->planes[1];
      i -= start1;
    }
    const size_t rowBytes = p->rowBytes ? p->rowBytes : 1;
    const size_t row = i / rowBytes;
    const size_t at = row * p->stride + (i - row * rowBytes);
    return at < p->length ? p->data[at] : 0;
  }
};

// Pixel count of a width x height frame; a negative size counts as empty.
inline size_t PixelCount(int width, int height)
{
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Whether `rows` rows of `rowBytes` bytes, `stride` apart, lie within the plane.
inline bool RowsPresent(const PlaneRows& p, size_t rows, size_t rowBytes)
{
  return rows == 0 || (rows - 1) * p.stride + rowBytes <= p.length;
}

// n units (kIn source bytes to kOut image bytes each) of one run: the
// kernel's whole blocks, then the scalar definition.
template <size_t kIn, size_t kOut, class Run>
inline void RunUnits(BlockKernel kernel, Run run, const uint8_t* src, uint8_t* dst, size_t n)
{
  // No kernel does a block of fewer than four units: a tiny run skips the call.
  const size_t done = kernel && n >= 4 ? kernel(src, dst, n) : 0;
  run(RawBytes{src + kIn * done}, n - done, dst + kOut * done);
}

// The same on a packed frame of srclen bytes, as if zero-padded to its size.
template <size_t kIn, size_t kOut, class Run>
inline void BoundedUnits(BlockKernel kernel, Run run, const uint8_t* src, size_t srclen, uint8_t* dst, size_t n)
{
  if (n <= srclen / kIn) {
    RunUnits<kIn, kOut>(kernel, run, src, dst, n);
  } else {
    run(ZeroPastEnd{src, srclen}, n, dst);
  }
}

// `units` units of the packed frame held in plane 0 of `f`. Rows that hold
// whole units and are all present are converted where they lie, row by row;
// otherwise each byte is fetched through its row (zero past the end).
template <size_t kIn, size_t kOut, class Run>
void UnitsFromRows(BlockKernel kernel, Run run, const FrameRows& f, size_t units, uint8_t* dst)
{
  if (units == 0) return;
  const PlaneRows& p = f.planes[0];
  const size_t perRow = p.rowBytes % kIn == 0 ? p.rowBytes / kIn : 0;
  if (perRow != 0) {
    const size_t rows = (units + perRow - 1) / perRow;
    if (RowsPresent(p, rows, kIn * (units - (rows - 1) * perRow))) {
      const uint8_t* s = p.data;
      while (units != 0) {
        const size_t n = units < perRow ? units : perRow;
        RunUnits<kIn, kOut>(kernel, run, s, dst, n);
        s += p.stride;
        dst += kOut * n;
        units -= n;
      }
      return;
    }
  }
  if (p.stride == p.rowBytes) {
    run(ZeroPastEnd{p.data, p.length}, units, dst);
  } else {
    run(RowsSource{&f, SIZE_MAX, SIZE_MAX}, units, dst);
  }
}

// Every form of a converter of `unitsOf(width, height)` units, kIn source
// bytes to kOut image bytes each, defined by the scalar run `Run` (a template
// over a byte source) and sped up by the block kernels `kernels`.
#define VIDPROBE_DEFINE_UNIT_CONVERTER(name, Run, kernels, kIn, kOut, unitsOf)                                    \
  namespace {                                                                                                     \
  const auto name##_run = [](auto s, size_t n, uint8_t* d) { Run(s, n, d); };                                     \
  void name##_at(SimdLevel level, int width, int height, const uint8_t* src, uint8_t* dst)                        \
  {                                                                                                               \
    RunUnits<kIn, kOut>(KernelAt(kernels, level), name##_run, src, dst, unitsOf(width, height));                  \
  }                                                                                                               \
  }                                                                                                               \
  void name##_C(int width, int height, const uint8_t* src, uint8_t* dst)                                          \
  {                                                                                                               \
    Run(RawBytes{src}, unitsOf(width, height), dst);                                                              \
  }                                                                                                               \
  void name##_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)                                       \
  {                                                                                                               \
    name##_at(RunnableLevel(kSimdSse2), width, height, src, dst);                                                 \
  }                                                                                                               \
  void name##_SSSE3(int width, int height, const uint8_t* src, uint8_t* dst)                                      \
  {                                                                                                               \
    name##_at(RunnableLevel(kSimdSsse3), width, height, src, dst);                                                \
  }                                                                                                               \
  void name##_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)                                       \
  {                                                                                                               \
    name##_at(RunnableLevel(kSimdAvx2), width, height, src, dst);                                                 \
  }                                                                                                               \
  void name(int width, int height, const uint8_t* src, uint8_t* dst)                                              \
  {                                                                                                               \
    name##_at(SimdLevelInUse(), width, height, src, dst);                                                         \
  }                                                                                                               \
  void name##_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst)                     \
  {                                                                                                               \
    BoundedUnits<kIn, kOut>(KernelAt(kernels, SimdLevelInUse()), name##_run, src, srclen, dst,                    \
                            unitsOf(width, height));                                                              \
  }                                                                                                               \
  void name##_strided(int width, int height, const FrameRows& rows, uint8_t* dst)                                 \
  {                                                                                                               \
    UnitsFromRows<kIn, kOut>(KernelAt(kernels, SimdLevelInUse()), name##_run, rows, unitsOf(width, height), dst); \
  }
