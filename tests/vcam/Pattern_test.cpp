// The test pattern survives its encoding into every offered format: each
// format's bytes decode (by the format's definition) back to the pattern.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vcam/Internal.h"
#include "vcam/vcam.h"

namespace {

constexpr uint32_t kW = 64, kH = 48;

struct Rgb {
  int r, g, b;
};

Rgb PatternAt(const std::vector<uint8_t>& rgb, uint32_t x, uint32_t y)
{
  const uint8_t* p = &rgb[(size_t{y} * kW + x) * 3];
  return {p[0], p[1], p[2]};
}

// BT.601 limited range, decoded in floating point.
Rgb FromYuv(int y, int u, int v)
{
  const double c = (y - 16) * 255.0 / 219.0, d = (u - 128) * 255.0 / 224.0, e = (v - 128) * 255.0 / 224.0;
  auto clamp = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 255.0))); };
  return {clamp(c + 1.402 * e), clamp(c - 0.344136 * d - 0.714136 * e), clamp(c + 1.772 * d)};
}

int Luma(const Rgb& c)
{
  return static_cast<int>(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
}

uint16_t Le16(const std::vector<uint8_t>& f, size_t at)
{
  return static_cast<uint16_t>(f[at] | (f[at + 1] << 8));
}

// The pixel (x, y) of a frame in its format, decoded as the format defines it.
Rgb Decode(uint32_t fmt, const std::vector<uint8_t>& f, uint32_t x, uint32_t y)
{
  const size_t i = size_t{y} * kW + x;
  const size_t plane = size_t{kW} * kH;
  switch (fmt) {
    case V4L2_PIX_FMT_RGB24:
      return {f[3 * i], f[3 * i + 1], f[3 * i + 2]};
    case V4L2_PIX_FMT_BGR24:
      return {f[3 * i + 2], f[3 * i + 1], f[3 * i]};
    case V4L2_PIX_FMT_RGB32:
      return {f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]};
    case V4L2_PIX_FMT_BGR32:
      return {f[4 * i + 2], f[4 * i + 1], f[4 * i]};
    case V4L2_PIX_FMT_RGB565: {
      const int w = Le16(f, 2 * i);
      return {(w >> 11) << 3, ((w >> 5) & 63) << 2, (w & 31) << 3};
    }
    case V4L2_PIX_FMT_RGB555: {
      const int w = Le16(f, 2 * i);
      return {((w >> 10) & 31) << 3, ((w >> 5) & 31) << 3, (w & 31) << 3};
    }
    case V4L2_PIX_FMT_YUYV: {
      const size_t m = (i & ~size_t{1}) * 2;
      return FromYuv(f[2 * i], f[m + 1], f[m + 3]);
    }
    case V4L2_PIX_FMT_UYVY: {
      const size_t m = (i & ~size_t{1}) * 2;
      return FromYuv(f[2 * i + 1], f[m], f[m + 2]);
    }
    case V4L2_PIX_FMT_Y41P: {
      const size_t g = (size_t{y} * kW + size_t{x} / 8 * 8) / 8 * 12;
      static const int kLuma[8] = {1, 3, 5, 7, 8, 9, 10, 11};
      const size_t c = g + ((x % 8) < 4 ? 0 : 4);
      return FromYuv(f[g + kLuma[x % 8]], f[c], f[c + 2]);
    }
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420: {
      const size_t ci = size_t{y / 2} * (kW / 2) + x / 2, q = plane / 4;
      const bool swap = fmt == V4L2_PIX_FMT_YVU420;
      return FromYuv(f[i], f[plane + (swap ? q : 0) + ci], f[plane + (swap ? 0 : q) + ci]);
    }
    case V4L2_PIX_FMT_YUV422P: {
      const size_t ci = size_t{y} * (kW / 2) + x / 2, q = plane / 2;
      return FromYuv(f[i], f[plane + ci], f[plane + q + ci]);
    }
    case V4L2_PIX_FMT_YUV411P: {
      const size_t ci = size_t{y} * (kW / 4) + x / 4, q = plane / 4;
      return FromYuv(f[i], f[plane + ci], f[plane + q + ci]);
    }
    case V4L2_PIX_FMT_YUV410:
    case V4L2_PIX_FMT_YVU410: {
      const size_t ci = size_t{y / 4} * (kW / 4) + x / 4, q = plane / 16;
      const bool swap = fmt == V4L2_PIX_FMT_YVU410;
      return FromYuv(f[i], f[plane + (swap ? q : 0) + ci], f[plane + (swap ? 0 : q) + ci]);
    }
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21: {
      const size_t ci = plane + (size_t{y / 2} * (kW / 2) + x / 2) * 2;
      const bool swap = fmt == V4L2_PIX_FMT_NV21;
      return FromYuv(f[i], f[ci + (swap ? 1 : 0)], f[ci + (swap ? 0 : 1)]);
    }
    case V4L2_PIX_FMT_NV16: {
      const size_t ci = plane + (size_t{y} * (kW / 2) + x / 2) * 2;
      return FromYuv(f[i], f[ci], f[ci + 1]);
    }
    default:
      ADD_FAILURE() << "no decoder here";
      return {};
  }
}

std::string Name(uint32_t fmt)
{
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((fmt >> (8 * i)) & 0xff);
  return s;
}

TEST(Pattern, ColourFormatsDecodeBackToThePattern)
{
  struct Case {
    uint32_t fmt;
    int tolerance;  // per channel
  };
  const Case cases[] = {
      {V4L2_PIX_FMT_RGB24, 0},   {V4L2_PIX_FMT_BGR24, 0},  {V4L2_PIX_FMT_RGB32, 0},  {V4L2_PIX_FMT_BGR32, 0},
      {V4L2_PIX_FMT_RGB565, 7},  {V4L2_PIX_FMT_RGB555, 7}, {V4L2_PIX_FMT_YUYV, 4},   {V4L2_PIX_FMT_UYVY, 4},
      {V4L2_PIX_FMT_Y41P, 4},    {V4L2_PIX_FMT_YUV420, 4}, {V4L2_PIX_FMT_YVU420, 4}, {V4L2_PIX_FMT_YUV422P, 4},
      {V4L2_PIX_FMT_YUV411P, 4}, {V4L2_PIX_FMT_YUV410, 4}, {V4L2_PIX_FMT_YVU410, 4}, {V4L2_PIX_FMT_NV12, 4},
      {V4L2_PIX_FMT_NV21, 4},    {V4L2_PIX_FMT_NV16, 4},
  };
  // Frame 2: the square sits at x = 8, so every chroma block is one colour.
  const uint32_t frame = 2;
  const std::vector<uint8_t> rgb = vcam::pattern_rgb(frame, kW, kH);
  for (const Case& c : cases) {
    const std::vector<uint8_t> f = vcam::encode_frame(c.fmt, frame, kW, kH);
    ASSERT_EQ(f.size(), vcam::natural_sizeimage(c.fmt, kW, kH)) << Name(c.fmt);
    int worst = 0;
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        const Rgb want = PatternAt(rgb, x, y), got = Decode(c.fmt, f, x, y);
        worst = std::max({worst, std::abs(want.r - got.r), std::abs(want.g - got.g), std::abs(want.b - got.b)});
      }
    }
    EXPECT_LE(worst, c.tolerance) << Name(c.fmt);
  }
}

TEST(Pattern, GreyAndBayerFormatsCarryTheRightSamples)
{
  const uint32_t frame = 5;
  const std::vector<uint8_t> rgb = vcam::pattern_rgb(frame, kW, kH);
  const std::vector<uint8_t> grey = vcam::encode_frame(V4L2_PIX_FMT_GREY, frame, kW, kH);
  const std::vector<uint8_t> y16 = vcam::encode_frame(V4L2_PIX_FMT_Y16, frame, kW, kH);
  const std::vector<uint8_t> bggr = vcam::encode_frame(V4L2_PIX_FMT_SBGGR8, frame, kW, kH);
  const std::vector<uint8_t> gbrg = vcam::encode_frame(V4L2_PIX_FMT_SGBRG8, frame, kW, kH);
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) {
      const size_t i = size_t{y} * kW + x;
      const Rgb p = PatternAt(rgb, x, y);
      EXPECT_NEAR(grey[i], Luma(p), 1);
      EXPECT_EQ(y16[2 * i + 1], grey[i]);  // high byte of the little-endian sample
      const int channel[3] = {p.r, p.g, p.b};
      // BGGR: blue on even rows and columns, red on odd ones, green between.
      const int bggr_site = (y % 2 == 0) ? (x % 2 == 0 ? 2 : 1) : (x % 2 == 0 ? 1 : 0);
      const int gbrg_site = (y % 2 == 0) ? (x % 2 == 0 ? 1 : 2) : (x % 2 == 0 ? 0 : 1);
      ASSERT_EQ(bggr[i], channel[bggr_site]) << x << "," << y;
      ASSERT_EQ(gbrg[i], channel[gbrg_site]) << x << "," << y;
    }
  }
}

// Decodes a Sonix SN9C10x stream to its 8-bit mosaic.
std::vector<uint8_t> DecodeSonix(const std::vector<uint8_t>& in, uint32_t w, uint32_t h, size_t& bits_used)
{
  size_t pos = 0;
  auto peek = [&](int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) {
      const size_t bit = pos + static_cast<size_t>(k);
      const int b = bit / 8 < in.size() ? (in[bit / 8] >> (7 - bit % 8)) & 1 : 0;
      v = (v << 1) | static_cast<uint32_t>(b);
    }
    return v;
  };
  std::vector<uint8_t> out(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = size_t{y} * w + x;
      if (y < 2 && x < 2) {
        out[i] = static_cast<uint8_t>(peek(8));
        pos += 8;
        continue;
      }
      const int predict = x < 2   ? out[i - size_t{2} * w]
                          : y < 2 ? out[i - 2]
                                  : (out[i - 2] + out[i - size_t{2} * w]) / 2;
      int value = predict;
      if (peek(1) == 0) {
        pos += 1;
      } else if (peek(3) == 0b100 || peek(3) == 0b101) {
        value += peek(3) == 0b100 ? 4 : -4;
        pos += 3;
      } else if (peek(4) == 0b1101 || peek(4) == 0b1111) {
        value += peek(4) == 0b1101 ? 11 : -11;
        pos += 4;
      } else if (peek(5) == 0b11001) {
        value += 20;
        pos += 5;
      } else if (peek(6) == 0b110000) {
        value -= 20;
        pos += 6;
      } else if (peek(6) == 0b110001) {
        pos += 8;
      } else {  // 1110xxxx: absolute
        value = static_cast<int>(peek(8) & 0xf) * 16;
        pos += 8;
      }
      out[i] = static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
  }
  bits_used = pos;
  return out;
}

TEST(Pattern, SonixStreamDecodesToTheBayerMosaic)
{
  for (uint32_t frame : {0u, 9u}) {
    const std::vector<uint8_t> stream = vcam::encode_frame(V4L2_PIX_FMT_SN9C10X, frame, kW, kH);
    const std::vector<uint8_t> mosaic = vcam::encode_frame(V4L2_PIX_FMT_SBGGR8, frame, kW, kH);
    size_t bits = 0;
    const std::vector<uint8_t> decoded = DecodeSonix(stream, kW, kH, bits);
    EXPECT_LE(bits / 8 + 1, stream.size());  // the decoder's look-ahead stays inside
    EXPECT_LE(stream.size(), vcam::natural_sizeimage(V4L2_PIX_FMT_SN9C10X, kW, kH));
    // The codes reach any value within 15 (the absolute codes step by 16)
    // and the prediction closes the gap on the next pixel of that colour.
    int worst = 0;
    long total = 0;
    for (size_t i = 0; i < mosaic.size(); ++i) {
      worst = std::max(worst, std::abs(mosaic[i] - decoded[i]));
      total += std::abs(mosaic[i] - decoded[i]);
    }
    EXPECT_LE(worst, 15) << "frame " << frame;
    EXPECT_LT(static_cast<double>(total) / mosaic.size(), 1.0) << "frame " << frame;
  }
}

TEST(Pattern, FramesWithoutEncoderCarryTheDocumentedFiller)
{
  const uint32_t vendor = v4l2_fourcc('X', 'V', 'C', 'M');
  const std::vector<uint8_t> f = vcam::encode_frame(vendor, 0x01020304, 32, 16);
  ASSERT_EQ(f.size(), vcam::natural_sizeimage(vendor, 32, 16));
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "XVCM");
  EXPECT_EQ(f[4], 0x04);
  EXPECT_EQ(f[7], 0x01);
  EXPECT_EQ(f[8], static_cast<uint8_t>((8 * 7 + 0x01020304) & 0xff));
  EXPECT_FALSE(vcam::has_encoder(vendor));
  // The pattern itself: bars, the counter's cells, the moving square.
  const std::vector<uint8_t> rgb = vcam::pattern_rgb(3, 64, 48);
  EXPECT_EQ(PatternAt(rgb, 60, 40).r + PatternAt(rgb, 60, 40).g + PatternAt(rgb, 60, 40).b, 0);  // black bar
  EXPECT_EQ(PatternAt(rgb, 9, 40).b, 0);                                                         // yellow bar
  EXPECT_EQ(PatternAt(rgb, 12, 16).r, 128);                                                      // the square
  // Frame 3 sets the last two of the sixteen 4-pixel cells.
  EXPECT_EQ(PatternAt(rgb, 13 * 4, 0).g, 0);
  EXPECT_EQ(PatternAt(rgb, 14 * 4, 7).g, 255);
  EXPECT_EQ(PatternAt(rgb, 15 * 4 + 3, 0).b, 255);
}

TEST(Pattern, EveryOfferedFormatHasItsFrames)
{
  vcam::reset(vcam::Profile::all_formats);
  size_t encodable = 0;
  for (const vcam::Format& f : vcam::model().formats) {
    const uint32_t fmt = f.desc.pixelformat;
    const std::vector<uint8_t> bytes = vcam::encode_frame(fmt, 1, kW, kH);
    EXPECT_FALSE(bytes.empty()) << Name(fmt);
    EXPECT_LE(bytes.size(), vcam::natural_sizeimage(fmt, kW, kH)) << Name(fmt);
    encodable += vcam::has_encoder(fmt);
  }
  // The vendor code, and MJPG where the camera has no JPEG encoder.
  EXPECT_EQ(vcam::model().formats.size() - encodable, vcam::jpeg_encoder_built() ? 1u : 2u);
  vcam::reset(vcam::Profile::webcam);
}

// The camera redraws only what changes between frames of one geometry; what
// it hands out must stay encode_frame's bytes whatever the order of frames
// (the square wraps, the number's bits all flip, geometries alternate).
TEST(Pattern, RedrawnFramesEqualFreshEncodings)
{
  std::vector<uint32_t> formats = {V4L2_PIX_FMT_NV61,   V4L2_PIX_FMT_YUV422P, V4L2_PIX_FMT_YUV411P,
                                   V4L2_PIX_FMT_YUV410, V4L2_PIX_FMT_YVU410,  V4L2_PIX_FMT_RGB32,
                                   V4L2_PIX_FMT_BGR32,  V4L2_PIX_FMT_SN9C10X, V4L2_PIX_FMT_SGRBG8};
  for (vcam::Profile profile : {vcam::Profile::all_formats, vcam::Profile::webcam, vcam::Profile::tv}) {
    vcam::reset(profile);
    for (const vcam::Format& f : vcam::model().formats) formats.push_back(f.desc.pixelformat);
  }
  vcam::reset(vcam::Profile::webcam);
  std::sort(formats.begin(), formats.end());
  formats.erase(std::unique(formats.begin(), formats.end()), formats.end());

  struct Geometry {
    uint32_t width, height, bytesperline;
  };
  // Tiny (the square covers the number's rows), odd sizes, padded lines, and
  // a size whose two changing bands lie apart.
  const Geometry geometries[] = {{1, 1, 0},     {5, 3, 0},   {17, 9, 0},   {33, 23, 0},
                                 {31, 40, 100}, {66, 50, 0}, {200, 41, 0}, {130, 20, 264}};
  const uint32_t frames[] = {0, 1, 2, 7, 16, 17, 255, 256, 65535, 65536, 3, 3, 70000};
  for (uint32_t fmt : formats) {
    vcam::detail::FrameCache cache;
    for (const Geometry& g : geometries) {
      for (int pass = 0; pass < 2; ++pass) {  // the second pass starts from another geometry's cache
        for (uint32_t frame : frames) {
          const std::vector<uint8_t>& got =
              vcam::detail::cached_frame(cache, fmt, frame, g.width, g.height, g.bytesperline);
          ASSERT_EQ(got, vcam::encode_frame(fmt, frame, g.width, g.height, g.bytesperline))
              << Name(fmt) << " " << g.width << "x" << g.height << " bpl " << g.bytesperline << " frame " << frame;
        }
        (void)vcam::detail::cached_frame(cache, fmt, 9, g.width + 2, g.height + 1, 0);
      }
    }
  }
}

// A larger line length pads every row of every plane; the pixels stay
// those of the unpadded frame. Planes as V4L2's single-plane layouts have
// them: chroma rows of bytesperline / horizontal subsampling (planar) or of
// bytesperline (NV12-like, interleaved).
TEST(Pattern, PaddedRowsCarryTheUnpaddedRowsThenZeros)
{
  struct Case {
    uint32_t fmt;
    uint32_t row;            // natural luma row of a 64-wide frame, bytes
    uint32_t chroma_planes;  // after the luma plane
    uint32_t chroma_row;     // natural chroma row, bytes
    uint32_t chroma_div;     // of bytesperline, for the padded chroma row
    uint32_t chroma_rows;    // of a 48-line frame
  };
  const Case cases[] = {
      {V4L2_PIX_FMT_YUYV, 128, 0, 0, 1, 0},     {V4L2_PIX_FMT_RGB24, 192, 0, 0, 1, 0},
      {V4L2_PIX_FMT_GREY, 64, 0, 0, 1, 0},      {V4L2_PIX_FMT_SBGGR8, 64, 0, 0, 1, 0},
      {V4L2_PIX_FMT_Y41P, 96, 0, 0, 1, 0},      {V4L2_PIX_FMT_YUV420, 64, 2, 32, 2, 24},
      {V4L2_PIX_FMT_YVU420, 64, 2, 32, 2, 24},  {V4L2_PIX_FMT_YUV422P, 64, 2, 32, 2, 48},
      {V4L2_PIX_FMT_YUV411P, 64, 2, 16, 4, 48}, {V4L2_PIX_FMT_YUV410, 64, 2, 16, 4, 12},
      {V4L2_PIX_FMT_NV12, 64, 1, 64, 1, 24},    {V4L2_PIX_FMT_NV61, 64, 1, 64, 1, 48},
  };
  for (const Case& c : cases) {
    const uint32_t bpl = c.row + 64;
    const std::vector<uint8_t> packed = vcam::encode_frame(c.fmt, 5, kW, kH);
    const std::vector<uint8_t> padded = vcam::encode_frame(c.fmt, 5, kW, kH, bpl);
    std::vector<uint8_t> want;
    size_t from = 0;
    auto copy_plane = [&](uint32_t rows, uint32_t row, uint32_t stride) {
      for (uint32_t y = 0; y < rows; ++y) {
        want.insert(want.end(), packed.begin() + static_cast<long>(from),
                    packed.begin() + static_cast<long>(from + row));
        want.resize(want.size() + stride - row, 0);
        from += row;
      }
    };
    copy_plane(kH, c.row, bpl);
    for (uint32_t p = 0; p < c.chroma_planes; ++p) copy_plane(c.chroma_rows, c.chroma_row, bpl / c.chroma_div);
    ASSERT_EQ(from, packed.size()) << Name(c.fmt);
    EXPECT_EQ(padded, want) << Name(c.fmt);
  }
}

}  // namespace
