#include "convert/Conversions.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "convert/Converters.h"
#include "convert/SonixDecoder.h"

namespace {

// Largest image the converters are given: every byte count a format reads
// (up to four bytes a pixel) must stay within the converters' signed 32-bit
// arithmetic. Larger images keep the caller's zero fill; the pass-through
// copy, which needs no such arithmetic, still applies to them.
constexpr uint64_t kMaxConvertedPixels = INT32_MAX / 4;

using BoundedConverter = void (*)(int, int, const uint8_t*, size_t, uint8_t*);
using StridedConverter = void (*)(int, int, const FrameRows&, uint8_t*);

// How a code's frame lies in rows. Packed codes: one plane whose packed row
// is width x bitsPerPixel / 8 bytes (the format's own sample size, whatever
// the converter reads). Planar codes (chromaAcross nonzero): luma rows of
// width bytes, then two chroma planes whose rows hold width / chromaAcross
// samples, one chroma row for every chromaDown luma rows. bitsPerPixel 0:
// no rows (compressed, vendor streams), always taken as packed.
struct RowShape {
  uint8_t bitsPerPixel;
  uint8_t chromaAcross;
  uint8_t chromaDown;
};

constexpr RowShape kNoRows{0, 0, 0};
constexpr RowShape kBits8{8, 0, 0};
constexpr RowShape kBits12{12, 0, 0};
constexpr RowShape kBits16{16, 0, 0};
constexpr RowShape kBits24{24, 0, 0};
constexpr RowShape kBits32{32, 0, 0};
constexpr RowShape k420{8, 2, 2};
constexpr RowShape k422{8, 2, 1};
constexpr RowShape k411{8, 4, 1};
constexpr RowShape k410{8, 4, 4};

enum class Action : uint8_t {
  kConvert,
  kConvertThenSwap,  // the GBRG demosaic leaves blue first
  kSonix,
  kCopy,  // the pass-through copy
};

struct Route {
  uint32_t code;
  Action action;
  RowShape rows;
  BoundedConverter convert;
  StridedConverter strided;
};

#define VIDPROBE_TO(converter, rows) Action::kConvert, rows, converter##_bounded, converter##_strided
#define VIDPROBE_COPY Action::kCopy, kNoRows, nullptr, nullptr

// Every code the dispatcher knows and where it goes. Codes with no converter
// of their own show their leading bytes as grey levels; every code not
// listed gets the pass-through copy.
constexpr Route kRoutes[] = {
    // Converters of their own.
    {V4L2_PIX_FMT_RGB555, VIDPROBE_TO(rgb555_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_RGB565, VIDPROBE_TO(rgb565_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_RGB32, VIDPROBE_TO(rgb32_2_rgb24, kBits32)},
    {V4L2_PIX_FMT_BGR32, VIDPROBE_TO(bgr32_2_rgb24, kBits32)},
    {V4L2_PIX_FMT_RGB24, VIDPROBE_TO(rgb24_2_rgb24, kBits24)},
    {V4L2_PIX_FMT_BGR24, VIDPROBE_TO(bgr24_2_rgb24, kBits24)},
    {V4L2_PIX_FMT_GREY, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_YUYV, VIDPROBE_TO(yuyv_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_UYVY, VIDPROBE_TO(uyvy_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_Y41P, VIDPROBE_TO(yuv411_2_rgb24, kBits12)},
    {V4L2_PIX_FMT_YUV420, VIDPROBE_TO(yuv420p_2_rgb24, k420)},
    {V4L2_PIX_FMT_YVU420, VIDPROBE_TO(yvu420p_2_rgb24, k420)},
    {V4L2_PIX_FMT_YUV411P, VIDPROBE_TO(yuv411p_2_rgb24, k411)},
    {V4L2_PIX_FMT_YUV410, VIDPROBE_TO(yuv410p_2_rgb24, k410)},
    {V4L2_PIX_FMT_YVU410, VIDPROBE_TO(yvu410p_2_rgb24, k410)},
    {V4L2_PIX_FMT_YUV422P, VIDPROBE_TO(yuv422p_2_rgb24, k422)},
    {V4L2_PIX_FMT_SBGGR8, VIDPROBE_TO(sbggr8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_SGBRG8, Action::kConvertThenSwap, kBits8, sgbrg8_2_rgb24_bounded, sgbrg8_2_rgb24_strided},
    {V4L2_PIX_FMT_SN9C10X, Action::kSonix, kNoRows, nullptr, nullptr},
    // Shown as 8-bit grey.
    {V4L2_PIX_FMT_RGB332, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_HI240, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_PAL8, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_Y10, VIDPROBE_TO(grey8_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_Y16, VIDPROBE_TO(grey8_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_YUV444, VIDPROBE_TO(grey8_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_YUV555, VIDPROBE_TO(grey8_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_YUV565, VIDPROBE_TO(grey8_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_YUV32, VIDPROBE_TO(grey8_2_rgb24, kBits32)},
    {V4L2_PIX_FMT_YYUV, VIDPROBE_TO(grey8_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_NV12, VIDPROBE_TO(grey8_2_rgb24, kBits8)},  // the luma plane's rows
    {V4L2_PIX_FMT_NV21, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_NV16, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_NV61, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_SGRBG8, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_SRGGB8, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_SBGGR10, VIDPROBE_TO(grey8_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_SGBRG10, VIDPROBE_TO(grey8_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_SGRBG10, VIDPROBE_TO(grey8_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_SRGGB10, VIDPROBE_TO(grey8_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_CPIA1, VIDPROBE_TO(grey8_2_rgb24, kNoRows)},  // compressed
    // Vendor line formats whose drivers count a row as width bytes.
    {V4L2_PIX_FMT_SPCA501, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_SPCA505, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_SPCA508, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_SN9C20X_I420, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    // Shown as 16-bit grey.
    {V4L2_PIX_FMT_RGB444, VIDPROBE_TO(grey16_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_RGB555X, VIDPROBE_TO(grey16_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_RGB565X, VIDPROBE_TO(grey16_2_rgb24, kBits16)},
    {V4L2_PIX_FMT_SBGGR16, VIDPROBE_TO(grey16_2_rgb24, kBits16)},
    // The pass-through copy.
    {V4L2_PIX_FMT_Y4, VIDPROBE_COPY},
    {V4L2_PIX_FMT_Y6, VIDPROBE_COPY},
    {V4L2_PIX_FMT_HM12, VIDPROBE_COPY},
    {V4L2_PIX_FMT_SGRBG10DPCM8, VIDPROBE_COPY},
    {V4L2_PIX_FMT_MJPEG, VIDPROBE_COPY},
    {V4L2_PIX_FMT_JPEG, VIDPROBE_COPY},
    {V4L2_PIX_FMT_DV, VIDPROBE_COPY},
    {V4L2_PIX_FMT_MPEG, VIDPROBE_COPY},
    {V4L2_PIX_FMT_WNVA, VIDPROBE_COPY},
    {V4L2_PIX_FMT_PWC1, VIDPROBE_COPY},
    {V4L2_PIX_FMT_PWC2, VIDPROBE_COPY},
    {V4L2_PIX_FMT_ET61X251, VIDPROBE_COPY},
    {V4L2_PIX_FMT_SPCA561, VIDPROBE_COPY},
    {V4L2_PIX_FMT_PAC207, VIDPROBE_COPY},
    {V4L2_PIX_FMT_MR97310A, VIDPROBE_COPY},
    {V4L2_PIX_FMT_SN9C2028, VIDPROBE_COPY},
    {V4L2_PIX_FMT_SQ905C, VIDPROBE_COPY},
    {V4L2_PIX_FMT_OV511, VIDPROBE_COPY},
    {V4L2_PIX_FMT_OV518, VIDPROBE_COPY},
    {V4L2_PIX_FMT_STV0680, VIDPROBE_COPY},
    {V4L2_PIX_FMT_TM6000, VIDPROBE_COPY},
};
static_assert(sizeof kRoutes / sizeof kRoutes[0] == 69);

// Multi-planar codes: each plane in a buffer of its own, converted as the
// contiguous counterpart. Any other code of several planes gets the
// pass-through copy of plane 0.
constexpr Route kMultiPlaneRoutes[] = {
    {V4L2_PIX_FMT_YUV420M, VIDPROBE_TO(yuv420p_2_rgb24, k420)},
    {V4L2_PIX_FMT_YVU420M, VIDPROBE_TO(yvu420p_2_rgb24, k420)},
    {V4L2_PIX_FMT_YUV422M, VIDPROBE_TO(yuv422p_2_rgb24, k422)},
    {V4L2_PIX_FMT_NV12M, VIDPROBE_TO(grey8_2_rgb24, kBits8)},  // the luma plane
    {V4L2_PIX_FMT_NV21M, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_NV16M, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
    {V4L2_PIX_FMT_NV61M, VIDPROBE_TO(grey8_2_rgb24, kBits8)},
};

constexpr Route kUnlisted{0, VIDPROBE_COPY};

// The tables placed in hash slots at compile time, so that a lookup is one
// multiply and, nearly always, one compare. kSlots is a power of two well
// above the number of codes; a collision takes the next free slot.
constexpr size_t kSlots = 256;

constexpr size_t SlotOf(uint32_t code)
{
  return static_cast<size_t>((code * 0x9E3779B1u) >> 24) % kSlots;
}

template <size_t N>
constexpr std::array<const Route*, kSlots> Slots(const Route (&routes)[N])
{
  std::array<const Route*, kSlots> slots{};
  for (const Route& r : routes) {
    size_t i = SlotOf(r.code);
    while (slots[i]) i = (i + 1) % kSlots;
    slots[i] = &r;
  }
  return slots;
}
constexpr auto kRouteSlots = Slots(kRoutes);
constexpr auto kMultiPlaneRouteSlots = Slots(kMultiPlaneRoutes);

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

// A plane's row: its stride when larger than the packed row, else packed.
PlaneRows Rows(const uint8_t* data, size_t length, uint32_t bytesperline, size_t rowBytes)
{
  return PlaneRows{data, length, bytesperline > rowBytes ? bytesperline : rowBytes, rowBytes};
}

size_t PackedRowBytes(const RowShape& s, uint32_t width)
{
  return static_cast<size_t>(width) * s.bitsPerPixel / 8;
}

size_t ChromaRowBytes(const RowShape& s, uint32_t width)
{
  const size_t c = width / s.chromaAcross;
  return c ? c : 1;  // a plane is read as rows of at least one byte
}

// The single-planar layout of a padded frame: luma rows of bytesperline, each
// chroma plane after the previous padded plane, with rows of bytesperline /
// chromaAcross bytes (one for every chromaDown luma rows, rounded up).
FrameRows SinglePlaneRows(const FramePlane& p, const RowShape& s, uint32_t width, uint32_t height)
{
  FrameRows f{};
  if (s.chromaAcross == 0) {
    f.planes[0] = Rows(p.data, p.length, p.bytesperline, PackedRowBytes(s, width));
    return f;
  }
  const size_t lumaStride = p.bytesperline;
  const size_t chromaStride = lumaStride / s.chromaAcross;
  const size_t chromaRows = (size_t{height} + s.chromaDown - 1) / s.chromaDown;
  const size_t starts[3] = {0, lumaStride * height, lumaStride * height + chromaStride * chromaRows};
  const size_t rowBytes[3] = {width, ChromaRowBytes(s, width), ChromaRowBytes(s, width)};
  for (int k = 0; k < 3; ++k) {
    const bool inside = starts[k] < p.length;
    f.planes[k] = PlaneRows{inside ? p.data + starts[k] : p.data, inside ? p.length - starts[k] : 0,
                            k == 0 ? lumaStride : chromaStride, rowBytes[k]};
  }
  return f;
}

// Each plane of a multi-planar frame at its own place, stride and length.
FrameRows MultiPlaneRows(const FramePlane* planes, uint32_t num_planes, const RowShape& s, uint32_t width)
{
  FrameRows f{};
  const uint32_t used = s.chromaAcross ? 3 : 1;
  for (uint32_t k = 0; k < used; ++k) {
    const size_t rowBytes = k == 0 ? PackedRowBytes(s, width) : ChromaRowBytes(s, width);
    f.planes[k] = k < num_planes ? Rows(planes[k].data, planes[k].length, planes[k].bytesperline, rowBytes)
                                 : PlaneRows{planes[0].data, 0, rowBytes, rowBytes};
  }
  return f;
}

void ConvertRows(const Route& r, const FrameRows& f, uint8_t* ppmimgdata, uint32_t width, uint32_t height)
{
  if (!Convertible(width, height)) return;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  r.strided(w, h, f, ppmimgdata);
  if (r.action == Action::kConvertThenSwap) SwapRedBluePPM(ppmimgdata, w, h);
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
    case Action::kSonix:
      if (convertible) sonix_2_rgb24(w, h, webcamimgdata, ppmimgdata, webcamimgsize);
      return;
    case Action::kConvert:
    case Action::kConvertThenSwap:
      if (!convertible) return;
      r.convert(w, h, webcamimgdata, webcamimgsize, ppmimgdata);
      if (r.action == Action::kConvertThenSwap) SwapRedBluePPM(ppmimgdata, w, h);
      return;
    case Action::kCopy:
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
    if (r.action == Action::kCopy) {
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
