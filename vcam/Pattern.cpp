// The test pattern and its encodings into the pixel formats on offer.
#include <algorithm>
#include <cstring>

#include "vcam/Internal.h"
#include "vcam/vcam.h"

namespace vcam {
using detail::bytes_per_pixel;
using detail::is_jpeg;
using detail::Planar;
using detail::planar_kind;
using detail::plane_layout;
using detail::subsampling;

namespace {

// Draws a moving test picture in RGB and converts it to the requested pixel format. pattern_rows
// paints colour bars, a sliding square and the frame number; Picture holds the result, whole or as
// a band of rows, and the encoders read colours from it. encode_frame builds a complete frame, or
// filler bytes where no encoder exists. cached_frame starts from the previous frame of the same
// shape and re-encodes only the areas that can differ, so its geometry must agree with
// pattern_rows. The cache passed in by the caller is the state carried between frames.
struct Rgb {
  int r, g, b;
};

// pattern_rows indexes this with x * 8 / width, which stays below 8 for x inside the row.
const Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

uint8_t Clamp8(int v)
{
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// BT.601 limited range, the usual integer approximation.
uint8_t LumaOf(const Rgb& c)
{
  // White gives (56100 + 128) >> 8 = 219, plus 16 is 235; black gives 16.
  return Clamp8(((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16);
}
uint8_t CbOf(const Rgb& c)
{
  // The weights add up to zero, so greys give exactly 128. The sum can be negative and the shift
  // then rounds down: yellow gives -28432 >> 8 = -112, hence 16, while blue gives 240.
  return Clamp8(((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128);
}
uint8_t CrOf(const Rgb& c)
{
  return Clamp8(((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128);
}
// Full-range luma for the grey formats.
uint8_t GreyOf(const Rgb& c)
{
  // The weights add up to 256, so white stays 255 and black 0.
  return Clamp8((77 * c.r + 150 * c.g + 29 * c.b + 128) >> 8);
}

// The pattern as an addressable image, whole or only the rows [y0, y1) of
// it (a band: rows outside it must not be asked for).
class Picture {
 public:
  Picture(uint32_t frame, uint32_t width, uint32_t height) : Picture(frame, width, height, 0, height) {}
  // Needs y0 < y1 <= height: the buffer is sized from y1 - y0 and holds just those rows, three
  // bytes per pixel.
  Picture(uint32_t frame, uint32_t width, uint32_t height, uint32_t y0, uint32_t y1)
      : w_(width), h_(height), y0_(y0), y1_(y1), rgb_(size_t{width} * (y1 - y0) * 3)
  {
    detail::pattern_rows(frame, width, height, y0, y1, rgb_.data());
  }
  Rgb at(uint32_t x, uint32_t y) const
  {
    // Past the right edge the last column is repeated, so encoders may ask for px + 1 or px + 7 on
    // the last group.
    x = std::min(x, w_ - 1);
    // A row outside the band reads the nearest row inside it, which may be the wrong colour, so
    // the band has to cover what an encoder will read.
    y = std::min(std::max(y, y0_), y1_ - 1);
    const uint8_t* p = &rgb_[(size_t{y - y0_} * w_ + x) * 3];
    return {p[0], p[1], p[2]};
  }
  // The mean colour of the block [x, x+bw) x [y, y+bh), clipped.
  Rgb mean(uint32_t x, uint32_t y, uint32_t bw, uint32_t bh) const
  {
    int r = 0, g = 0, b = 0, n = 0;
    // Stops at the picture's height, not at the band's end, so a band must hold whole blocks;
    // cached_frame widens its bands for this.
    for (uint32_t j = y; j < y + bh && j < h_; ++j) {
      for (uint32_t i = x; i < x + bw && i < w_; ++i) {
        Rgb c = at(i, j);
        r += c.r;
        g += c.g;
        b += c.b;
        ++n;
      }
    }
    // No pixel was inside, as for the second chroma group of Y41P when 10 pixels leave only two in
    // the last eight. The edge colour is used and a division by zero avoided.
    if (n == 0) return at(x, y);
    // Adding n / 2 rounds to nearest: the mean of 255 and 0 is (255 + 1) / 2 = 128.
    return {(r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n};
  }
  // The Bayer sample at (x, y) for a 2x2 tile order such as "BGGR".
  uint8_t bayer(uint32_t x, uint32_t y, const char* order) const
  {
    Rgb c = at(x, y);
    // The string lists the tile row by row. For "BGGR", (1, 0) picks index 1, green, and (1, 1)
    // picks index 3, red.
    switch (order[(y & 1) * 2 + (x & 1)]) {
      case 'R':
        return Clamp8(c.r);
      case 'G':
        return Clamp8(c.g);
      default:
        return Clamp8(c.b);
    }
  }
  uint32_t w_, h_;

 private:
  uint32_t y0_, y1_;
  std::vector<uint8_t> rgb_;
};

void Put16(uint8_t* p, unsigned v)
{
  p[0] = static_cast<uint8_t>(v & 0xff);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put16Be(uint8_t* p, unsigned v)
{
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v & 0xff);
}

// Grey and Bayer codes deeper than 8 bits: the tile order (nullptr for
// grey), the sample depth and how samples are stored.
enum class Packing { none, little16, big16, csi2, y10b };
struct Raw {
  const char* order;
  int bits;
  Packing packing;
};

// Covers the raw formats that have no case of their own in PutPackedRow. Any format listed as csi2
// or y10b must also be known to pixel_groups, which supplies its group size.
Raw RawOf(uint32_t pixfmt)
{
  switch (pixfmt) {
    case V4L2_PIX_FMT_Y12:
      return {nullptr, 12, Packing::little16};
    case V4L2_PIX_FMT_Y14:
      return {nullptr, 14, Packing::little16};
    case V4L2_PIX_FMT_Y16_BE:
      return {nullptr, 16, Packing::big16};
    case V4L2_PIX_FMT_Y10P:
      return {nullptr, 10, Packing::csi2};
    case v4l2_fourcc('Y', '1', '2', 'P'):
      return {nullptr, 12, Packing::csi2};
    case v4l2_fourcc('Y', '1', '4', 'P'):
      return {nullptr, 14, Packing::csi2};
    case V4L2_PIX_FMT_Y10BPACK:
      return {nullptr, 10, Packing::y10b};
    case V4L2_PIX_FMT_SGBRG10:
      return {"GBRG", 10, Packing::little16};
    case V4L2_PIX_FMT_SGRBG10:
      return {"GRBG", 10, Packing::little16};
    case V4L2_PIX_FMT_SRGGB10:
      return {"RGGB", 10, Packing::little16};
    case V4L2_PIX_FMT_SBGGR12:
      return {"BGGR", 12, Packing::little16};
    case V4L2_PIX_FMT_SGBRG12:
      return {"GBRG", 12, Packing::little16};
    case V4L2_PIX_FMT_SGRBG12:
      return {"GRBG", 12, Packing::little16};
    case V4L2_PIX_FMT_SRGGB12:
      return {"RGGB", 12, Packing::little16};
    case V4L2_PIX_FMT_SBGGR14:
      return {"BGGR", 14, Packing::little16};
    case V4L2_PIX_FMT_SGBRG14:
      return {"GBRG", 14, Packing::little16};
    case V4L2_PIX_FMT_SGRBG14:
      return {"GRBG", 14, Packing::little16};
    case V4L2_PIX_FMT_SRGGB14:
      return {"RGGB", 14, Packing::little16};
    case V4L2_PIX_FMT_SGBRG16:
      return {"GBRG", 16, Packing::little16};
    case V4L2_PIX_FMT_SGRBG16:
      return {"GRBG", 16, Packing::little16};
    case V4L2_PIX_FMT_SRGGB16:
      return {"RGGB", 16, Packing::little16};
    case V4L2_PIX_FMT_SBGGR10P:
      return {"BGGR", 10, Packing::csi2};
    case V4L2_PIX_FMT_SGBRG10P:
      return {"GBRG", 10, Packing::csi2};
    case V4L2_PIX_FMT_SGRBG10P:
      return {"GRBG", 10, Packing::csi2};
    case V4L2_PIX_FMT_SRGGB10P:
      return {"RGGB", 10, Packing::csi2};
    case V4L2_PIX_FMT_SBGGR12P:
      return {"BGGR", 12, Packing::csi2};
    case V4L2_PIX_FMT_SGBRG12P:
      return {"GBRG", 12, Packing::csi2};
    case V4L2_PIX_FMT_SGRBG12P:
      return {"GRBG", 12, Packing::csi2};
    case V4L2_PIX_FMT_SRGGB12P:
      return {"RGGB", 12, Packing::csi2};
    case V4L2_PIX_FMT_SBGGR14P:
      return {"BGGR", 14, Packing::csi2};
    case V4L2_PIX_FMT_SGBRG14P:
      return {"GBRG", 14, Packing::csi2};
    case V4L2_PIX_FMT_SGRBG14P:
      return {"GRBG", 14, Packing::csi2};
    case V4L2_PIX_FMT_SRGGB14P:
      return {"RGGB", 14, Packing::csi2};
    default:
      return {nullptr, 0, Packing::none};
  }
}

// Samples of `bits` from an 8-bit value: shifted up, the low bits copying
// the top ones (so that 255 becomes the largest value).
uint32_t Widen(uint32_t v8, int bits)
{
  // For 10 bits, 0x80 becomes 0x200 | 0x2 = 0x202 and 255 becomes 1020 | 3 = 1023. Both shifts
  // need bits to lie between 8 and 16.
  const uint32_t wide = v8 << (bits - 8);
  return wide | (v8 >> (16 - bits));
}

// RGB to HSV with the hue in units of two degrees (0..179).
void PutHsv(const Rgb& c, uint8_t* p)
{
  const int mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), d = mx - mn;
  int hue = 0;
  if (d != 0) {
    if (mx == c.r) {
      // Adding 360 before the remainder keeps the hue positive: magenta gives -60, then 300,
      // stored as 150.
      hue = (60 * (c.g - c.b) / d + 360) % 360;
    } else if (mx == c.g) {
      hue = 60 * (c.b - c.r) / d + 120;
    } else {
      hue = 60 * (c.r - c.g) / d + 240;
    }
  }
  p[0] = static_cast<uint8_t>(hue / 2);
  // Black has no saturation to compute, and the test keeps mx = 0 out of the division.
  p[1] = static_cast<uint8_t>(mx ? (d * 255 + mx / 2) / mx : 0);
  p[2] = static_cast<uint8_t>(mx);
}

// Pixels [x0, x1) of row y (x0 a multiple of 8, so that macropixels and
// Y41P groups start inside), or the whole row.
void PutPackedRow(const Picture& pic, uint32_t pixfmt, uint32_t y, uint8_t* row, uint32_t x0 = 0,
                  uint32_t x1 = UINT32_MAX)
{
  const uint32_t w = pic.w_;
  // Visits each pixel, but formats that pack several pixels together act only on the first of a
  // group and write the whole group there.
  for (uint32_t px = x0; px < w && px < x1; ++px) {
    const size_t x = px;  // byte offsets in size_t
    Rgb c = pic.at(px, y);
    switch (pixfmt) {
      case V4L2_PIX_FMT_RGB24:
        row[3 * x] = Clamp8(c.r), row[3 * x + 1] = Clamp8(c.g), row[3 * x + 2] = Clamp8(c.b);
        break;
      case V4L2_PIX_FMT_BGR24:
        row[3 * x] = Clamp8(c.b), row[3 * x + 1] = Clamp8(c.g), row[3 * x + 2] = Clamp8(c.r);
        break;
      case V4L2_PIX_FMT_RGB32:  // X R G B in memory
        row[4 * x] = 0, row[4 * x + 1] = Clamp8(c.r), row[4 * x + 2] = Clamp8(c.g), row[4 * x + 3] = Clamp8(c.b);
        break;
      case V4L2_PIX_FMT_BGR32:  // B G R X in memory
        row[4 * x] = Clamp8(c.b), row[4 * x + 1] = Clamp8(c.g), row[4 * x + 2] = Clamp8(c.r), row[4 * x + 3] = 0;
        break;
      case V4L2_PIX_FMT_RGB555:
        Put16(row + 2 * x, ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
        break;
      case V4L2_PIX_FMT_RGB565:
        // Yellow gives 0xF800 | 0x07E0 = 0xFFE0, stored as the bytes E0 FF.
        Put16(row + 2 * x, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
        break;
      case V4L2_PIX_FMT_RGB555X: {
        unsigned v = ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
        row[2 * x] = static_cast<uint8_t>(v >> 8), row[2 * x + 1] = static_cast<uint8_t>(v & 0xff);
        break;
      }
      case V4L2_PIX_FMT_RGB565X: {
        unsigned v = ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
        row[2 * x] = static_cast<uint8_t>(v >> 8), row[2 * x + 1] = static_cast<uint8_t>(v & 0xff);
        break;
      }
      case V4L2_PIX_FMT_RGB444:  // g b in byte 0, a r in byte 1
        Put16(row + 2 * x, ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
        break;
      case V4L2_PIX_FMT_RGB332:
        // Three bits of red, three of green, two of blue: the square's grey 128 gives 0x80 | 0x10
        // | 0x02 = 0x92.
        row[x] = static_cast<uint8_t>((c.r & 0xe0) | ((c.g >> 3) & 0x1c) | (c.b >> 6));
        break;
      case V4L2_PIX_FMT_GREY:
        row[x] = GreyOf(c);
        break;
      case V4L2_PIX_FMT_Y4:
        // The four bits kept stay in the high nibble: 0xC8 becomes 0xC0.
        row[x] = GreyOf(c) & 0xf0;
        break;
      case V4L2_PIX_FMT_Y10:
        // A plain shift, so white is 1020 here, while the formats that go through Widen reach
        // 1023.
        Put16(row + 2 * x, GreyOf(c) << 2);
        break;
      case V4L2_PIX_FMT_Y16:
        // Multiplying by 257 repeats the byte: 0x80 becomes 0x8080 and 255 becomes 65535.
        Put16(row + 2 * x, GreyOf(c) * 257u);
        break;
      case V4L2_PIX_FMT_SBGGR8:
        row[x] = pic.bayer(px, y, "BGGR");
        break;
      case V4L2_PIX_FMT_SGBRG8:
        row[x] = pic.bayer(px, y, "GBRG");
        break;
      case V4L2_PIX_FMT_SGRBG8:
        row[x] = pic.bayer(px, y, "GRBG");
        break;
      case V4L2_PIX_FMT_SRGGB8:
        row[x] = pic.bayer(px, y, "RGGB");
        break;
      case V4L2_PIX_FMT_SBGGR10:
        Put16(row + 2 * x, pic.bayer(px, y, "BGGR") << 2);
        break;
      case V4L2_PIX_FMT_SBGGR16:
        Put16(row + 2 * x, pic.bayer(px, y, "BGGR") * 257u);
        break;
      case V4L2_PIX_FMT_YUYV:
      case V4L2_PIX_FMT_UYVY:
      case V4L2_PIX_FMT_YVYU:
      case V4L2_PIX_FMT_VYUY: {
        if (x & 1) break;
        // The two pixels share one chroma pair, taken from their mean colour.
        Rgb m = pic.mean(px, y, 2, 1);
        uint8_t y0 = LumaOf(c), y1 = LumaOf(pic.at(px + 1, y)), u = CbOf(m), v = CrOf(m);
        uint8_t* p = row + 2 * x;
        // At an odd width the last macropixel has no second pixel, so its luma is 0 rather than a
        // copy of the edge.
        uint8_t last = px + 1 < w ? y1 : 0;
        if (pixfmt == V4L2_PIX_FMT_YUYV) p[0] = y0, p[1] = u, p[2] = last, p[3] = v;
        if (pixfmt == V4L2_PIX_FMT_YVYU) p[0] = y0, p[1] = v, p[2] = last, p[3] = u;
        if (pixfmt == V4L2_PIX_FMT_UYVY) p[0] = u, p[1] = y0, p[2] = v, p[3] = last;
        if (pixfmt == V4L2_PIX_FMT_VYUY) p[0] = v, p[1] = y0, p[2] = u, p[3] = last;
        break;
      }
      case V4L2_PIX_FMT_Y41P: {  // U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7 per 8 pixels
        if (x % 8 != 0) break;
        // Eight pixels fill 12 bytes, so the group that starts at pixel 8 begins at byte 12. Luma
        // past the right edge repeats the last column, unlike the YUYV family.
        uint8_t* p = row + x / 8 * 12;
        Rgb m0 = pic.mean(px, y, 4, 1), m4 = pic.mean(px + 4, y, 4, 1);
        uint8_t ys[8];
        for (uint32_t i = 0; i < 8; ++i) ys[i] = LumaOf(pic.at(px + i, y));
        p[0] = CbOf(m0), p[1] = ys[0], p[2] = CrOf(m0), p[3] = ys[1];
        p[4] = CbOf(m4), p[5] = ys[2], p[6] = CrOf(m4), p[7] = ys[3];
        p[8] = ys[4], p[9] = ys[5], p[10] = ys[6], p[11] = ys[7];
        break;
      }
      case V4L2_PIX_FMT_YYUV: {  // Y0 Y1 U V
        if (x & 1) break;
        Rgb m = pic.mean(px, y, 2, 1);
        uint8_t* p = row + 2 * x;
        p[0] = LumaOf(c), p[1] = px + 1 < w ? LumaOf(pic.at(px + 1, y)) : 0, p[2] = CbOf(m), p[3] = CrOf(m);
        break;
      }
      case V4L2_PIX_FMT_XRGB444:
      case V4L2_PIX_FMT_ARGB444:
        // Here the X form leaves the top nibble 0 and the A form sets it. The other 4-bit and
        // 5-bit pairs below share one value with the spare bits set.
        Put16(row + 2 * x,
              (pixfmt == V4L2_PIX_FMT_ARGB444 ? 0xF000u : 0) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
        break;
      case V4L2_PIX_FMT_RGBX444:
      case V4L2_PIX_FMT_RGBA444:
        Put16(row + 2 * x, ((c.r >> 4) << 12) | ((c.g >> 4) << 8) | ((c.b >> 4) << 4) | 0xF);
        break;
      case V4L2_PIX_FMT_XBGR444:
      case V4L2_PIX_FMT_ABGR444:
        Put16(row + 2 * x, 0xF000u | ((c.b >> 4) << 8) | ((c.g >> 4) << 4) | (c.r >> 4));
        break;
      case V4L2_PIX_FMT_BGRX444:
      case V4L2_PIX_FMT_BGRA444:
        Put16(row + 2 * x, ((c.b >> 4) << 12) | ((c.g >> 4) << 8) | ((c.r >> 4) << 4) | 0xF);
        break;
      case V4L2_PIX_FMT_XRGB555:
      case V4L2_PIX_FMT_ARGB555:
        Put16(row + 2 * x, 0x8000u | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
        break;
      case V4L2_PIX_FMT_RGBX555:
      case V4L2_PIX_FMT_RGBA555:
        Put16(row + 2 * x, ((c.r >> 3) << 11) | ((c.g >> 3) << 6) | ((c.b >> 3) << 1) | 1);
        break;
      case V4L2_PIX_FMT_XBGR555:
      case V4L2_PIX_FMT_ABGR555:
        Put16(row + 2 * x, 0x8000u | ((c.b >> 3) << 10) | ((c.g >> 3) << 5) | (c.r >> 3));
        break;
      case V4L2_PIX_FMT_BGRX555:
      case V4L2_PIX_FMT_BGRA555:
        Put16(row + 2 * x, ((c.b >> 3) << 11) | ((c.g >> 3) << 6) | ((c.r >> 3) << 1) | 1);
        break;
      case V4L2_PIX_FMT_XRGB555X:
      case V4L2_PIX_FMT_ARGB555X:
        // Same value as XRGB555, with the high byte first.
        Put16Be(row + 2 * x, 0x8000u | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
        break;
      case V4L2_PIX_FMT_BGR666: {  // bbbbbbgg ggggrrrr rrxxxxxx xxxxxxxx
        // The 18 colour bits sit at the top of a 24-bit value: full blue is 0xFC0000, so the bytes
        // are FC 00 00 00.
        const unsigned v = ((c.b >> 2) << 18) | ((c.g >> 2) << 12) | ((c.r >> 2) << 6);
        row[4 * x] = static_cast<uint8_t>(v >> 16), row[4 * x + 1] = static_cast<uint8_t>(v >> 8);
        row[4 * x + 2] = static_cast<uint8_t>(v), row[4 * x + 3] = 0;
        break;
      }
      case V4L2_PIX_FMT_XBGR32:  // B G R A
      case V4L2_PIX_FMT_ABGR32:
        row[4 * x] = Clamp8(c.b), row[4 * x + 1] = Clamp8(c.g), row[4 * x + 2] = Clamp8(c.r), row[4 * x + 3] = 255;
        break;
      case V4L2_PIX_FMT_RGBX32:  // R G B A
      case V4L2_PIX_FMT_RGBA32:
        row[4 * x] = Clamp8(c.r), row[4 * x + 1] = Clamp8(c.g), row[4 * x + 2] = Clamp8(c.b), row[4 * x + 3] = 255;
        break;
      case V4L2_PIX_FMT_XRGB32:  // A R G B
      case V4L2_PIX_FMT_ARGB32:
        row[4 * x] = 255, row[4 * x + 1] = Clamp8(c.r), row[4 * x + 2] = Clamp8(c.g), row[4 * x + 3] = Clamp8(c.b);
        break;
      case V4L2_PIX_FMT_BGRX32:  // A B G R
      case V4L2_PIX_FMT_BGRA32:
        row[4 * x] = 255, row[4 * x + 1] = Clamp8(c.b), row[4 * x + 2] = Clamp8(c.g), row[4 * x + 3] = Clamp8(c.r);
        break;
      case V4L2_PIX_FMT_HSV24:
        PutHsv(c, row + 3 * x);
        break;
      case V4L2_PIX_FMT_HSV32:
        row[4 * x] = 0;
        PutHsv(c, row + 4 * x + 1);
        break;
      case V4L2_PIX_FMT_YUV24:  // Y U V
        // Each pixel stores its own chroma in this and the following YUV formats, so no averaging
        // over neighbours is needed.
        row[3 * x] = LumaOf(c), row[3 * x + 1] = CbOf(c), row[3 * x + 2] = CrOf(c);
        break;
      case V4L2_PIX_FMT_YUV32:  // A Y U V
      case V4L2_PIX_FMT_AYUV32:
      case V4L2_PIX_FMT_XYUV32:
        row[4 * x] = 255, row[4 * x + 1] = LumaOf(c), row[4 * x + 2] = CbOf(c), row[4 * x + 3] = CrOf(c);
        break;
      case V4L2_PIX_FMT_VUYA32:  // V U Y A
      case V4L2_PIX_FMT_VUYX32:
        row[4 * x] = CrOf(c), row[4 * x + 1] = CbOf(c), row[4 * x + 2] = LumaOf(c), row[4 * x + 3] = 255;
        break;
      case V4L2_PIX_FMT_YUVA32:  // Y U V A
      case V4L2_PIX_FMT_YUVX32:
        row[4 * x] = LumaOf(c), row[4 * x + 1] = CbOf(c), row[4 * x + 2] = CrOf(c), row[4 * x + 3] = 255;
        break;
      case V4L2_PIX_FMT_YUV444:  // a Y U V, 4 bits each
        Put16(row + 2 * x, 0xF000u | ((LumaOf(c) >> 4) << 8) | ((CbOf(c) >> 4) << 4) | (CrOf(c) >> 4));
        break;
      case V4L2_PIX_FMT_YUV555:  // a Y U V, 5 bits each
        Put16(row + 2 * x, 0x8000u | ((LumaOf(c) >> 3) << 10) | ((CbOf(c) >> 3) << 5) | (CrOf(c) >> 3));
        break;
      case V4L2_PIX_FMT_YUV565:  // Y 5, U 6, V 5 bits
        Put16(row + 2 * x, ((LumaOf(c) >> 3) << 11) | ((CbOf(c) >> 2) << 5) | (CrOf(c) >> 3));
        break;
      default: {
        const Raw raw = RawOf(pixfmt);
        // A format unknown here too leaves the row as it was.
        if (raw.packing == Packing::none) break;
        auto sample8 = [&](uint32_t at) -> uint32_t {
          return raw.order ? pic.bayer(at, y, raw.order) : GreyOf(pic.at(at, y));
        };
        if (raw.packing == Packing::little16 || raw.packing == Packing::big16) {
          // Both branches give 255 the largest sample of the depth.
          const uint32_t v = raw.bits == 16 ? sample8(px) * 257u : Widen(sample8(px), raw.bits);
          if (raw.packing == Packing::little16) Put16(row + 2 * x, v);
          if (raw.packing == Packing::big16) Put16Be(row + 2 * x, v);
          break;
        }
        uint32_t per = 0, bytes = 0;
        detail::pixel_groups(pixfmt, per, bytes);
        // The first pixel of a group writes all of it; the others have nothing left to do.
        if (x % per != 0) break;
        uint32_t samples[4] = {};
        // Samples beyond the right edge are 0, so the last group is still written at full length.
        for (uint32_t k = 0; k < per; ++k) samples[k] = px + k < w ? Widen(sample8(px + k), raw.bits) : 0;
        uint8_t* g = row + x / per * bytes;
        // The low bits are ORed in below, and cached_frame writes over an older frame, so stale
        // bits would survive without this.
        std::memset(g, 0, bytes);
        if (raw.packing == Packing::y10b) {  // one bit stream, most significant bit first
          uint64_t stream = 0;
          // Four 10-bit samples make 40 bits, and the loop below takes them out from bit 39 down.
          // A first sample of 0x202 followed by zeros gives 80 80 00 00 00.
          for (uint32_t k = 0; k < 4; ++k) stream = (stream << 10) | samples[k];
          for (uint32_t b = 0; b < 5; ++b) g[b] = static_cast<uint8_t>(stream >> (32 - 8 * b));
          break;
        }
        // CSI-2: the high 8 bits of each sample, then the low bits in order.
        const int low = raw.bits - 8;
        for (uint32_t k = 0; k < per; ++k) {
          g[k] = static_cast<uint8_t>(samples[k] >> low);
          for (int b = 0; b < low; ++b) {
            // Low bits are laid end to end from bit 0 of the first byte after the high bytes. With
            // 10 bits, sample 1 holding 0x202 puts 0x80 in g[1] and its set low bit at bit 3 of
            // g[4]. With 14 bits, sample 1 starts at bit 6 and runs on into the next byte.
            const uint32_t bit = k * static_cast<uint32_t>(low) + static_cast<uint32_t>(b);
            if ((samples[k] >> b) & 1) g[per + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
          }
        }
        break;
      }
    }
  }
}

// Luma rows [y0, y1) and chroma rows [j0, j1) of a planar frame laid out
// as `layout` (within columns [x0, x1), x0 a multiple of 8).
void EncodePlanarRows(const Picture& pic, Planar kind, const detail::PlaneLayout& layout, uint8_t* out, uint32_t y0,
                      uint32_t y1, uint32_t j0, uint32_t j1, uint32_t x0 = 0, uint32_t x1 = UINT32_MAX)
{
  // Luma and chroma ranges are given separately because a chroma row covers several luma rows; the
  // caller must pass a picture that holds every row of the blocks it asks for.
  const uint32_t w = pic.w_, h = pic.h_;
  uint32_t sx = 1, sy = 1;
  subsampling(kind, sx, sy);
  const uint32_t cw = (w + sx - 1) / sx, ch = (h + sy - 1) / sy;
  x1 = std::min(x1, w);
  // P010: 16-bit samples, the 8-bit value in the high byte (low byte 0).
  const size_t sb = detail::sample_bytes(kind);
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      uint8_t* p = out + size_t{y} * layout.stride[0] + sb * x;
      if (sb == 2) p[0] = 0;
      // With two-byte samples this is the high byte, so white luma 235 is stored as 0xEB00.
      p[sb - 1] = LumaOf(pic.at(x, y));
    }
  }
  // x0 is a multiple of 8 and so divides evenly by a subsampling of 1, 2 or 4. The end rounds up:
  // 5 columns at sx = 2 need 3 chroma samples.
  const uint32_t i0 = x0 / sx, i1 = std::min(cw, (x1 + sx - 1) / sx);
  const bool semi = layout.count == 2;
  const bool v_first = kind == Planar::yvu420 || kind == Planar::yvu410 || kind == Planar::nv21 ||
                       kind == Planar::nv61 || kind == Planar::nv42 || kind == Planar::yvu422p ||
                       kind == Planar::yvu444p;
  uint8_t* first = out + layout.offset[1];
  // Interleaved chroma puts the second component one sample after the first; otherwise it has a
  // plane of its own.
  uint8_t* second = semi ? first + sb : out + layout.offset[2];
  // Swapping the two pointers is all that separates the YVU and NV21-like orders, so the loop
  // below needs no cases.
  uint8_t* u_plane = v_first ? second : first;
  uint8_t* v_plane = v_first ? first : second;
  const size_t step = semi ? 2 * sb : 1;  // interleaved pairs, or one plane each
  for (uint32_t j = j0; j < j1 && j < ch; ++j) {
    for (uint32_t i = i0; i < i1; ++i) {
      Rgb m = pic.mean(i * sx, j * sy, sx, sy);
      // One offset serves both components, because plane_layout gives both chroma planes the same
      // stride.
      const size_t at = size_t{j} * layout.stride[1] + i * step;
      if (sb == 2) u_plane[at] = v_plane[at] = 0;
      u_plane[at + sb - 1] = CbOf(m);
      v_plane[at + sb - 1] = CrOf(m);
    }
  }
}

void EncodePlanar(const Picture& pic, Planar kind, const detail::PlaneLayout& layout, uint8_t* out)
{
  uint32_t sx = 1, sy = 1;
  subsampling(kind, sx, sy);
  // Chroma rows round up as in plane_layout: 5 luma rows at sy = 2 have 3 chroma rows.
  EncodePlanarRows(pic, kind, layout, out, 0, pic.h_, 0, (pic.h_ + sy - 1) / sy);
}

// Writes a bit stream most significant bit first.
class BitWriter {
 public:
  // put(0x5, 3) on a new writer sets the top bits 101, giving 0xA0. A byte is appended only when
  // the last one is full, so codes may straddle bytes.
  void put(uint32_t bits, int len)
  {
    for (int i = len - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((bits >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  // Hands the buffer away and leaves the bit count as it is, so the writer is finished after this
  // call. The two extra bytes are the + 2 in natural_sizeimage.
  std::vector<uint8_t> take()
  {
    // The decoder looks one byte ahead of its position.
    bytes_.push_back(0);
    bytes_.push_back(0);
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
};

// The Sonix SN9C10x stream of the pattern's BGGR mosaic: every pixel is coded
// against the same prediction the decoder makes, with the code whose result
// lies closest to the wanted value (shortest code on a tie).
std::vector<uint8_t> EncodeSonix(const Picture& pic)
{
  struct Code {
    uint32_t bits;
    int len;
    int diff;
  };
  // No code is the beginning of another, and 1110 is left free for absolute values. The rows run
  // from short to long, which the tie rule below depends on.
  static const Code kDiffs[] = {{0x0, 1, 0},   {0x4, 3, 4},   {0x5, 3, -4},  {0xd, 4, 11},
                                {0xf, 4, -11}, {0x19, 5, 20}, {0x30, 6, -20}};
  const uint32_t w = pic.w_, h = pic.h_;
  // Holds what the decoder will have rebuilt, not the wanted samples. Predicting from the wanted
  // ones would let errors pile up along the row.
  std::vector<uint8_t> out(size_t{w} * h);
  BitWriter bits;
  for (uint32_t y = 0; y < h; ++y) {
    uint32_t x = 0;
    if (y < 2) {
      // The first 2x2 tile has nothing of its own colour to be predicted from, so it goes out as
      // plain 8-bit samples.
      for (; x < 2 && x < w; ++x) {
        uint8_t raw = pic.bayer(x, y, "BGGR");
        bits.put(raw, 8);
        out[size_t{y} * w + x] = raw;
      }
    }
    for (; x < w; ++x) {
      const size_t i = size_t{y} * w + x;
      int predict;
      if (x < 2) {
        // Neighbours are two away because the mosaic repeats every two pixels. Only rows from 2 on
        // get here with x < 2, so the index stays inside the buffer.
        predict = out[i - size_t{2} * w];
      } else if (y < 2) {
        predict = out[i - 2];
      } else {
        predict = (out[i - 2] + out[i - size_t{2} * w]) / 2;
      }
      const int want = pic.bayer(x, y, "BGGR");
      int best_value = std::clamp(predict, 0, 255);
      Code best = kDiffs[0];
      for (const Code& c : kDiffs) {
        int v = std::clamp(predict + c.diff, 0, 255);
        // The strict comparison keeps the earlier, shorter code on a tie.
        if (std::abs(v - want) < std::abs(best_value - want)) best_value = v, best = c;
      }
      // Absolute values are multiples of 16, rounded to nearest but no higher than 240: 128 stays
      // 128, and 255 becomes 240.
      const int abs_value = std::min(want + 8, 255) / 16 * 16;
      if (std::abs(abs_value - want) < std::abs(best_value - want)) {
        // Going from a rebuilt 0 to a wanted 255, the best difference reaches 20 and the absolute
        // code 240, so 0xEF is sent. The next sample predicted from 240 gets 255 through the +20
        // code, clamped.
        bits.put(0xe0 | static_cast<uint32_t>(abs_value / 16), 8);
        best_value = abs_value;
      } else {
        bits.put(best.bits, best.len);
      }
      out[i] = static_cast<uint8_t>(best_value);
    }
  }
  return bits.take();
}

}  // namespace

namespace detail {

void pattern_rows(uint32_t frame, uint32_t width, uint32_t height, uint32_t y0, uint32_t y1, uint8_t* rgb)
{
  // rgb points at row y0, not at row 0 of the picture, hence the y - y0 in the offsets below.
  y1 = std::min(y1, height);
  if (width == 0 || y0 >= y1) return;
  // Bars: the first row of the band, then copies of it.
  for (uint32_t x = 0; x < width; ++x) {
    // At width 640 a bar is 80 pixels wide. Below 8 pixels some bars are skipped: width 5 shows
    // bars 0, 1, 3, 4 and 6.
    const Rgb& c = kBars[uint64_t{x} * 8 / width];
    uint8_t* p = rgb + size_t{x} * 3;
    p[0] = static_cast<uint8_t>(c.r), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.b);
  }
  const size_t row_bytes = size_t{width} * 3;
  for (uint32_t y = y0 + 1; y < y1; ++y) std::memcpy(rgb + size_t{y - y0} * row_bytes, rgb, row_bytes);
  // The moving square.
  const uint32_t sx = static_cast<uint32_t>(uint64_t{frame} * 4 % width);
  // The square is 16 rows high around the middle: height 480 puts it at rows 232 to 247. It is cut
  // off at the right edge rather than wrapped around.
  const uint32_t sy = height / 2 >= 8 ? height / 2 - 8 : 0;
  for (uint32_t y = std::max(sy, y0); y < sy + 16 && y < y1; ++y) {
    for (uint32_t x = sx; x < sx + 16 && x < width; ++x) {
      uint8_t* p = rgb + (size_t{y - y0} * width + x) * 3;
      p[0] = p[1] = p[2] = 128;
    }
  }
  // The frame number, 16 bits, most significant first, in cells narrow
  // enough for all 16 to show on small frames.
  const uint32_t cell_w = std::max<uint32_t>(1, std::min<uint32_t>(8, width / 16));
  // Drawn after the square, so that the number stays readable on low frames where the two overlap.
  for (uint32_t cell = 0; cell < 16; ++cell) {
    // Frame 5 lights cells 13 and 15. Only the low 16 bits show, so frames 65536 apart carry the
    // same number.
    const uint8_t level = ((frame >> (15 - cell)) & 1) ? 255 : 0;
    for (uint32_t y = y0; y < 8 && y < y1; ++y) {
      for (uint32_t x = cell * cell_w; x < (cell + 1) * cell_w && x < width; ++x) {
        uint8_t* p = rgb + (size_t{y - y0} * width + x) * 3;
        p[0] = p[1] = p[2] = level;
      }
    }
  }
}

// Must be kept in step with pattern_rows: a row drawn differently from frame to frame but not
// listed here would go stale in the cache. Height 480 gives 0..8 and 232..248; height 32 gives the
// single range 0..24. The unused second range is left empty for the caller to skip.
static void changing_rows(uint32_t height, uint32_t ranges[2][2])
{
  // The frame number's cells (rows 0..7) and the square's rows: the only
  // rows in which two frames of one size differ.
  const uint32_t sy = height / 2 >= 8 ? height / 2 - 8 : 0;
  ranges[0][0] = 0, ranges[0][1] = std::min<uint32_t>(8, height);
  ranges[1][0] = sy, ranges[1][1] = std::min<uint32_t>(sy + 16, height);
  if (ranges[1][0] <= ranges[0][1]) {  // overlapping or touching: one range
    ranges[0][1] = std::max(ranges[0][1], ranges[1][1]);
    ranges[1][0] = ranges[1][1] = 0;
  }
}

// The returned reference is to the cache's own bytes, so it shows the new frame once the same
// cache is used again.
const std::vector<uint8_t>& cached_frame(FrameCache& cache, uint32_t pixfmt, uint32_t frame, uint32_t width,
                                         uint32_t height, uint32_t bytesperline)
{
  const bool same = cache.valid && cache.pixfmt == pixfmt && cache.width == width && cache.height == height &&
                    cache.bytesperline == bytesperline;
  if (same && cache.frame == frame) return cache.bytes;
  const Planar kind = planar_kind(pixfmt);
  uint32_t group_pixels = 0, group_bytes = 0;
  // Only formats whose bytes depend on nearby pixels alone can be patched. In SN9C10X each sample
  // leans on earlier ones, and JPEG and filler are not made of rows, so those are encoded anew.
  const bool row_local = bytes_per_pixel(pixfmt) != 0 || pixfmt == V4L2_PIX_FMT_Y41P ||
                         detail::pixel_groups(pixfmt, group_pixels, group_bytes);
  if (!same || width == 0 || height == 0 || (!row_local && kind == Planar::none)) {
    cache.bytes = encode_frame(pixfmt, frame, width, height, bytesperline, 0);
  } else {
    uint32_t ranges[2][2];
    changing_rows(height, ranges);
    uint32_t sx = 1, sy = 1;
    if (kind != Planar::none) subsampling(kind, sx, sy);
    const uint32_t bpl = std::max(bytesperline, natural_bytesperline(pixfmt, width));
    // Columns that change: the number's cells, and the square where it was
    // and where it is now (rounded out to groups of 8 pixels).
    const uint32_t cell_w = std::max<uint32_t>(1, std::min<uint32_t>(8, width / 16));
    const uint32_t square_top = height / 2 >= 8 ? height / 2 - 8 : 0;
    // Read from the cached frame number, so this has to happen before the cache is updated at the
    // end.
    const uint32_t old_x = static_cast<uint32_t>(uint64_t{cache.frame} * 4 % width);
    const uint32_t new_x = static_cast<uint32_t>(uint64_t{frame} * 4 % width);
    for (auto& range : ranges) {
      if (range[0] >= range[1]) continue;
      uint32_t columns[3][2];
      int n = 0;
      // Where the two row ranges were merged, these columns are redone over the whole range; the
      // extra pixels come out unchanged.
      if (range[0] < 8) columns[n][0] = 0, columns[n][1] = 16 * cell_w, ++n;
      if (range[0] < square_top + 16 && square_top < range[1]) {
        columns[n][0] = old_x, columns[n][1] = old_x + 16, ++n;
        columns[n][0] = new_x, columns[n][1] = new_x + 16, ++n;
      }
      // Chroma blocks touching the range need their whole rows of pixels.
      const uint32_t j0 = range[0] / sy, j1 = (range[1] + sy - 1) / sy;
      // With 4x4 chroma blocks and height 476, rows 230..246 widen to the band 228..248, so that
      // mean sees whole blocks.
      const uint32_t band0 = j0 * sy, band1 = std::min(height, j1 * sy);
      const Picture band(frame, width, height, band0, band1);
      for (int c = 0; c < n; ++c) {
        // Rounding to 8 satisfies both row encoders, as it covers whole macropixels, packed groups
        // and chroma blocks. A square at columns 20..36 becomes 16..40.
        const uint32_t x0 = columns[c][0] / 8 * 8;
        const uint32_t x1 = std::min(width, (columns[c][1] + 7) / 8 * 8);
        if (x0 >= x1) continue;
        if (kind != Planar::none) {
          EncodePlanarRows(band, kind, plane_layout(pixfmt, width, height, bytesperline), cache.bytes.data(), range[0],
                           range[1], j0, j1, x0, x1);
        } else {
          for (uint32_t y = range[0]; y < range[1]; ++y)
            PutPackedRow(band, pixfmt, y, cache.bytes.data() + size_t{y} * bpl, x0, x1);
        }
      }
    }
  }
  // Records the new frame as the base for the next call; the buffer is moved through, as its
  // contents are still wanted.
  cache = {pixfmt, width, height, bytesperline, frame, true, std::move(cache.bytes)};
  return cache.bytes;
}

}  // namespace detail

// The caller's buffer must hold width * height * 3 bytes.
void pattern_rgb(uint32_t frame, uint32_t width, uint32_t height, uint8_t* rgb)
{
  detail::pattern_rows(frame, width, height, 0, height, rgb);
}

std::vector<uint8_t> pattern_rgb(uint32_t frame, uint32_t width, uint32_t height)
{
  std::vector<uint8_t> rgb(size_t{width} * height * 3);
  pattern_rgb(frame, width, height, rgb.data());
  return rgb;
}

// A sizeimage of 0 asks for the format's own length. Otherwise the result is cut or filled with
// zeros to that size, except for real JPEG data, which is cut but not filled.
std::vector<uint8_t> encode_frame(uint32_t pixfmt, uint32_t frame, uint32_t width, uint32_t height,
                                  uint32_t bytesperline, uint32_t sizeimage)
{
  const uint32_t natural_bpl = natural_bytesperline(pixfmt, width);
  const uint32_t natural_size = natural_sizeimage(pixfmt, width, height);
  std::vector<uint8_t> out;
  if (width == 0 || height == 0) {
    // Returns before any Picture is made, since its edge clamping needs at least one column and
    // one row.
    out.resize(sizeimage);
    return out;
  }
  if (is_jpeg(pixfmt) && jpeg_encoder_built()) {
    out = encode_jpeg(frame, width, height);
    if (sizeimage && out.size() > sizeimage) out.resize(sizeimage);
    return out;
  }
  if (!has_encoder(pixfmt)) {
    // Documented filler: fourcc, frame number, then a known sequence.
    size_t length = sizeimage ? sizeimage : natural_size;
    // Without a given size, JPEG filler takes half the maximum: 640x480 gives 307200 / 2 = 153600
    // bytes.
    if (is_jpeg(pixfmt) && !sizeimage) length /= 2;
    out.resize(length);
    for (size_t i = 0; i < length; ++i) {
      if (i < 4) {
        // Low byte first, so the fourcc's letters appear in reading order.
        out[i] = static_cast<uint8_t>(pixfmt >> (8 * i));
      } else if (i < 8) {
        out[i] = static_cast<uint8_t>(frame >> (8 * (i - 4)));
      } else {
        // Depends on position and frame alone, so a reader can check each byte: position 8 of
        // frame 1 is 57.
        out[i] = static_cast<uint8_t>((i * 7 + frame) & 0xff);
      }
    }
    return out;
  }
  Picture pic(frame, width, height);
  if (pixfmt == V4L2_PIX_FMT_SN9C10X) {
    out = EncodeSonix(pic);
    if (sizeimage) out.resize(sizeimage);
    return out;
  }
  if (Planar kind = planar_kind(pixfmt); kind != Planar::none) {
    const detail::PlaneLayout layout = plane_layout(pixfmt, width, height, bytesperline);
    // resize zeroes the bytes, so padding at the row ends that no encoder writes reads as 0.
    out.resize(layout.size);
    EncodePlanar(pic, kind, layout, out.data());
  } else {
    const uint32_t bpl = std::max(bytesperline, natural_bpl);
    // Uses the same row length as cached_frame, which later patches these rows in place.
    out.resize(size_t{bpl} * height);
    for (uint32_t y = 0; y < height; ++y) PutPackedRow(pic, pixfmt, y, out.data() + size_t{y} * bpl);
  }
  if (sizeimage) out.resize(sizeimage);
  return out;
}

}  // namespace vcam
