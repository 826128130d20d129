// Conversion in strips of rows against the whole-image conversion, byte for
// byte, for every code of the format table: packed and padded rows, one
// buffer and a buffer per plane, whole and short frames, strips of several
// heights. Codes that do not convert row for row must say so.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "convert/Conversions.h"
#include "convert/PixelFormats.h"

namespace {

struct Geometry {
  uint32_t width;
  uint32_t height;
  uint32_t padding;  // bytes added to every row (bytesperline beyond the packed row)
  double filled;     // share of the frame that arrived
};

std::vector<uint8_t> Noise(size_t n, uint32_t seed)
{
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

std::string Name(uint32_t code)
{
  return std::string(reinterpret_cast<const char*>(&code), 4);
}

// The frame's planes: one buffer of every plane (chroma after padded luma
// rows, as V4L2 lays them out) or one buffer a plane, each cut to `filled`.
struct Frame {
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<FramePlane> planes;
};

Frame MakeFrame(const PixelFormatInfo& f, const Geometry& g, uint32_t seed)
{
  Frame frame;
  const size_t luma_row = PackedRowBytes(f.rows, g.width);
  const uint32_t bytesperline = static_cast<uint32_t>(luma_row + g.padding);
  const size_t planes = f.buffers == kBufferPerPlane ? (f.rows.chromaPlanes == 0 ? 1 : f.rows.chromaPlanes + 1) : 1;
  for (size_t k = 0; k < planes; ++k) {
    // Generous sizes: the conversion decides what it reads.
    const size_t whole = size_t{bytesperline} * 2 * g.height + 64;
    frame.buffers.push_back(Noise(static_cast<size_t>(whole * g.filled), seed + static_cast<uint32_t>(k)));
    const uint32_t stride = k == 0 ? bytesperline : 0;
    frame.planes.push_back({frame.buffers.back().data(), frame.buffers.back().size(), stride});
  }
  return frame;
}

TEST(StripConversion, StripsEqualTheWholeImageForEveryCode)
{
  const Geometry geometries[] = {
      {64, 48, 0, 1.0}, {32, 20, 0, 1.0}, {48, 16, 40, 1.0}, {64, 48, 0, 0.3}, {80, 36, 16, 0.45}, {16, 4, 0, 1.0},
  };
  size_t striped = 0;
  for (size_t i = 0; i < kPixelFormatCount; ++i) {
    const PixelFormatInfo& f = kPixelFormats[i];
    for (const Geometry& g : geometries) {
      const Frame frame = MakeFrame(f, g, static_cast<uint32_t>(i));
      const uint32_t planes = static_cast<uint32_t>(frame.planes.size());
      if (!FrameConvertsInStrips(planes, g.width, g.height, f.code, V4L2_FIELD_NONE)) continue;
      ++striped;
      std::vector<uint8_t> whole(size_t{g.width} * g.height * 3, 0);
      ConvertV4L2FieldsToRGB24(frame.planes.data(), planes, whole.data(), g.width, g.height, f.code, 0,
                               V4L2_FIELD_NONE);
      for (uint32_t strip_rows : {16u, 32u}) {
        std::vector<uint8_t> pieced;
        std::vector<uint8_t> strip(size_t{strip_rows} * g.width * 3);
        for (uint32_t first = 0; first < g.height; first += strip_rows) {
          const uint32_t rows = std::min(strip_rows, g.height - first);
          std::fill(strip.begin(), strip.end(), 0xA5);  // nothing left from the strip before
          ConvertV4L2FrameRowsToRGB24(frame.planes.data(), planes, strip.data(), g.width, g.height, f.code, first,
                                      rows);
          pieced.insert(pieced.end(), strip.begin(), strip.begin() + static_cast<long>(size_t{rows} * g.width * 3));
        }
        ASSERT_TRUE(pieced == whole) << f.name << " (" << Name(f.code) << ") " << g.width << "x" << g.height
                                     << " padding " << g.padding << " filled " << g.filled << ", strips of "
                                     << strip_rows;
      }
    }
  }
  EXPECT_GT(striped, 0u);
}

// What must not go in strips: the demosaic (it reads the rows around), the
// copies, the decoders, fields stored one after the other, widths whose
// units cross rows and heights that split a chroma row.
TEST(StripConversion, OnlyRowForRowConversionsGoInStrips)
{
  const struct {
    const char* name;
    uint32_t planes, width, height, code, field;
    bool strips;
  } cases[] = {
      {"YUYV", 1, 640, 480, V4L2_PIX_FMT_YUYV, V4L2_FIELD_NONE, true},
      {"YU12", 1, 1920, 1080, V4L2_PIX_FMT_YUV420, V4L2_FIELD_NONE, true},
      {"YM12, a buffer a plane", 3, 1920, 1080, V4L2_PIX_FMT_YUV420M, V4L2_FIELD_NONE, true},
      {"interlaced YUYV", 1, 640, 480, V4L2_PIX_FMT_YUYV, V4L2_FIELD_INTERLACED, true},
      {"Bayer", 1, 640, 480, V4L2_PIX_FMT_SBGGR8, V4L2_FIELD_NONE, false},
      {"Sonix", 1, 640, 480, V4L2_PIX_FMT_SN9C10X, V4L2_FIELD_NONE, false},
      {"MJPG (decoded in strips by its own decoder)", 1, 640, 480, V4L2_PIX_FMT_MJPEG, V4L2_FIELD_NONE, false},
      {"an unknown code", 1, 640, 480, v4l2_fourcc('Q', 'Q', 'Q', 'Q'), V4L2_FIELD_NONE, false},
      {"sequential fields", 1, 640, 480, V4L2_PIX_FMT_YUYV, V4L2_FIELD_SEQ_TB, false},
      {"odd width", 1, 641, 480, V4L2_PIX_FMT_YUYV, V4L2_FIELD_NONE, false},
      {"height not a multiple of 4", 1, 640, 482, V4L2_PIX_FMT_YUV420, V4L2_FIELD_NONE, false},
      {"no planes", 0, 640, 480, V4L2_PIX_FMT_YUYV, V4L2_FIELD_NONE, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FrameConvertsInStrips(c.planes, c.width, c.height, c.code, c.field), c.strips) << c.name;
  }
}

}  // namespace
