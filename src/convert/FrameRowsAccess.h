// Reading a frame through its rows (FrameRows) byte by byte, and the forms of
// the converters that read every frame that way: the codes converted by
// rewriting their samples into a counterpart's frame, and those of bit
// fields. Every read is checked against its plane's length (0 past it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/ByteSource.h"
#include "convert/ConverterKernels.h"
#include "convert/Converters.h"
#include "convert/CounterpartShortcuts.h"
#include "convert/PixelFormats.h"

// Byte `col` of row `row` of a plane; 0 at or past the plane's length.
inline uint8_t ByteAt(const PlaneRows& p, size_t row, size_t col)
{
  const size_t at = row * p.stride + col;
  return at < p.length ? p.data[at] : 0;
}

// The rows of a packed frame of `srclen` bytes in `layout`.
inline FrameRows PackedRows(const RowShape& layout, const uint8_t* src, size_t srclen, int width, int height)
{
  return SinglePlaneRows(FramePlane{src, srclen, 0}, layout, static_cast<uint32_t>(width),
                         static_cast<uint32_t>(height));
}

// A rewrite: the frame's rows to the counterpart's packed frame (`out`, zero
// filled, of the size the counterpart reads), or to the RGB24 image.
using RowsRewrite = void (*)(const FrameRows& f, size_t width, size_t height, uint8_t* out);
using PlainConverter = void (*)(int, int, const uint8_t*, uint8_t*);

// Rewrites the frame into a buffer of `bytes` and converts that with `then`.
// Without memory for the buffer the image keeps the caller's fill.
void RewriteThenConvert(RowsRewrite rewrite, size_t bytes, PlainConverter then, int width, int height,
                        const FrameRows& f, uint8_t* dst);

// Every form of a converter defined as `counterpart` applied to the frame's
// samples rewritten by `Rewrite` (counterpartBytes(w, h): the counterpart's
// packed frame size). A level's form runs the counterpart's form of that level.
#define VIDPROBE_DEFINE_REWRITTEN_CONVERTER(name, layout, Rewrite, counterpart, counterpartBytes) \
  VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(name, layout, Rewrite, counterpart, counterpartBytes, NoShortcut)

// The same with a shortcut (CounterpartShortcuts.h) tried first by every form
// but the scalar definition (_C), at the form's level.
#define VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(name, layout, Rewrite, counterpart, counterpartBytes, Shortcut)  \
  void name##_strided(int width, int height, const FrameRows& rows, uint8_t* dst)                                 \
  {                                                                                                               \
    if (Shortcut(SimdLevelInUse(), counterpart, width, height, rows, dst)) return;                                \
    RewriteThenConvert(Rewrite, counterpartBytes(width, height), counterpart, width, height, rows, dst);          \
  }                                                                                                               \
  void name##_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst)                     \
  {                                                                                                               \
    name##_strided(width, height, PackedRows(layout, src, srclen, width, height), dst);                           \
  }                                                                                                               \
  namespace {                                                                                                     \
  void name##_with(SimdLevel level, PlainConverter then, int width, int height, const uint8_t* src, uint8_t* dst) \
  {                                                                                                               \
    if (width <= 0 || height <= 0) return;                                                                        \
    const size_t all = PackedFrameBytes(layout, static_cast<uint32_t>(width), static_cast<uint32_t>(height));     \
    const FrameRows rows = PackedRows(layout, src, all, width, height);                                           \
    if (level != kSimdScalar && Shortcut(level, then, width, height, rows, dst)) return;                          \
    RewriteThenConvert(Rewrite, counterpartBytes(width, height), then, width, height, rows, dst);                 \
  }                                                                                                               \
  }                                                                                                               \
  void name(int width, int height, const uint8_t* src, uint8_t* dst)                                              \
  {                                                                                                               \
    name##_with(SimdLevelInUse(), counterpart, width, height, src, dst);                                          \
  }                                                                                                               \
  void name##_C(int width, int height, const uint8_t* src, uint8_t* dst)                                          \
  {                                                                                                               \
    name##_with(kSimdScalar, counterpart##_C, width, height, src, dst);                                           \
  }                                                                                                               \
  void name##_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)                                       \
  {                                                                                                               \
    name##_with(RunnableLevel(kSimdSse2), counterpart##_SSE2, width, height, src, dst);                           \
  }                                                                                                               \
  void name##_SSSE3(int width, int height, const uint8_t* src, uint8_t* dst)                                      \
  {                                                                                                               \
    name##_with(RunnableLevel(kSimdSsse3), counterpart##_SSSE3, width, height, src, dst);                         \
  }                                                                                                               \
  void name##_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)                                       \
  {                                                                                                               \
    name##_with(RunnableLevel(kSimdAvx2), counterpart##_AVX2, width, height, src, dst);                           \
  }

// Every form of a converter that writes the image itself from the frame's
// rows (scalar at every level).
#define VIDPROBE_DEFINE_ROWS_CONVERTER(name, layout, Rewrite)                                                   \
  void name##_strided(int width, int height, const FrameRows& rows, uint8_t* dst)                               \
  {                                                                                                             \
    if (width <= 0 || height <= 0) return;                                                                      \
    Rewrite(rows, static_cast<size_t>(width), static_cast<size_t>(height), dst);                                \
  }                                                                                                             \
  void name##_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst)                   \
  {                                                                                                             \
    name##_strided(width, height, PackedRows(layout, src, srclen, width, height), dst);                         \
  }                                                                                                             \
  void name##_C(int width, int height, const uint8_t* src, uint8_t* dst)                                        \
  {                                                                                                             \
    if (width <= 0 || height <= 0) return;                                                                      \
    name##_bounded(width, height, src,                                                                          \
                   PackedFrameBytes(layout, static_cast<uint32_t>(width), static_cast<uint32_t>(height)), dst); \
  }                                                                                                             \
  void name##_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)                                     \
  {                                                                                                             \
    name##_C(width, height, src, dst);                                                                          \
  }                                                                                                             \
  void name##_SSSE3(int width, int height, const uint8_t* src, uint8_t* dst)                                    \
  {                                                                                                             \
    name##_C(width, height, src, dst);                                                                          \
  }                                                                                                             \
  void name##_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)                                     \
  {                                                                                                             \
    name##_C(width, height, src, dst);                                                                          \
  }                                                                                                             \
  void name(int width, int height, const uint8_t* src, uint8_t* dst)                                            \
  {                                                                                                             \
    name##_C(width, height, src, dst);                                                                          \
  }
