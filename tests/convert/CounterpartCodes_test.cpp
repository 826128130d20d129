// Every code converted through a counterpart, against that counterpart: the
// image of a frame equals the image the counterpart code gives for the same
// samples (red and blue exchanged where the relation says so), at even and
// odd sizes, with padded rows, with frames cut short (as if zero-padded) and
// at every vector level. The counterparts' frames are built here from the
// formats' descriptions, not by the program's own rewriting.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConvertTestSupport.h"
#include "convert/Conversions.h"
#include "convert/PackedSamples.h"

using namespace converttest;

namespace {

using Bytes = std::vector<uint8_t>;

size_t Up(size_t a, size_t b)
{
  return (a + b - 1) / b;
}

// How the code's packed frame lies: planes one after the other, each of
// `rows` rows of `rowBytes`; a padded frame puts plane k's rows
// stride x strideTimes[k] apart, stride being the padded luma row.
struct Plane {
  size_t rowBytes, rows, strideTimes;
};
using Layout = std::function<std::vector<Plane>(size_t w, size_t h)>;

Layout PackedBytes(size_t bpp)
{
  return [bpp](size_t w, size_t h) { return std::vector<Plane>{{bpp * w, h, 1}}; };
}
Layout Groups(size_t pixels, size_t bytes)
{
  return [=](size_t w, size_t h) { return std::vector<Plane>{{bytes * Up(w, pixels), h, 1}}; };
}
// Luma, then chroma pairs for every `across` pixels, a chroma row for every
// `down` rows, `sb` bytes a sample.
Layout SemiPlanar(size_t across, size_t down, size_t sb)
{
  return [=](size_t w, size_t h) {
    return std::vector<Plane>{{sb * w, h, 1}, {2 * sb * Up(w, across), Up(h, down), 2 / across}};
  };
}

size_t Size(const std::vector<Plane>& planes)
{
  size_t n = 0;
  for (const Plane& p : planes) n += p.rowBytes * p.rows;
  return n;
}

// The packed frame laid out with luma rows `stride` bytes apart.
Bytes Padded(const Bytes& packed, const std::vector<Plane>& planes, size_t stride)
{
  Bytes out;
  size_t from = 0;
  for (const Plane& p : planes) {
    const size_t s = stride * p.strideTimes;
    for (size_t r = 0; r < p.rows; ++r) {
      const size_t at = out.size();
      out.resize(at + s, 0xEE);
      std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(from), p.rowBytes, out.begin() + static_cast<long>(at));
      from += p.rowBytes;
    }
  }
  return out;
}

Bytes Convert(uint32_t code, const Bytes& frame, size_t w, size_t h, uint32_t bytesperline = 0)
{
  GuardedBuffer src(frame.size());
  src.Fill(frame);
  Bytes image(3 * w * h, 0);
  const FramePlane plane{src.data(), frame.size(), bytesperline};
  ConvertV4L2FramePlanesToRGB24(&plane, 1, image.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), code, 0);
  return image;
}

void SwapRedBlue(Bytes& image)
{
  for (size_t i = 0; i + 2 < image.size(); i += 3) std::swap(image[i], image[i + 2]);
}

// ---- The counterparts' frames, from the code's packed frame.
using ToCounterpart = std::function<Bytes(const Bytes& f, size_t w, size_t h)>;

// Each `unit` bytes rearranged: byte to[i] of the result is byte i.
ToCounterpart Moved(size_t unit, std::vector<size_t> to)
{
  return [unit, to](const Bytes& f, size_t, size_t) {
    Bytes out(f.size(), 0);
    for (size_t i = 0; i < f.size(); ++i) {
      const size_t at = i - i % unit + to[i % unit];
      if (at < out.size()) out[at] = f[i];
    }
    return out;
  };
}

// Pixels of `bpp` bytes in, `outBpp` bytes out, by `fn`.
ToCounterpart PerPixel(size_t bpp, size_t outBpp, std::function<void(const uint8_t*, uint8_t*)> fn)
{
  return [=](const Bytes& f, size_t w, size_t h) {
    Bytes out(outBpp * w * h);
    for (size_t i = 0; i < w * h; ++i) fn(&f[bpp * i], &out[outBpp * i]);
    return out;
  };
}

uint32_t Le16(const uint8_t* b)
{
  return b[0] | (uint32_t{b[1]} << 8);
}
void PutLe16(uint32_t v, uint8_t* b)
{
  b[0] = static_cast<uint8_t>(v), b[1] = static_cast<uint8_t>(v >> 8);
}

// A 16-bit word's three fields (shift, width each) as an RGB555 word with
// each field scaled to 5 bits (4-bit fields x 2, 3-bit x 4, 2-bit x 8): the
// image is the same when every field is widened by shifting it to the top.
ToCounterpart AsRgb555(size_t bpp, bool bigEndian, std::array<int, 3> shift, std::array<int, 3> width)
{
  return PerPixel(bpp, 2, [=](const uint8_t* in, uint8_t* out) {
    const uint32_t word = bpp == 1 ? in[0] : bigEndian ? (uint32_t{in[0]} << 8) | in[1] : Le16(in);
    uint32_t v = 0;
    for (int c = 0; c < 3; ++c) {
      const uint32_t field = (word >> shift[c]) & ((1u << width[c]) - 1);
      v |= (field << (5 - width[c])) << (10 - 5 * c);
    }
    PutLe16(v, out);
  });
}

// Bytes picked into a three-byte pixel.
ToCounterpart Pick(size_t bpp, size_t a, size_t b, size_t c)
{
  return PerPixel(bpp, 3, [=](const uint8_t* in, uint8_t* out) { out[0] = in[a], out[1] = in[b], out[2] = in[c]; });
}

// Samples of a deeper grey or Bayer frame to 8 bits: `sample(f, w, r, x)`.
using Sample = std::function<uint32_t(const Bytes& f, size_t w, size_t r, size_t x)>;
ToCounterpart To8(Sample sample, int bits)
{
  return [=](const Bytes& f, size_t w, size_t h) {
    Bytes out(w * h);
    for (size_t r = 0; r < h; ++r)
      for (size_t x = 0; x < w; ++x) out[r * w + x] = static_cast<uint8_t>(sample(f, w, r, x) >> (bits - 8));
    return out;
  };
}
// The same samples as 16-bit little-endian words (the unpacked counterpart).
ToCounterpart To16(Sample sample)
{
  return [=](const Bytes& f, size_t w, size_t h) {
    Bytes out(2 * w * h);
    for (size_t r = 0; r < h; ++r)
      for (size_t x = 0; x < w; ++x) PutLe16(sample(f, w, r, x), &out[2 * (r * w + x)]);
    return out;
  };
}
Sample Words(int bits)
{
  return
      [bits](const Bytes& f, size_t w, size_t r, size_t x) { return Le16(&f[2 * (r * w + x)]) & ((1u << bits) - 1); };
}
Sample BigWords()
{
  return [](const Bytes& f, size_t w, size_t r, size_t x) {
    return (uint32_t{f[2 * (r * w + x)]} << 8) | f[2 * (r * w + x) + 1];
  };
}
// CSI-2 groups, unpacked bit by bit from the description: the first bytes
// are the samples' high bits, then the low bits, first sample lowest.
Sample Csi2(int bits)
{
  return [bits](const Bytes& f, size_t w, size_t r, size_t x) {
    const size_t per = bits == 12 ? 2 : 4, bytes = bits == 10 ? 5 : bits == 12 ? 3 : 7;
    const uint8_t* g = &f[r * bytes * Up(w, per) + x / per * bytes];
    const int lowBits = bits - 8;
    uint32_t low = 0;
    for (int b = 0; b < lowBits; ++b) {
      const int bit = static_cast<int>(x % per) * lowBits + b;
      low |= ((g[per + bit / 8] >> (bit % 8)) & 1u) << b;
    }
    return (uint32_t{g[x % per]} << lowBits) | low;
  };
}
// Y10B: the row's bit stream, most significant bit first.
Sample Y10b()
{
  return [](const Bytes& f, size_t w, size_t r, size_t x) {
    const uint8_t* row = &f[r * 5 * Up(w, 4)];
    uint32_t v = 0;
    for (size_t b = 0; b < 10; ++b) {
      const size_t bit = (x / 4) * 40 + (x % 4) * 10 + b;
      v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return v;
  };
}

// Semi-planar to the planar layout: luma, then the chroma planes (first of
// each pair first unless `exchange`); planar sample k is pair k % (w / 2) of
// chroma row k / (w / 2). 4:4:4 goes to Y, U, V triplets instead.
ToCounterpart SemiToPlanar(size_t across, size_t down, size_t sb, bool exchange)
{
  return [=](const Bytes& f, size_t w, size_t h) {
    const size_t n = w * h, chromaRow = 2 * sb * Up(w, across);
    auto chroma = [&](size_t row, size_t sample) { return f[sb * n + row * chromaRow + sb * sample + sb - 1]; };
    if (across == 1) {
      Bytes out(3 * n);
      for (size_t i = 0; i < n; ++i) {
        out[3 * i] = f[i];
        out[3 * i + (exchange ? 2 : 1)] = chroma(i / w, 2 * (i % w));
        out[3 * i + (exchange ? 1 : 2)] = chroma(i / w, 2 * (i % w) + 1);
      }
      return out;
    }
    const size_t plane = down == 2 ? n / 4 : n / 2, per = w / 2;
    Bytes out(n + 2 * plane, 0);
    for (size_t i = 0; i < n; ++i) out[i] = f[sb * i + sb - 1];
    for (size_t k = 0; per && k < plane && k / per < Up(h, down); ++k) {
      out[n + (exchange ? plane : 0) + k] = chroma(k / per, 2 * (k % per));
      out[n + (exchange ? 0 : plane) + k] = chroma(k / per, 2 * (k % per) + 1);
    }
    return out;
  };
}

struct Pin {
  const char* name;
  uint32_t code;
  Layout layout;
  uint32_t counterpart;
  ToCounterpart toCounterpart;
  bool swapRedBlue = false;
  bool wholePairs = false;  // even sizes and whole frames only
  // Makes a random frame one the relation holds for (default: any frame).
  std::function<void(Bytes& f, size_t w, size_t h)> prepare = nullptr;
};

std::vector<Pin> Pins()
{
  std::vector<Pin> pins = {
      {"RGBQ", V4L2_PIX_FMT_RGB555X, PackedBytes(2), V4L2_PIX_FMT_RGB555, Moved(2, {1, 0})},
      {"XR15 (big-endian)", V4L2_PIX_FMT_XRGB555X, PackedBytes(2), V4L2_PIX_FMT_RGB555, Moved(2, {1, 0})},
      {"AR15 (big-endian)", V4L2_PIX_FMT_ARGB555X, PackedBytes(2), V4L2_PIX_FMT_RGB555, Moved(2, {1, 0})},
      {"RGBR", V4L2_PIX_FMT_RGB565X, PackedBytes(2), V4L2_PIX_FMT_RGB565, Moved(2, {1, 0})},
      {"XR15", V4L2_PIX_FMT_XRGB555, PackedBytes(2), V4L2_PIX_FMT_RGB555, Moved(2, {0, 1})},
      {"AR15", V4L2_PIX_FMT_ARGB555, PackedBytes(2), V4L2_PIX_FMT_RGB555, Moved(2, {0, 1})},
      {"RX15", V4L2_PIX_FMT_RGBX555, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {11, 6, 1}, {5, 5, 5})},
      {"RA15", V4L2_PIX_FMT_RGBA555, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {11, 6, 1}, {5, 5, 5})},
      {"XB15", V4L2_PIX_FMT_XBGR555, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {0, 5, 10}, {5, 5, 5})},
      {"AB15", V4L2_PIX_FMT_ABGR555, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {0, 5, 10}, {5, 5, 5})},
      {"BX15", V4L2_PIX_FMT_BGRX555, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {1, 6, 11}, {5, 5, 5})},
      {"BA15", V4L2_PIX_FMT_BGRA555, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {1, 6, 11}, {5, 5, 5})},
      {"R444", V4L2_PIX_FMT_RGB444, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {8, 4, 0}, {4, 4, 4})},
      {"XR12", V4L2_PIX_FMT_XRGB444, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {8, 4, 0}, {4, 4, 4})},
      {"AR12", V4L2_PIX_FMT_ARGB444, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {8, 4, 0}, {4, 4, 4})},
      {"RX12", V4L2_PIX_FMT_RGBX444, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {12, 8, 4}, {4, 4, 4})},
      {"RA12", V4L2_PIX_FMT_RGBA444, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {12, 8, 4}, {4, 4, 4})},
      {"XB12", V4L2_PIX_FMT_XBGR444, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {0, 4, 8}, {4, 4, 4})},
      {"AB12", V4L2_PIX_FMT_ABGR444, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {0, 4, 8}, {4, 4, 4})},
      {"BX12", V4L2_PIX_FMT_BGRX444, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {4, 8, 12}, {4, 4, 4})},
      {"GA12", V4L2_PIX_FMT_BGRA444, PackedBytes(2), V4L2_PIX_FMT_RGB555, AsRgb555(2, false, {4, 8, 12}, {4, 4, 4})},
      {"RGB1", V4L2_PIX_FMT_RGB332, PackedBytes(1), V4L2_PIX_FMT_RGB555, AsRgb555(1, false, {5, 2, 0}, {3, 3, 2})},
      {"BGRH", V4L2_PIX_FMT_BGR666, PackedBytes(4), V4L2_PIX_FMT_RGB24,
       PerPixel(4, 3,
                [](const uint8_t* in, uint8_t* out) {
                  out[2] = in[0] & 0xFC;                                                      // b5..b0
                  out[1] = static_cast<uint8_t>(((in[0] & 3) << 6) | ((in[1] >> 4) << 2));    // g5..g0
                  out[0] = static_cast<uint8_t>(((in[1] & 0xF) << 4) | ((in[2] >> 6) << 2));  // r5..r0
                })},
      {"XR24", V4L2_PIX_FMT_XBGR32, PackedBytes(4), V4L2_PIX_FMT_BGR24, Pick(4, 0, 1, 2)},
      {"AR24", V4L2_PIX_FMT_ABGR32, PackedBytes(4), V4L2_PIX_FMT_BGR24, Pick(4, 0, 1, 2)},
      {"XB24", V4L2_PIX_FMT_RGBX32, PackedBytes(4), V4L2_PIX_FMT_RGB24, Pick(4, 0, 1, 2)},
      {"AB24", V4L2_PIX_FMT_RGBA32, PackedBytes(4), V4L2_PIX_FMT_RGB24, Pick(4, 0, 1, 2)},
      {"BX24", V4L2_PIX_FMT_XRGB32, PackedBytes(4), V4L2_PIX_FMT_RGB24, Pick(4, 1, 2, 3)},
      {"BA24", V4L2_PIX_FMT_ARGB32, PackedBytes(4), V4L2_PIX_FMT_RGB24, Pick(4, 1, 2, 3)},
      {"RX24", V4L2_PIX_FMT_BGRX32, PackedBytes(4), V4L2_PIX_FMT_BGR24, Pick(4, 1, 2, 3)},
      {"RA24", V4L2_PIX_FMT_BGRA32, PackedBytes(4), V4L2_PIX_FMT_BGR24, Pick(4, 1, 2, 3)},
      // Grey.
      {"Y10", V4L2_PIX_FMT_Y10, PackedBytes(2), V4L2_PIX_FMT_GREY, To8(Words(10), 10)},
      {"Y12", V4L2_PIX_FMT_Y12, PackedBytes(2), V4L2_PIX_FMT_GREY, To8(Words(12), 12)},
      {"Y14", V4L2_PIX_FMT_Y14, PackedBytes(2), V4L2_PIX_FMT_GREY, To8(Words(14), 14)},
      {"Y16", V4L2_PIX_FMT_Y16, PackedBytes(2), V4L2_PIX_FMT_GREY, To8(Words(16), 16)},
      {"Y16 (big-endian)", V4L2_PIX_FMT_Y16_BE, PackedBytes(2), V4L2_PIX_FMT_GREY, To8(BigWords(), 16)},
      {"Y10P", V4L2_PIX_FMT_Y10P, Groups(4, 5), V4L2_PIX_FMT_Y10, To16(Csi2(10))},
      {"Y12P", v4l2_fourcc('Y', '1', '2', 'P'), Groups(2, 3), V4L2_PIX_FMT_Y12, To16(Csi2(12))},
      {"Y14P", v4l2_fourcc('Y', '1', '4', 'P'), Groups(4, 7), V4L2_PIX_FMT_Y14, To16(Csi2(14))},
      {"Y10B", V4L2_PIX_FMT_Y10BPACK, Groups(4, 5), V4L2_PIX_FMT_Y10, To16(Y10b())},
      // Packed YUV.
      {"YVYU", V4L2_PIX_FMT_YVYU, PackedBytes(2), V4L2_PIX_FMT_YUYV, Moved(4, {0, 3, 2, 1})},
      {"VYUY", V4L2_PIX_FMT_VYUY, PackedBytes(2), V4L2_PIX_FMT_UYVY, Moved(4, {2, 1, 0, 3})},
      {"YYUV", V4L2_PIX_FMT_YYUV, PackedBytes(2), V4L2_PIX_FMT_YUYV, Moved(4, {0, 2, 1, 3})},
      // Y, U, V pixels whose pairs share chroma are the YUYV frame of them.
      {"YUV3", V4L2_PIX_FMT_YUV24, PackedBytes(3), V4L2_PIX_FMT_YUYV,
       [](const Bytes& f, size_t w, size_t h) {
         Bytes out(2 * w * h);
         for (size_t p = 0; p < w * h / 2; ++p) {
           out[4 * p] = f[6 * p], out[4 * p + 1] = f[6 * p + 1], out[4 * p + 2] = f[6 * p + 3];
           out[4 * p + 3] = f[6 * p + 2];
         }
         return out;
       },
       false, true,
       [](Bytes& f, size_t w, size_t h) {
         for (size_t p = 0; p < w * h / 2; ++p) f[6 * p + 4] = f[6 * p + 1], f[6 * p + 5] = f[6 * p + 2];
       }},
      {"Y444", V4L2_PIX_FMT_YUV444, PackedBytes(2), V4L2_PIX_FMT_YUV24,
       PerPixel(2, 3,
                [](const uint8_t* in, uint8_t* out) {
                  out[0] = static_cast<uint8_t>(in[1] << 4), out[1] = in[0] & 0xF0;
                  out[2] = static_cast<uint8_t>(in[0] << 4);
                })},
      {"YUVO", V4L2_PIX_FMT_YUV555, PackedBytes(2), V4L2_PIX_FMT_YUV24,
       PerPixel(2, 3,
                [](const uint8_t* in, uint8_t* out) {
                  const uint32_t v = Le16(in);
                  out[0] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
                  out[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3), out[2] = static_cast<uint8_t>((v & 31) << 3);
                })},
      {"YUVP", V4L2_PIX_FMT_YUV565, PackedBytes(2), V4L2_PIX_FMT_YUV24,
       PerPixel(2, 3,
                [](const uint8_t* in, uint8_t* out) {
                  const uint32_t v = Le16(in);
                  out[0] = static_cast<uint8_t>(((v >> 11) & 31) << 3);
                  out[1] = static_cast<uint8_t>(((v >> 5) & 63) << 2), out[2] = static_cast<uint8_t>((v & 31) << 3);
                })},
      {"YUV4", V4L2_PIX_FMT_YUV32, PackedBytes(4), V4L2_PIX_FMT_YUV24, Pick(4, 1, 2, 3)},
      {"AYUV", V4L2_PIX_FMT_AYUV32, PackedBytes(4), V4L2_PIX_FMT_YUV24, Pick(4, 1, 2, 3)},
      {"XYUV", V4L2_PIX_FMT_XYUV32, PackedBytes(4), V4L2_PIX_FMT_YUV24, Pick(4, 1, 2, 3)},
      {"VUYA", V4L2_PIX_FMT_VUYA32, PackedBytes(4), V4L2_PIX_FMT_YUV24, Pick(4, 2, 1, 0)},
      {"VUYX", V4L2_PIX_FMT_VUYX32, PackedBytes(4), V4L2_PIX_FMT_YUV24, Pick(4, 2, 1, 0)},
      {"YUVA", V4L2_PIX_FMT_YUVA32, PackedBytes(4), V4L2_PIX_FMT_YUV24, Pick(4, 0, 1, 2)},
      {"YUVX", V4L2_PIX_FMT_YUVX32, PackedBytes(4), V4L2_PIX_FMT_YUV24, Pick(4, 0, 1, 2)},
      // Semi-planar.
      {"NV12", V4L2_PIX_FMT_NV12, SemiPlanar(2, 2, 1), V4L2_PIX_FMT_YUV420, SemiToPlanar(2, 2, 1, false)},
      {"NV21", V4L2_PIX_FMT_NV21, SemiPlanar(2, 2, 1), V4L2_PIX_FMT_YVU420, SemiToPlanar(2, 2, 1, false)},
      {"NV16", V4L2_PIX_FMT_NV16, SemiPlanar(2, 1, 1), V4L2_PIX_FMT_YUV422P, SemiToPlanar(2, 1, 1, false)},
      {"NV61", V4L2_PIX_FMT_NV61, SemiPlanar(2, 1, 1), V4L2_PIX_FMT_YUV422P, SemiToPlanar(2, 1, 1, true)},
      {"NV24", V4L2_PIX_FMT_NV24, SemiPlanar(1, 1, 1), V4L2_PIX_FMT_YUV24, SemiToPlanar(1, 1, 1, false)},
      {"NV42", V4L2_PIX_FMT_NV42, SemiPlanar(1, 1, 1), V4L2_PIX_FMT_YUV24, SemiToPlanar(1, 1, 1, true)},
      {"P010", V4L2_PIX_FMT_P010, SemiPlanar(2, 2, 2), V4L2_PIX_FMT_YUV420, SemiToPlanar(2, 2, 2, false)},
      // 8-bit Bayer: RGGB is the BGGR result with red and blue exchanged;
      // GRBG the GBRG result without the exchange that GBRG takes.
      {"RGGB", V4L2_PIX_FMT_SRGGB8, PackedBytes(1), V4L2_PIX_FMT_SBGGR8, Moved(1, {0}), true},
      {"GRBG", V4L2_PIX_FMT_SGRBG8, PackedBytes(1), V4L2_PIX_FMT_SGBRG8, Moved(1, {0}), true},
  };
  // Deeper Bayer: the 8-bit frame of the samples' 8 most significant bits;
  // CSI-2 packed: the unpacked frame of the same samples.
  struct Order {
    const char* suffix;
    uint32_t eight, ten, twelve, fourteen, sixteen, ten_p, twelve_p, fourteen_p;
  };
  const Order orders[] = {
      {"BGGR", V4L2_PIX_FMT_SBGGR8, V4L2_PIX_FMT_SBGGR10, V4L2_PIX_FMT_SBGGR12, V4L2_PIX_FMT_SBGGR14,
       V4L2_PIX_FMT_SBGGR16, V4L2_PIX_FMT_SBGGR10P, V4L2_PIX_FMT_SBGGR12P, V4L2_PIX_FMT_SBGGR14P},
      {"GBRG", V4L2_PIX_FMT_SGBRG8, V4L2_PIX_FMT_SGBRG10, V4L2_PIX_FMT_SGBRG12, V4L2_PIX_FMT_SGBRG14,
       V4L2_PIX_FMT_SGBRG16, V4L2_PIX_FMT_SGBRG10P, V4L2_PIX_FMT_SGBRG12P, V4L2_PIX_FMT_SGBRG14P},
      {"GRBG", V4L2_PIX_FMT_SGRBG8, V4L2_PIX_FMT_SGRBG10, V4L2_PIX_FMT_SGRBG12, V4L2_PIX_FMT_SGRBG14,
       V4L2_PIX_FMT_SGRBG16, V4L2_PIX_FMT_SGRBG10P, V4L2_PIX_FMT_SGRBG12P, V4L2_PIX_FMT_SGRBG14P},
      {"RGGB", V4L2_PIX_FMT_SRGGB8, V4L2_PIX_FMT_SRGGB10, V4L2_PIX_FMT_SRGGB12, V4L2_PIX_FMT_SRGGB14,
       V4L2_PIX_FMT_SRGGB16, V4L2_PIX_FMT_SRGGB10P, V4L2_PIX_FMT_SRGGB12P, V4L2_PIX_FMT_SRGGB14P},
  };
  static std::deque<std::string> names;  // the pins keep pointers into it: a deque never moves them
  for (const Order& o : orders) {
    const std::pair<int, uint32_t> deep[] = {{10, o.ten}, {12, o.twelve}, {14, o.fourteen}, {16, o.sixteen}};
    for (const auto& [bits, code] : deep) {
      names.push_back(std::string(o.suffix) + " " + std::to_string(bits) + "-bit");
      pins.push_back({names.back().c_str(), code, PackedBytes(2), o.eight, To8(Words(bits), bits)});
    }
    const std::tuple<int, uint32_t, uint32_t, size_t, size_t> packed[] = {
        {10, o.ten_p, o.ten, 4, 5}, {12, o.twelve_p, o.twelve, 2, 3}, {14, o.fourteen_p, o.fourteen, 4, 7}};
    for (const auto& [bits, code, unpacked, per, bytes] : packed) {
      names.push_back(std::string(o.suffix) + " CSI-2 " + std::to_string(bits) + "-bit");
      pins.push_back({names.back().c_str(), code, Groups(per, bytes), unpacked, To16(Csi2(bits))});
    }
  }
  return pins;
}

struct Dims {
  size_t w, h;
};
const Dims kSizes[] = {{6, 4}, {32, 8}, {7, 5}, {33, 3}, {2, 2}, {1, 1}, {130, 6}};

// One pin at one size: packed, padded and short frames against the
// counterpart of the same (zero-padded) samples.
void CheckPin(const Pin& pin, Dims d, uint32_t seed, const char* level)
{
  const std::vector<Plane> planes = pin.layout(d.w, d.h);
  Bytes packed = RandomBytes(Size(planes), seed);
  if (pin.prepare) pin.prepare(packed, d.w, d.h);
  Bytes want = Convert(pin.counterpart, pin.toCounterpart(packed, d.w, d.h), d.w, d.h);
  if (pin.swapRedBlue) SwapRedBlue(want);
  const std::string where =
      std::string(pin.name) + " " + std::to_string(d.w) + "x" + std::to_string(d.h) + " at " + level;
  EXPECT_EQ(Convert(pin.code, packed, d.w, d.h), want) << where;
  const size_t stride = planes[0].rowBytes + 13;
  EXPECT_EQ(Convert(pin.code, Padded(packed, planes, stride), d.w, d.h, static_cast<uint32_t>(stride)), want)
      << where << ", rows padded to " << stride;
  if (pin.wholePairs) return;  // a cut frame's pairs need not share chroma
  for (const size_t len : {packed.size() / 3, packed.size() - 1}) {
    Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(len));
    Bytes zeroPadded = cut;
    zeroPadded.resize(packed.size(), 0);
    Bytes wantShort = Convert(pin.counterpart, pin.toCounterpart(zeroPadded, d.w, d.h), d.w, d.h);
    if (pin.swapRedBlue) SwapRedBlue(wantShort);
    EXPECT_EQ(Convert(pin.code, cut, d.w, d.h), wantShort) << where << ", frame cut to " << len << " bytes";
  }
}

TEST(CounterpartCodes, EachCodeGivesItsCounterpartsImage)
{
  for (const SimdLevel level : RunnableLevels()) {
    PinnedLevel pin(level);
    uint32_t seed = 1;
    for (const Pin& p : Pins()) {
      for (const Dims d : kSizes) {
        if (p.wholePairs && (d.w % 2 || d.h % 2)) continue;
        CheckPin(p, d, seed++, LevelName(level));
      }
    }
  }
}

// Multi-planar codes, each plane in a buffer of its own with rows padded, give
// the image of their one-buffer counterparts (YM61: YM16 with its chroma
// planes exchanged; YM24 and YM42: YUV3 of the same samples).
TEST(CounterpartCodes, PlanesInBuffersOfTheirOwn)
{
  struct Case {
    const char* name;
    uint32_t code;
    Layout layout;
    uint32_t counterpart;
    std::function<Bytes(const std::vector<Bytes>& planes, size_t w, size_t h)> toCounterpart;
  };
  auto concat = [](const std::vector<Bytes>& p, size_t, size_t) {
    Bytes out;
    for (const Bytes& b : p) out.insert(out.end(), b.begin(), b.end());
    return out;
  };
  auto triplets = [](bool vFirst) {
    return [vFirst](const std::vector<Bytes>& p, size_t w, size_t h) {
      Bytes out(3 * w * h);
      for (size_t i = 0; i < w * h; ++i) {
        out[3 * i] = p[0][i];
        out[3 * i + (vFirst ? 2 : 1)] = p[1][i];
        out[3 * i + (vFirst ? 1 : 2)] = p[2][i];
      }
      return out;
    };
  };
  auto planar = [](size_t across) {
    return [across](size_t w, size_t h) {
      return std::vector<Plane>{
          {w, h, 1}, {std::max<size_t>(w / across, 1), h, 1}, {std::max<size_t>(w / across, 1), h, 1}};
    };
  };
  const Case cases[] = {
      {"NM12", V4L2_PIX_FMT_NV12M, SemiPlanar(2, 2, 1), V4L2_PIX_FMT_NV12, concat},
      {"NM21", V4L2_PIX_FMT_NV21M, SemiPlanar(2, 2, 1), V4L2_PIX_FMT_NV21, concat},
      {"NM16", V4L2_PIX_FMT_NV16M, SemiPlanar(2, 1, 1), V4L2_PIX_FMT_NV16, concat},
      {"NM61", V4L2_PIX_FMT_NV61M, SemiPlanar(2, 1, 1), V4L2_PIX_FMT_NV61, concat},
      {"YM61", V4L2_PIX_FMT_YVU422M, planar(2), V4L2_PIX_FMT_YUV422P,
       [](const std::vector<Bytes>& p, size_t, size_t) {
         Bytes out = p[0];
         out.insert(out.end(), p[2].begin(), p[2].end());
         out.insert(out.end(), p[1].begin(), p[1].end());
         return out;
       }},
      {"YM24", V4L2_PIX_FMT_YUV444M, planar(1), V4L2_PIX_FMT_YUV24, triplets(false)},
      {"YM42", V4L2_PIX_FMT_YVU444M, planar(1), V4L2_PIX_FMT_YUV24, triplets(true)},
  };
  uint32_t seed = 500;
  for (const SimdLevel level : RunnableLevels()) {
    PinnedLevel pin(level);
    for (const Case& c : cases) {
      for (const Dims d : {Dims{6, 4}, Dims{32, 8}, Dims{8, 2}}) {
        const std::vector<Plane> planes = c.layout(d.w, d.h);
        std::vector<Bytes> packed;
        std::vector<std::unique_ptr<GuardedBuffer>> buffers;
        std::vector<FramePlane> frame;
        for (const Plane& p : planes) {
          packed.push_back(RandomBytes(p.rowBytes * p.rows, seed++));
          const size_t stride = p.rowBytes + 7;
          const Bytes padded = Padded(packed.back(), {Plane{p.rowBytes, p.rows, 1}}, stride);
          buffers.push_back(std::make_unique<GuardedBuffer>(padded.size()));
          buffers.back()->Fill(padded);
          frame.push_back({buffers.back()->data(), padded.size(), static_cast<uint32_t>(stride)});
        }
        Bytes got(3 * d.w * d.h, 0);
        ConvertV4L2FramePlanesToRGB24(frame.data(), static_cast<uint32_t>(frame.size()), got.data(),
                                      static_cast<uint32_t>(d.w), static_cast<uint32_t>(d.h), c.code, 0);
        EXPECT_EQ(got, Convert(c.counterpart, c.toCounterpart(packed, d.w, d.h), d.w, d.h))
            << c.name << " " << d.w << "x" << d.h << " at " << LevelName(level);
      }
    }
  }
}

// HSV (hue in units of two degrees): the primaries, the secondaries, grey.
TEST(CounterpartCodes, HsvGivesTheHexconeColours)
{
  struct Case {
    uint8_t h, s, v, r, g, b;
  };
  const Case cases[] = {
      {0, 255, 255, 255, 0, 0},   {30, 255, 255, 255, 255, 0},  {60, 255, 255, 0, 255, 0},  {90, 255, 255, 0, 255, 255},
      {120, 255, 255, 0, 0, 255}, {150, 255, 255, 255, 0, 255}, {0, 0, 191, 191, 191, 191}, {45, 255, 191, 96, 191, 0},
      {0, 0, 0, 0, 0, 0},         {180, 255, 255, 255, 0, 0},  // past the last unit: wraps to red
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(V4L2_PIX_FMT_HSV24, {c.h, c.s, c.v}, 1, 1), (Bytes{c.r, c.g, c.b})) << int(c.h);
    EXPECT_EQ(Convert(V4L2_PIX_FMT_HSV32, {0xAA, c.h, c.s, c.v}, 1, 1), (Bytes{c.r, c.g, c.b})) << int(c.h);
  }
}

// Every sample value at every place of a CSI-2 group unpacks to itself.
TEST(CounterpartCodes, Csi2GroupsUnpackEverySampleAtEveryPlace)
{
  for (const int bits : {10, 12, 14}) {
    const int per = bits == 12 ? 2 : 4, bytes = bits == 10 ? 5 : bits == 12 ? 3 : 7, low = bits - 8;
    for (int k = 0; k < per; ++k) {
      for (uint32_t v = 0; v < (1u << bits); ++v) {
        // The group with sample k set to v and every other sample to ~v.
        uint8_t g[7] = {};
        for (int s = 0; s < per; ++s) {
          const uint32_t sample = (s == k ? v : ~v) & ((1u << bits) - 1);
          g[s] = static_cast<uint8_t>(sample >> low);
          for (int b = 0; b < low; ++b) {
            const int bit = s * low + b;
            if ((sample >> b) & 1) g[per + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
          }
        }
        ASSERT_EQ(Csi2Sample(g, bits, k), v) << bits << "-bit sample " << k;
        ASSERT_LE(per + (per * low + 7) / 8, bytes);
      }
    }
  }
  for (int k = 0; k < 4; ++k) {
    for (uint32_t v = 0; v < 1024; ++v) {
      uint64_t stream = 0;
      for (int s = 0; s < 4; ++s) stream = (stream << 10) | ((s == k ? v : ~v) & 0x3FF);
      uint8_t g[5];
      for (int b = 0; b < 5; ++b) g[b] = static_cast<uint8_t>(stream >> (32 - 8 * b));
      ASSERT_EQ(Y10bSample(g, k), v) << "Y10B sample " << k;
    }
  }
}

}  // namespace
