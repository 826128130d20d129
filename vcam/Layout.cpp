// The byte layout of frames: bytes per pixel, planes, rows and their
// strides, and the sizes that follow from them.
#include <linux/videodev2.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "vcam/Internal.h"
#include "vcam/vcam.h"

namespace vcam {
namespace detail {

// Answers questions about how a frame of a given pixel format lies in memory. A format is first
// sorted into a family: whole bytes per pixel, bit-packed pixel groups, planar, or a compressed
// stream. The family then decides the shortest row, and plane_layout turns the row length into
// strides, offsets and a total. The size functions build on that total, with sums in 64 bits that
// are capped at UINT32_MAX. Nothing here keeps state, so each answer depends on the arguments and,
// for JPEG, on whether an encoder was built in.
int bytes_per_pixel(uint32_t pixfmt)
{
  switch (pixfmt) {
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
      return 3;
    case V4L2_PIX_FMT_YUV24:
    case V4L2_PIX_FMT_HSV24:
      return 3;
    case V4L2_PIX_FMT_RGB32:
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_RGBX32:
    case V4L2_PIX_FMT_RGBA32:
    case V4L2_PIX_FMT_XRGB32:
    case V4L2_PIX_FMT_ARGB32:
    case V4L2_PIX_FMT_BGRX32:
    case V4L2_PIX_FMT_BGRA32:
    case V4L2_PIX_FMT_BGR666:
    case V4L2_PIX_FMT_YUV32:
    case V4L2_PIX_FMT_AYUV32:
    case V4L2_PIX_FMT_XYUV32:
    case V4L2_PIX_FMT_VUYA32:
    case V4L2_PIX_FMT_VUYX32:
    case V4L2_PIX_FMT_YUVA32:
    case V4L2_PIX_FMT_YUVX32:
    case V4L2_PIX_FMT_HSV32:
      return 4;
    case V4L2_PIX_FMT_RGB555:
    case V4L2_PIX_FMT_RGB565:
    case V4L2_PIX_FMT_RGB555X:
    case V4L2_PIX_FMT_RGB565X:
    case V4L2_PIX_FMT_RGB444:
    case V4L2_PIX_FMT_Y10:
    case V4L2_PIX_FMT_Y16:
    case V4L2_PIX_FMT_SBGGR10:
    case V4L2_PIX_FMT_SBGGR16:
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_YVYU:
    case V4L2_PIX_FMT_VYUY:
    case V4L2_PIX_FMT_YYUV:
    case V4L2_PIX_FMT_XRGB444:
    case V4L2_PIX_FMT_ARGB444:
    case V4L2_PIX_FMT_RGBX444:
    case V4L2_PIX_FMT_RGBA444:
    case V4L2_PIX_FMT_XBGR444:
    case V4L2_PIX_FMT_ABGR444:
    case V4L2_PIX_FMT_BGRX444:
    case V4L2_PIX_FMT_BGRA444:
    case V4L2_PIX_FMT_XRGB555:
    case V4L2_PIX_FMT_ARGB555:
    case V4L2_PIX_FMT_RGBX555:
    case V4L2_PIX_FMT_RGBA555:
    case V4L2_PIX_FMT_XBGR555:
    case V4L2_PIX_FMT_ABGR555:
    case V4L2_PIX_FMT_BGRX555:
    case V4L2_PIX_FMT_BGRA555:
    case V4L2_PIX_FMT_XRGB555X:
    case V4L2_PIX_FMT_ARGB555X:
    case V4L2_PIX_FMT_Y12:
    case V4L2_PIX_FMT_Y14:
    case V4L2_PIX_FMT_Y16_BE:
    case V4L2_PIX_FMT_YUV444:
    case V4L2_PIX_FMT_YUV555:
    case V4L2_PIX_FMT_YUV565:
    case V4L2_PIX_FMT_SGBRG10:
    case V4L2_PIX_FMT_SGRBG10:
    case V4L2_PIX_FMT_SRGGB10:
    case V4L2_PIX_FMT_SBGGR12:
    case V4L2_PIX_FMT_SGBRG12:
    case V4L2_PIX_FMT_SGRBG12:
    case V4L2_PIX_FMT_SRGGB12:
    case V4L2_PIX_FMT_SBGGR14:
    case V4L2_PIX_FMT_SGBRG14:
    case V4L2_PIX_FMT_SGRBG14:
    case V4L2_PIX_FMT_SRGGB14:
    case V4L2_PIX_FMT_SGBRG16:
    case V4L2_PIX_FMT_SGRBG16:
    case V4L2_PIX_FMT_SRGGB16:
      return 2;
    case V4L2_PIX_FMT_RGB332:
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_Y4:
    case V4L2_PIX_FMT_SBGGR8:
    case V4L2_PIX_FMT_SGBRG8:
    case V4L2_PIX_FMT_SGRBG8:
    case V4L2_PIX_FMT_SRGGB8:
      return 1;
    default:
      // Zero means "no whole number of bytes per pixel", which covers planar, bit-packed and
      // compressed formats as well as unknown ones. Callers test for it before they go on to the
      // other families.
      return 0;
  }
}

// Sorts planar formats by plane order and subsampling alone. The M variants share a kind with
// their single-buffer twins, so plane_layout gives both the same contiguous layout, and
// memory_planes is what tells them apart.
Planar planar_kind(uint32_t pixfmt)
{
  switch (pixfmt) {
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YUV420M:  // the same planes, each in a buffer plane of its own
      return Planar::yuv420;
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_YVU420M:
      return Planar::yvu420;
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV12M:
      return Planar::nv12;
    case V4L2_PIX_FMT_NV21:
    case V4L2_PIX_FMT_NV21M:
      return Planar::nv21;
    case V4L2_PIX_FMT_NV16:
    case V4L2_PIX_FMT_NV16M:
      return Planar::nv16;
    case V4L2_PIX_FMT_NV61:
    case V4L2_PIX_FMT_NV61M:
      return Planar::nv61;
    case V4L2_PIX_FMT_NV24:
      return Planar::nv24;
    case V4L2_PIX_FMT_NV42:
      return Planar::nv42;
    case V4L2_PIX_FMT_P010:
      return Planar::p010;
    case V4L2_PIX_FMT_YUV422P:
    case V4L2_PIX_FMT_YUV422M:
      return Planar::yuv422p;
    case V4L2_PIX_FMT_YVU422M:
      return Planar::yvu422p;
    case V4L2_PIX_FMT_YUV444M:
      return Planar::yuv444p;
    case V4L2_PIX_FMT_YVU444M:
      return Planar::yvu444p;
    case V4L2_PIX_FMT_YUV411P:
      return Planar::yuv411p;
    case V4L2_PIX_FMT_YUV410:
      return Planar::yuv410;
    case V4L2_PIX_FMT_YVU410:
      return Planar::yvu410;
    default:
      return Planar::none;
  }
}

// Chroma subsampling of a planar kind: block width and height.
void subsampling(Planar kind, uint32_t& sx, uint32_t& sy)
{
  switch (kind) {
    case Planar::yuv420:
    case Planar::yvu420:
    case Planar::nv12:
    case Planar::nv21:
    case Planar::p010:
      sx = 2, sy = 2;
      return;
    case Planar::nv16:
    case Planar::nv61:
    case Planar::yuv422p:
    case Planar::yvu422p:
      sx = 2, sy = 1;
      return;
    case Planar::nv24:
    case Planar::nv42:
    case Planar::yuv444p:
    case Planar::yvu444p:
      sx = 1, sy = 1;
      return;
    case Planar::yuv411p:
      sx = 4, sy = 1;
      return;
    default:
      // Reached for the two 4:1:0 kinds, with one chroma sample per 4x4 block. Planar::none would
      // land here too, so callers rule it out first.
      sx = 4, sy = 4;
      return;
  }
}

bool semi_planar(Planar kind)
{
  return kind == Planar::nv12 || kind == Planar::nv21 || kind == Planar::nv16 || kind == Planar::nv61 ||
         kind == Planar::nv24 || kind == Planar::nv42 || kind == Planar::p010;
}

// Bytes of one luma or chroma sample, not of a pixel: an interleaved chroma pair takes twice this.
uint32_t sample_bytes(Planar kind)
{
  return kind == Planar::p010 ? 2 : 1;
}

// Gives the smallest run of pixels that ends on a byte boundary: four 10-bit samples are 40 bits
// or 5 bytes, two 12-bit samples are 3 bytes, four 14-bit samples are 7 bytes. On false the
// outputs are left untouched.
bool pixel_groups(uint32_t pixfmt, uint32_t& pixels, uint32_t& bytes)
{
  switch (pixfmt) {
    case V4L2_PIX_FMT_SBGGR10P:
    case V4L2_PIX_FMT_SGBRG10P:
    case V4L2_PIX_FMT_SGRBG10P:
    case V4L2_PIX_FMT_SRGGB10P:
    case V4L2_PIX_FMT_Y10P:
    case V4L2_PIX_FMT_Y10BPACK:
      pixels = 4, bytes = 5;
      return true;
    case V4L2_PIX_FMT_SBGGR12P:
    case V4L2_PIX_FMT_SGBRG12P:
    case V4L2_PIX_FMT_SGRBG12P:
    case V4L2_PIX_FMT_SRGGB12P:
    case v4l2_fourcc('Y', '1', '2', 'P'):
      pixels = 2, bytes = 3;
      return true;
    case V4L2_PIX_FMT_SBGGR14P:
    case V4L2_PIX_FMT_SGBRG14P:
    case V4L2_PIX_FMT_SGRBG14P:
    case V4L2_PIX_FMT_SRGGB14P:
    case v4l2_fourcc('Y', '1', '4', 'P'):
      pixels = 4, bytes = 7;
      return true;
    default:
      return false;
  }
}

bool is_jpeg(uint32_t pixfmt)
{
  return pixfmt == V4L2_PIX_FMT_MJPEG || pixfmt == V4L2_PIX_FMT_JPEG;
}

// Counts separate buffers, not colour planes: YUV420 has three colour planes in one buffer and
// answers 1, while YUV420M answers 3.
uint32_t memory_planes(uint32_t pixfmt)
{
  switch (pixfmt) {
    case V4L2_PIX_FMT_NV12M:
    case V4L2_PIX_FMT_NV21M:
    case V4L2_PIX_FMT_NV16M:
    case V4L2_PIX_FMT_NV61M:
      return 2;
    case V4L2_PIX_FMT_YUV420M:
    case V4L2_PIX_FMT_YVU420M:
    case V4L2_PIX_FMT_YUV422M:
    case V4L2_PIX_FMT_YVU422M:
    case V4L2_PIX_FMT_YUV444M:
    case V4L2_PIX_FMT_YVU444M:
      return 3;
    default:
      return 1;
  }
}

// Streams such as SN9C10X and JPEG have no fixed row length, and a format without an encoder is
// only filler, so a bytesperline means nothing for them.
bool has_rows(uint32_t pixfmt)
{
  return has_encoder(pixfmt) && pixfmt != V4L2_PIX_FMT_SN9C10X && !is_jpeg(pixfmt);
}

PlaneLayout plane_layout(uint32_t pixfmt, uint32_t width, uint32_t height, uint32_t bytesperline)
{
  PlaneLayout l;
  // A bytesperline that is zero or too short is raised to the shortest row that holds the pixels;
  // a longer one is kept as padding.
  const uint32_t bpl = std::max(bytesperline, natural_bytesperline(pixfmt, width));
  l.stride[0] = bpl;
  l.rows[0] = height;
  if (Planar kind = planar_kind(pixfmt); kind != Planar::none) {
    uint32_t sx = 1, sy = 1;
    subsampling(kind, sx, sy);
    // Rounded up so that an odd edge still gets a chroma sample: 5x3 in 4:2:0 has 3x2 chroma
    // samples.
    const uint32_t cw = (width + sx - 1) / sx, ch = (height + sy - 1) / sy;
    const bool semi = semi_planar(kind);
    const uint32_t sb = sample_bytes(kind);
    // The chroma rows of V4L2's single-plane layouts: interleaved pairs as
    // long as a luma row (twice as long for 4:4:4), or bytesperline divided
    // by the subsampling.
    l.count = semi ? 2 : 3;
    for (uint32_t p = 1; p < l.count; ++p) {
      // The second operand matters for odd widths. With width and bpl 5, NV12 would get 5 * 2 / 2
      // = 5 bytes but needs three pairs, so 6; YUV420 would get 5 / 2 = 2 but needs 3.
      l.stride[p] = semi ? std::max(bpl * 2 / sx, 2 * cw * sb) : std::max(bpl / sx, cw);
      l.rows[p] = ch;
    }
  }
  uint64_t at = 0;
  for (uint32_t p = 0; p < l.count; ++p) {
    // Planes follow each other without gaps. For YUV420 at 5x3 the luma takes 5 * 3 = 15 bytes and
    // each chroma plane 3 * 2 = 6, so the offsets are 0, 15 and 21 and the size is 27.
    l.offset[p] = at;
    at += uint64_t{l.stride[p]} * l.rows[p];
  }
  l.size = at;
  return l;
}

uint32_t image_size(uint32_t pixfmt, uint32_t width, uint32_t height, uint32_t bytesperline)
{
  // Without rows the caller's bytesperline is ignored and the size comes from the dimensions
  // alone.
  if (!has_rows(pixfmt)) return natural_sizeimage(pixfmt, width, height);
  return static_cast<uint32_t>(std::min<uint64_t>(plane_layout(pixfmt, width, height, bytesperline).size, UINT32_MAX));
}

}  // namespace detail

using namespace detail;

bool has_encoder(uint32_t pixfmt)
{
  // pixel_groups is asked only for its yes or no here; the two outputs are thrown away.
  uint32_t group_pixels = 0, group_bytes = 0;
  return bytes_per_pixel(pixfmt) != 0 || planar_kind(pixfmt) != Planar::none || pixfmt == V4L2_PIX_FMT_Y41P ||
         pixfmt == V4L2_PIX_FMT_SN9C10X || pixel_groups(pixfmt, group_pixels, group_bytes) ||
         (is_jpeg(pixfmt) && jpeg_encoder_built());
}

uint32_t natural_bytesperline(uint32_t pixfmt, uint32_t width)
{
  if (pixfmt == V4L2_PIX_FMT_YUYV || pixfmt == V4L2_PIX_FMT_UYVY || pixfmt == V4L2_PIX_FMT_YVYU ||
      pixfmt == V4L2_PIX_FMT_VYUY || pixfmt == V4L2_PIX_FMT_YYUV) {
    // Must come before the bytes_per_pixel test, which answers 2 for these formats: width 5 needs
    // three macropixels, 12 bytes, not 10.
    return (width + 1) / 2 * 4;  // whole macropixels
  }
  if (int bpp = bytes_per_pixel(pixfmt)) return width * static_cast<uint32_t>(bpp);
  if (pixfmt == V4L2_PIX_FMT_Y41P) return (width + 7) / 8 * 12;
  // Rounds up to whole groups: 6 pixels of a 10-bit packed format take two groups, 10 bytes.
  if (uint32_t pixels = 0, bytes = 0; pixel_groups(pixfmt, pixels, bytes)) return (width + pixels - 1) / pixels * bytes;
  if (planar_kind(pixfmt) == Planar::p010) return 2 * width;
  if (planar_kind(pixfmt) != Planar::none || pixfmt == V4L2_PIX_FMT_SN9C10X) return width;
  if (is_jpeg(pixfmt)) return 0;
  return width;  // other formats: one byte per pixel
}

uint32_t natural_sizeimage(uint32_t pixfmt, uint32_t width, uint32_t height)
{
  const uint64_t w = width, h = height;
  uint64_t size = 0;
  if (planar_kind(pixfmt) != Planar::none) {
    // A bytesperline of 0 makes plane_layout fall back to the natural row length.
    size = plane_layout(pixfmt, width, height, 0).size;
  } else if (pixfmt == V4L2_PIX_FMT_SN9C10X) {
    size = w * h + 2;  // at most 8 bits a pixel, plus the decoder's look-ahead
  } else if (is_jpeg(pixfmt)) {
    size = std::max<uint64_t>(w * h, 16384);  // room for a small frame's tables and headers
  } else {
    // Also serves formats without an encoder, at the one byte per pixel that natural_bytesperline
    // falls back to.
    size = uint64_t{natural_bytesperline(pixfmt, width)} * h;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

}  // namespace vcam
