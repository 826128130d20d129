#include "convert/Conversions.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "convert/Converters.h"
#include "convert/PixelFormats.h"
#include "convert/SonixDecoder.h"

namespace {

// Largest image the converters are given: every byte count a format reads
// (up to four bytes a pixel) must stay within the converters' signed 32-bit
// arithmetic. Larger images keep the caller's zero fill; the pass-through
// copy, which needs no such arithmetic, still applies to them.
constexpr uint64_t kMaxConvertedPixels = INT32_MAX / 4;

using BoundedConverter = void (*)(int, int, const uint8_t*, size_t, uint8_t*);
using StridedConverter = void (*)(int, int, const FrameRows&, uint8_t*);

struct Route {
  uint32_t code;
  FormatFamily family;
  FormatRoute action;
  FormatBuffers buffers;
  RowShape rows;
  BoundedConverter convert;
  StridedConverter strided;
};

// Every code the format table lists and where it goes; every code not
// listed gets the pass-through copy.
// clang-format off
#define VIDPROBE_CONVERTED_FORMAT(code, name, family, shows, route, converter, layout, bits, kernels, buffers) \
  {code, family, route, buffers, layout, converter##_bounded, converter##_strided},
#define VIDPROBE_OTHER_FORMAT(code, name, family, shows, route) \
  {code, family, route, kOneBuffer, kNoRows, nullptr, nullptr},
constexpr Route kRoutes[] = {
#include "convert/PixelFormats.def"
};
#undef VIDPROBE_CONVERTED_FORMAT
#undef VIDPROBE_OTHER_FORMAT
// clang-format on

// No code is listed twice for the same kind of buffer.
constexpr bool CodesUnique()
{
  for (const Route& a : kRoutes) {
    int seen = 0;
    for (const Route& b : kRoutes) seen += a.code == b.code && a.buffers == b.buffers;
    if (seen != 1) return false;
  }
  return true;
}
static_assert(CodesUnique());

constexpr Route kUnlisted{0, kFamilyVendor, kCopy, kOneBuffer, kNoRows, nullptr, nullptr};

// The tables placed in hash slots at compile time, so that a lookup is one
// multiply and, nearly always, one compare. kSlots is a power of two well
// above the number of codes; a collision takes the next free slot.
constexpr size_t kSlots = 256;

constexpr size_t SlotOf(uint32_t code)
{
  return static_cast<size_t>((code * 0x9E3779B1u) >> 24) % kSlots;
}

// The codes of one kind of buffer (one buffer, or a buffer per plane).
constexpr std::array<const Route*, kSlots> Slots(FormatBuffers buffers)
{
  std::array<const Route*, kSlots> slots{};
  for (const Route& r : kRoutes) {
    if (r.buffers != buffers) continue;
    size_t i = SlotOf(r.code);
    while (slots[i]) i = (i + 1) % kSlots;
    slots[i] = &r;
  }
  return slots;
}
constexpr auto kRouteSlots = Slots(kOneBuffer);
constexpr auto kMultiPlaneRouteSlots = Slots(kBufferPerPlane);

const Route& RouteFor(const std::array<const Route*, kSlots>& slots, uint32_t pixfmt)
{
  for (size_t i = SlotOf(pixfmt); slots[i]; i = (i + 1) % kSlots) {
    if (slots[i]->code == pixfmt) return *slots[i];
  }
  return kUnlisted;
}

bool Convertible(uint32_t width, uint32_t height)
{
  const uint64_t pixels = uint64_t{width} * height;  // at most (2^32 - 1)^2: no overflow
  return width <= INT32_MAX && height <= INT32_MAX && pixels <= kMaxConvertedPixels;
}

// min(minbuffersize, image size, frame size) bytes, so that the copy neither
// overreads the frame nor overruns the image.
void PassThrough(const uint8_t* frame, size_t frameBytes, uint8_t* ppmimgdata, uint32_t width, uint32_t height,
                 uint32_t minbuffersize)
{
  // width x height x 3 cannot overflow 64 bits.
  const uint64_t imageBytes = uint64_t{width} * height * 3;
  const uint64_t count = std::min<uint64_t>({minbuffersize, imageBytes, frameBytes});
  if (count) std::memcpy(ppmimgdata, frame, static_cast<size_t>(count));
}

void ConvertRows(const Route& r, const FrameRows& f, uint8_t* ppmimgdata, uint32_t width, uint32_t height)
{
  if (!Convertible(width, height)) return;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  r.strided(w, h, f, ppmimgdata);
  if (r.action == kConvertThenSwap) SwapRedBluePPM(ppmimgdata, w, h);
}

}  // namespace

// A frame shorter than its format needs is converted as if the missing bytes
// were 0 (the bounded converters read nothing past webcamimgsize), so the
// image stays fully defined and shows what did arrive; a full frame takes the
// fast path.
void ConvertV4L2FormatToRGB24(const uint8_t* webcamimgdata, uint8_t* ppmimgdata, uint32_t width, uint32_t height,
                              uint32_t pixfmt, uint32_t minbuffersize, size_t webcamimgsize)
{
  const Route& r = RouteFor(kRouteSlots, pixfmt);
  const bool convertible = Convertible(width, height);
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  switch (r.action) {
    case kSonix:
      if (convertible) sonix_2_rgb24(w, h, webcamimgdata, ppmimgdata, webcamimgsize);
      return;
    case kConvert:
    case kConvertThenSwap:
      if (!convertible) return;
      r.convert(w, h, webcamimgdata, webcamimgsize, ppmimgdata);
      if (r.action == kConvertThenSwap) SwapRedBluePPM(ppmimgdata, w, h);
      return;
    case kCopy:
      PassThrough(webcamimgdata, webcamimgsize, ppmimgdata, width, height, minbuffersize);
      return;
  }
}

// A padded single-planar frame is converted where its rows lie, as if the
// padding had been removed; a frame whose bytesperline is 0 or at most the
// packed row is the packed frame, converted exactly as above.
void ConvertV4L2FramePlanesToRGB24(const FramePlane* planes, uint32_t num_planes, uint8_t* ppmimgdata, uint32_t width,
                                   uint32_t height, uint32_t pixfmt, uint32_t minbuffersize)
{
  if (num_planes == 0) return;
  const FramePlane& p = planes[0];
  if (num_planes > 1) {
    const Route& r = RouteFor(kMultiPlaneRouteSlots, pixfmt);
    if (r.action == kCopy) {
      PassThrough(p.data, p.length, ppmimgdata, width, height, minbuffersize);
    } else {
      ConvertRows(r, MultiPlaneRows(planes, num_planes, r.rows, width), ppmimgdata, width, height);
    }
    return;
  }
  const Route& r = RouteFor(kRouteSlots, pixfmt);
  const bool hasRows = r.strided != nullptr && r.rows.bitsPerPixel != 0;
  if (!hasRows || p.bytesperline <= PackedRowBytes(r.rows, width)) {
    ConvertV4L2FormatToRGB24(p.data, ppmimgdata, width, height, pixfmt, minbuffersize, p.length);
    return;
  }
  ConvertRows(r, SinglePlaneRows(p, r.rows, width, height), ppmimgdata, width, height);
}

bool FrameHasFixedSize(uint32_t pixfmt)
{
  return RouteFor(kRouteSlots, pixfmt).rows.bitsPerPixel != 0 ||
         RouteFor(kMultiPlaneRouteSlots, pixfmt).rows.bitsPerPixel != 0;
}

namespace {

// The rows of plane `k` of a frame of `height` rows in `shape`.
size_t PlaneRowCount(const RowShape& s, int k, uint32_t height)
{
  if (k == 0) return height;
  return (size_t{height} + s.chromaDown - 1) / s.chromaDown;
}

// Plane `from` woven into `rows` rows at `to` (rows x from.stride bytes):
// woven row j is row j / 2 of the field it belongs to; `topFirst` when the
// top field (the even rows) is stored first. Bytes past the plane read as 0.
void WeavePlane(const PlaneRows& from, size_t rows, bool topFirst, uint8_t* to)
{
  const size_t topRows = (rows + 1) / 2;
  const size_t bottomRows = rows / 2;
  for (size_t j = 0; j < rows; ++j) {
    const bool top = j % 2 == 0;
    const size_t stored = (top == topFirst ? 0 : topFirst ? topRows : bottomRows) + j / 2;
    const size_t at = stored * from.stride;
    uint8_t* row = to + j * from.stride;
    const size_t present = at < from.length ? std::min(from.stride, from.length - at) : 0;
    if (present) std::memcpy(row, from.data + at, present);
    if (present < from.stride) std::memset(row + present, 0, from.stride - present);
  }
}

}  // namespace

void ConvertV4L2FieldsToRGB24(const FramePlane* planes, uint32_t num_planes, uint8_t* ppmimgdata, uint32_t width,
                              uint32_t height, uint32_t pixfmt, uint32_t minbuffersize, uint32_t field)
{
  const bool sequential = field == V4L2_FIELD_SEQ_TB || field == V4L2_FIELD_SEQ_BT;
  const Route& r = RouteFor(num_planes > 1 ? kMultiPlaneRouteSlots : kRouteSlots, pixfmt);
  const bool hasRows = r.strided != nullptr && r.rows.bitsPerPixel != 0;
  if (!sequential || !hasRows || num_planes == 0 || !Convertible(width, height)) {
    ConvertV4L2FramePlanesToRGB24(planes, num_planes, ppmimgdata, width, height, pixfmt, minbuffersize);
    return;
  }
  FrameRows f = num_planes > 1 ? MultiPlaneRows(planes, num_planes, r.rows, width)
                               : SinglePlaneRows(planes[0], r.rows, width, height);
  const int used = r.rows.chromaPlanes == 0 ? 1 : r.rows.chromaPlanes == 1 ? 2 : 3;
  uint8_t* woven[3] = {};
  bool ok = true;
  for (int k = 0; k < used && ok; ++k) {
    const size_t rows = PlaneRowCount(r.rows, k, height);
    const size_t bytes = rows * f.planes[k].stride;
    woven[k] = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    ok = woven[k] != nullptr;
    if (!ok) break;
    WeavePlane(f.planes[k], rows, field == V4L2_FIELD_SEQ_TB, woven[k]);
    f.planes[k].data = woven[k];
    f.planes[k].length = bytes;
  }
  if (ok) ConvertRows(r, f, ppmimgdata, width, height);
  for (uint8_t* b : woven) std::free(b);
}

namespace {

const Route& RouteOf(uint32_t num_planes, uint32_t pixfmt)
{
  return RouteFor(num_planes > 1 ? kMultiPlaneRouteSlots : kRouteSlots, pixfmt);
}

}  // namespace

bool FrameConvertsInStrips(uint32_t num_planes, uint32_t width, uint32_t height, uint32_t pixfmt, uint32_t field)
{
  if (num_planes == 0 || field == V4L2_FIELD_SEQ_TB || field == V4L2_FIELD_SEQ_BT) return false;
  const Route& r = RouteOf(num_planes, pixfmt);
  // Each output row from its own source rows: not the demosaic (it looks at
  // the rows around), not the bit-packed groups (they may cross rows).
  const bool rowLocal = r.family == kFamilyRgb || r.family == kFamilyGrey || r.family == kFamilyYuvPacked ||
                        r.family == kFamilyYuvPlanar || r.family == kFamilyYuvSemiPlanar || r.family == kFamilyHsv;
  if (r.action != kConvert || r.strided == nullptr || r.rows.bitsPerPixel == 0 || r.rows.groupPixels != 0 || !rowLocal)
    return false;
  // Whole units in every row and whole chroma rows in every strip.
  return Convertible(width, height) && width % kStripAlignment == 0 && height % 4 == 0;
}

void ConvertV4L2FrameRowsToRGB24(const FramePlane* planes, uint32_t num_planes, uint8_t* rows, uint32_t width,
                                 uint32_t height, uint32_t pixfmt, uint32_t first_row, uint32_t row_count)
{
  const Route& r = RouteOf(num_planes, pixfmt);
  FrameRows f = num_planes > 1 ? MultiPlaneRows(planes, num_planes, r.rows, width)
                               : SinglePlaneRows(planes[0], r.rows, width, height);
  const int used = r.rows.chromaPlanes == 0 ? 1 : r.rows.chromaPlanes == 1 ? 2 : 3;
  for (int k = 0; k < used; ++k) {
    PlaneRows& p = f.planes[k];
    const size_t skipped = (k == 0 ? first_row : first_row / r.rows.chromaDown) * p.stride;
    p.data += skipped < p.length ? skipped : 0;
    p.length = skipped < p.length ? p.length - skipped : 0;
  }
  r.strided(static_cast<int>(width), static_cast<int>(row_count), f, rows);
}

bool FrameConversionFillsImage(uint32_t num_planes, uint32_t width, uint32_t height, uint32_t pixfmt)
{
  const FormatRoute action = RouteOf(num_planes, pixfmt).action;
  return (action == kConvert || action == kConvertThenSwap) && Convertible(width, height);
}
