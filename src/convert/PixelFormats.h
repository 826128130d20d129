// The vocabulary of the format table (PixelFormats.def) and the row layouts
// its codes name: how a frame of each layout lies in one buffer or in a
// buffer per plane, as the rows (FrameRows) the converters read.
#pragma once

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>

#include "convert/Conversions.h"
#include "convert/Converters.h"

// CSI-2 packed grey codes that older uapi headers do not name yet.
#ifndef V4L2_PIX_FMT_Y12P
#define VIDPROBE_PIX_FMT_Y12P v4l2_fourcc('Y', '1', '2', 'P')
#else
#define VIDPROBE_PIX_FMT_Y12P V4L2_PIX_FMT_Y12P
#endif
#ifndef V4L2_PIX_FMT_Y14P
#define VIDPROBE_PIX_FMT_Y14P v4l2_fourcc('Y', '1', '4', 'P')
#else
#define VIDPROBE_PIX_FMT_Y14P V4L2_PIX_FMT_Y14P
#endif

enum FormatFamily : uint8_t {
  kFamilyRgb,
  kFamilyGrey,
  kFamilyYuvPacked,
  kFamilyYuvPlanar,
  kFamilyYuvSemiPlanar,
  kFamilyBayer,
  kFamilyHsv,
  kFamilyVendor,
  kFamilyCompressed,
};

enum FormatShows : uint8_t {
  kShowsColour,
  kShowsGrey,
  kShowsRawCopy,
};

enum FormatRoute : uint8_t {
  kConvert,
  kConvertThenSwap,
  kSonix,
  kCopy,
};

enum FormatBuffers : uint8_t {
  kOneBuffer,
  kBufferPerPlane,
};

// Vector levels with kernels of their own.
enum : uint8_t {
  kKernelsNone = 0,
  kKernelSse2 = 1,
  kKernelSsse3 = 2,
  kKernelAvx2 = 4,
  kKernelNeon = 8,
  kKernelsAll = kKernelSse2 | kKernelSsse3 | kKernelAvx2 | kKernelNeon,
  kKernelsNoSsse3 = kKernelSse2 | kKernelAvx2 | kKernelNeon,
  kKernelsUpToSsse3 = kKernelSse2 | kKernelSsse3 | kKernelNeon,
};

// How a code's frame lies in rows.
//   Packed (chromaPlanes 0): one plane whose row is width x bitsPerPixel / 8
//   bytes, or, with groupPixels set, whole groups of groupPixels pixels in
//   groupBytes bytes each (the last group of a row padded).
//   Planar (chromaPlanes 2): luma rows of width bytes, then two chroma planes
//   whose rows hold width / chromaAcross samples (at least one byte), one
//   chroma row for every chromaDown luma rows (rounded up).
//   Semi-planar (chromaPlanes 1): luma rows of width samples of
//   bitsPerPixel / 8 bytes, then one plane whose rows hold a pair of chroma
//   samples for every chromaAcross pixels (rounded up).
//   bitsPerPixel 0: no rows (compressed, vendor streams), taken as packed.
struct RowShape {
  uint8_t bitsPerPixel;
  uint8_t chromaAcross;
  uint8_t chromaDown;
  uint8_t chromaPlanes;
  uint8_t groupPixels;
  uint8_t groupBytes;
};

constexpr RowShape kNoRows{0, 0, 0, 0, 0, 0};
constexpr RowShape kBits8{8, 0, 0, 0, 0, 0};
constexpr RowShape kBits12{12, 0, 0, 0, 0, 0};
constexpr RowShape kBits16{16, 0, 0, 0, 0, 0};
constexpr RowShape kBits24{24, 0, 0, 0, 0, 0};
constexpr RowShape kBits32{32, 0, 0, 0, 0, 0};
constexpr RowShape kGroups10{10, 0, 0, 0, 4, 5};
constexpr RowShape kGroups12{12, 0, 0, 0, 2, 3};
constexpr RowShape kGroups14{14, 0, 0, 0, 4, 7};
constexpr RowShape k420{8, 2, 2, 2, 0, 0};
constexpr RowShape k422{8, 2, 1, 2, 0, 0};
constexpr RowShape k411{8, 4, 1, 2, 0, 0};
constexpr RowShape k410{8, 4, 4, 2, 0, 0};
constexpr RowShape k444{8, 1, 1, 2, 0, 0};
constexpr RowShape kSemi420{8, 2, 2, 1, 0, 0};
constexpr RowShape kSemi422{8, 2, 1, 1, 0, 0};
constexpr RowShape kSemi444{8, 1, 1, 1, 0, 0};
constexpr RowShape kSemi420Words{16, 2, 2, 1, 0, 0};

// Bytes of one row of the first (or only) plane, without padding.
size_t PackedRowBytes(const RowShape& s, uint32_t width);
// The frame's rows in one buffer: plane 0's rows `bytesperline` apart when
// that is more than its packed row (else packed), each further plane after
// the previous one's rows, at a stride in proportion to plane 0's. Planes
// that start at or past `p.length` are empty.
FrameRows SinglePlaneRows(const FramePlane& p, const RowShape& s, uint32_t width, uint32_t height);
// Each plane of a multi-planar frame at its own place, stride and length;
// planes the frame lacks are empty.
FrameRows MultiPlaneRows(const FramePlane* planes, uint32_t num_planes, const RowShape& s, uint32_t width);
// Bytes of the packed frame (no padding) of a layout that has rows.
size_t PackedFrameBytes(const RowShape& s, uint32_t width, uint32_t height);

// One row of the format table.
struct PixelFormatInfo {
  uint32_t code;
  const char* name;
  FormatFamily family;
  FormatShows shows;
  FormatRoute route;
  const char* converter;  // nullptr for the decoder and the copy
  RowShape rows;
  uint8_t bits;
  uint8_t kernels;
  FormatBuffers buffers;
};

// Every row of the table, in its order.
extern const PixelFormatInfo kPixelFormats[];
extern const size_t kPixelFormatCount;
