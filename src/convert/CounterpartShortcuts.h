// Shortcuts of the codes converted through a counterpart (FrameRowsAccess.h):
// where a frame's rows lie whole in their planes, each converts it at a
// vector level straight from the rows, by the level's kernels, to exactly the
// image the rewrite into the counterpart's frame gives. Each returns false,
// having written nothing, where it does not apply; the rewrite then runs.
#pragma once

#include <cstdint>

#include "convert/Converters.h"

using PlainConverter = void (*)(int, int, const uint8_t*, uint8_t*);

// (level, the counterpart's form at that level, width, height, rows, image)
using ShortcutFn = bool (*)(SimdLevel, PlainConverter, int, int, const FrameRows&, uint8_t*);

// None: always the rewrite.
bool NoShortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);

// Semi-planar 4:2:0 and 4:2:2 of 8-bit samples (NV12, NV21, NV16, NV61): the
// semi-planar row kernels, for an even width.
bool Nv12Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);
bool Nv21Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);
bool Nv16Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);
bool Nv61Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);
// Semi-planar 4:4:4 (NV24, NV42): the 4:4:4 row kernels, any width.
bool Nv24Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);
bool Nv42Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);

// P010 (10-bit 4:2:0 in the high bits of 16-bit words): its high bytes
// narrowed by the kernels into an NV12 frame, then the semi-planar rows.
bool P010Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);

// Planar 4:2:2 with the V plane first (YM61): the 4:2:2 planar row kernels
// with the planes exchanged, for an even width.
bool Yvu422Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);

// YVYU and VYUY: their own pair kernels over the rows (the frame as one run
// of pairs when its rows have no padding, as YUYV and UYVY walk it).
bool YvyuShortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);
bool VyuyShortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);

// Big-endian 16-bit RGB (RGB555X, RGB565X): each row's words byte-swapped by
// the level's kernel into a row of the little-endian counterpart, which
// `then` converts while it is in the cache.
bool Swapped16Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);

// Deep samples narrowed to 8 bits row by row by the level's kernels into the
// counterpart's frame, which `then` converts: little-endian words of 10, 12,
// 14 and 16 bits, and CSI-2 packed rows of 10, 12 and 14.
bool Words10Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);
bool Words12Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);
bool Words14Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);
bool Words16Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);
// Big-endian 16-bit words (Y16 big-endian): their first bytes.
bool Words16BigEndianShortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f,
                              uint8_t* dst);
bool Csi10Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);
bool Csi12Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);
bool Csi14Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst);

// Deep Bayer of `bits` (little-endian words, or CSI-2 packed rows), narrowed
// in strips of rows just ahead of the demosaic of `pattern` (exchanged with
// `exchange`), which so reads them from the cache.
bool NarrowedBayer(SimdLevel level, int bits, bool packed, int pattern, bool exchange, int width, int height,
                   const FrameRows& f, uint8_t* dst);
template <int kBits, bool kPacked, int kPattern, bool kExchange>
bool BayerShortcut(SimdLevel level, PlainConverter, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return NarrowedBayer(level, kBits, kPacked, kPattern, kExchange, width, height, f, dst);
}
