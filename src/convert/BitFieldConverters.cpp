// RGB codes of bit fields and the HSV codes: each pixel's R, G, B written
// straight from the frame's rows.
#include "convert/FrameRowsAccess.h"

namespace {

// Pixels of `bpp` bytes read as one word (little- or big-endian); R, G and B
// each a bit field widened to 8 bits by shifting it to the top, as the 5- and
// 6-bit fields of RGB555 and RGB565 are widened.
struct RgbFields {
  uint8_t bpp;
  bool bigEndian;
  uint8_t shift[3];
  uint8_t width[3];
};

template <const RgbFields& kF>
void FieldsToRgb(const FrameRows& f, size_t w, size_t h, uint8_t* out)
{
  const PlaneRows& p = f.planes[0];
  for (size_t r = 0; r < h; ++r) {
    for (size_t x = 0; x < w; ++x, out += 3) {
      uint32_t word = 0;
      for (size_t b = 0; b < kF.bpp; ++b) {
        const uint32_t byte = ByteAt(p, r, x * kF.bpp + b);
        word |= kF.bigEndian ? byte << (8 * (kF.bpp - 1 - b)) : byte << (8 * b);
      }
      for (int c = 0; c < 3; ++c) {
        const uint32_t field = (word >> kF.shift[c]) & ((1u << kF.width[c]) - 1);
        out[c] = static_cast<uint8_t>(field << (8 - kF.width[c]));
      }
    }
  }
}

// The words as the kernel documents them, most significant bit first.
constexpr RgbFields kRgb332{1, false, {5, 2, 0}, {3, 3, 2}};    // rrrgggbb
constexpr RgbFields kXrgb444{2, false, {8, 4, 0}, {4, 4, 4}};   // xxxxrrrr ggggbbbb
constexpr RgbFields kRgbx444{2, false, {12, 8, 4}, {4, 4, 4}};  // rrrrgggg bbbbxxxx
constexpr RgbFields kXbgr444{2, false, {0, 4, 8}, {4, 4, 4}};   // xxxxbbbb ggggrrrr
constexpr RgbFields kBgrx444{2, false, {4, 8, 12}, {4, 4, 4}};  // bbbbgggg rrrrxxxx
constexpr RgbFields kRgbx555{2, false, {11, 6, 1}, {5, 5, 5}};  // rrrrrggg ggbbbbbx
constexpr RgbFields kXbgr555{2, false, {0, 5, 10}, {5, 5, 5}};  // xbbbbbgg gggrrrrr
constexpr RgbFields kBgrx555{2, false, {1, 6, 11}, {5, 5, 5}};  // bbbbbggg ggrrrrrx
constexpr RgbFields kBgr666{4, true, {14, 20, 26}, {6, 6, 6}};  // bbbbbbgg ggggrrrr rrxxxxxx xxxxxxxx

// HSV bytes (hue in units of two degrees, 0..179; larger values wrap) to
// R, G, B: the hexcone sector of the hue, its value the largest channel and
// value x (255 - saturation) / 255 the smallest, rounded to nearest.
void HsvPixel(uint32_t hue, uint32_t s, uint32_t v, uint8_t* rgb)
{
  const uint32_t degrees = (2 * hue) % 360;
  const uint32_t sector = degrees / 60;
  const uint32_t rest = degrees % 60;
  const uint32_t p = (v * (255 - s) + 127) / 255;
  const uint32_t q = (v * (255 * 60 - s * rest) + 255 * 30) / (255 * 60);
  const uint32_t t = (v * (255 * 60 - s * (60 - rest)) + 255 * 30) / (255 * 60);
  const uint32_t table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(table[sector][c]);
}

// HSV24: bytes H, S, V; HSV32: a padding byte, then H, S, V.
template <size_t kBpp>
void HsvToRgb(const FrameRows& f, size_t w, size_t h, uint8_t* out)
{
  const PlaneRows& p = f.planes[0];
  constexpr size_t kFirst = kBpp - 3;
  for (size_t r = 0; r < h; ++r) {
    for (size_t x = 0; x < w; ++x, out += 3) {
      const size_t at = x * kBpp + kFirst;
      HsvPixel(ByteAt(p, r, at), ByteAt(p, r, at + 1), ByteAt(p, r, at + 2), out);
    }
  }
}

}  // namespace

VIDPROBE_DEFINE_ROWS_CONVERTER(rgb332_2_rgb24, kBits8, FieldsToRgb<kRgb332>)
VIDPROBE_DEFINE_ROWS_CONVERTER(xrgb444_2_rgb24, kBits16, FieldsToRgb<kXrgb444>)
VIDPROBE_DEFINE_ROWS_CONVERTER(rgbx444_2_rgb24, kBits16, FieldsToRgb<kRgbx444>)
VIDPROBE_DEFINE_ROWS_CONVERTER(xbgr444_2_rgb24, kBits16, FieldsToRgb<kXbgr444>)
VIDPROBE_DEFINE_ROWS_CONVERTER(bgrx444_2_rgb24, kBits16, FieldsToRgb<kBgrx444>)
VIDPROBE_DEFINE_ROWS_CONVERTER(rgbx555_2_rgb24, kBits16, FieldsToRgb<kRgbx555>)
VIDPROBE_DEFINE_ROWS_CONVERTER(xbgr555_2_rgb24, kBits16, FieldsToRgb<kXbgr555>)
VIDPROBE_DEFINE_ROWS_CONVERTER(bgrx555_2_rgb24, kBits16, FieldsToRgb<kBgrx555>)
VIDPROBE_DEFINE_ROWS_CONVERTER(bgr666_2_rgb24, kBits32, FieldsToRgb<kBgr666>)
VIDPROBE_DEFINE_ROWS_CONVERTER(hsv24_2_rgb24, kBits24, HsvToRgb<3>)
VIDPROBE_DEFINE_ROWS_CONVERTER(hsv32_2_rgb24, kBits32, HsvToRgb<4>)
