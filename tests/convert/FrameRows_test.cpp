// Frames as the driver lays them out: rows of bytesperline bytes (padding
// after each row, chroma planes after the padded luma plane) and multi-planar
// frames with each plane in a buffer of its own. Each must give exactly the
// image of the same pixels packed, at every instruction-set level, with every
// plane ending against a protected page.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <string>

#include "ConvertTestSupport.h"
#include "convert/Conversions.h"

using namespace converttest;

namespace {

// Where a code's samples lie: one plane of rows of width x bits / 8 bytes,
// or (across nonzero) a luma plane and two chroma planes with rows of
// width / across samples, one for every `down` luma rows.
struct Shape {
  const char* name;
  uint32_t code;
  int bits;
  int across;
  int down;
};

const Shape kShapes[] = {
    {"RGBO", V4L2_PIX_FMT_RGB555, 16, 0, 0},  {"RGBP", V4L2_PIX_FMT_RGB565, 16, 0, 0},
    {"RGB4", V4L2_PIX_FMT_RGB32, 32, 0, 0},   {"BGR4", V4L2_PIX_FMT_BGR32, 32, 0, 0},
    {"RGB3", V4L2_PIX_FMT_RGB24, 24, 0, 0},   {"BGR3", V4L2_PIX_FMT_BGR24, 24, 0, 0},
    {"GREY", V4L2_PIX_FMT_GREY, 8, 0, 0},     {"YUYV", V4L2_PIX_FMT_YUYV, 16, 0, 0},
    {"UYVY", V4L2_PIX_FMT_UYVY, 16, 0, 0},    {"Y41P", V4L2_PIX_FMT_Y41P, 12, 0, 0},
    {"BA81", V4L2_PIX_FMT_SBGGR8, 8, 0, 0},   {"GBRG", V4L2_PIX_FMT_SGBRG8, 8, 0, 0},
    {"NV12", V4L2_PIX_FMT_NV12, 8, 0, 0},     {"Y16 ", V4L2_PIX_FMT_Y16, 16, 0, 0},
    {"BG10", V4L2_PIX_FMT_SBGGR10, 16, 0, 0}, {"YUV4", V4L2_PIX_FMT_YUV32, 32, 0, 0},
    {"RGB1", V4L2_PIX_FMT_RGB332, 8, 0, 0},   {"RGBR", V4L2_PIX_FMT_RGB565X, 16, 0, 0},
    {"BYR2", V4L2_PIX_FMT_SBGGR16, 16, 0, 0}, {"YU12", V4L2_PIX_FMT_YUV420, 8, 2, 2},
    {"YV12", V4L2_PIX_FMT_YVU420, 8, 2, 2},   {"411P", V4L2_PIX_FMT_YUV411P, 8, 4, 1},
    {"YUV9", V4L2_PIX_FMT_YUV410, 8, 4, 4},   {"YVU9", V4L2_PIX_FMT_YVU410, 8, 4, 4},
    {"422P", V4L2_PIX_FMT_YUV422P, 8, 2, 1},
};

struct PlaneShape {
  size_t rowBytes, rows;
};

std::vector<PlaneShape> Planes(const Shape& s, size_t w, size_t h)
{
  if (s.across == 0) return {{w * static_cast<size_t>(s.bits) / 8, h}};
  const size_t c = w / static_cast<size_t>(s.across);
  const size_t rows = (h + static_cast<size_t>(s.down) - 1) / static_cast<size_t>(s.down);
  return {{w, h}, {c, rows}, {c, rows}};
}

size_t PackedRow(const Shape& s, size_t w)
{
  return Planes(s, w, 1)[0].rowBytes;
}

// The packed frame laid out in rows: luma stride `bpl`, chroma strides
// bpl / across, each plane after the previous padded one. Padding bytes are
// 0xEE; pos[i] is where packed byte i went.
struct Laid {
  std::vector<uint8_t> bytes;
  std::vector<size_t> pos;
};

Laid LayOut(const Shape& s, size_t w, size_t h, const std::vector<uint8_t>& packed, size_t bpl)
{
  Laid out;
  size_t from = 0;
  for (const PlaneShape& p : Planes(s, w, h)) {
    const size_t stride = out.pos.empty() ? bpl : bpl / static_cast<size_t>(s.across);
    const size_t start = out.bytes.size();
    out.bytes.resize(start + stride * p.rows, 0xEE);
    for (size_t r = 0; r < p.rows; ++r) {
      for (size_t x = 0; x < p.rowBytes; ++x) {
        out.pos.push_back(start + r * stride + x);
        out.bytes[start + r * stride + x] = packed[from++];
      }
    }
  }
  return out;
}

size_t PackedBytes(const Shape& s, size_t w, size_t h)
{
  size_t n = 0;
  for (const PlaneShape& p : Planes(s, w, h)) n += p.rowBytes * p.rows;
  return n;
}

std::vector<uint8_t> FromPacked(uint32_t code, int w, int h, const std::vector<uint8_t>& frame)
{
  GuardedBuffer src(frame.size());
  src.Fill(frame);
  std::vector<uint8_t> image(static_cast<size_t>(w) * h * 3, 0);
  ConvertV4L2FormatToRGB24(src.data(), image.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), code, 0,
                           frame.size());
  return image;
}

std::vector<uint8_t> FromPlanes(uint32_t code, int w, int h, const std::vector<std::vector<uint8_t>>& planes,
                                const std::vector<uint32_t>& bpl, uint32_t count = 0)
{
  std::vector<std::unique_ptr<GuardedBuffer>> buffers;
  std::vector<FramePlane> fp;
  for (size_t k = 0; k < planes.size(); ++k) {
    buffers.push_back(std::make_unique<GuardedBuffer>(planes[k].size()));
    buffers.back()->Fill(planes[k]);
    fp.push_back(FramePlane{buffers.back()->data(), planes[k].size(), bpl[k]});
  }
  std::vector<uint8_t> image(static_cast<size_t>(w) * h * 3, 0);
  ConvertV4L2FramePlanesToRGB24(fp.data(), static_cast<uint32_t>(fp.size()), image.data(), static_cast<uint32_t>(w),
                                static_cast<uint32_t>(h), code, count);
  return image;
}

struct Case {
  int w, h;
  bool planarToo;  // sizes the planar layouts define
};

const Case kCases[] = {{320, 8, true}, {64, 4, true}, {33, 5, false}, {6, 3, false}};

// Row strides to try: packed, packed + 64, 1440 (a PAL line of YUYV; for a
// 320-wide image larger than every packed row), smaller than the row, 0.
std::vector<size_t> Strides(size_t packedRow)
{
  std::vector<size_t> s = {packedRow, packedRow + 64, packedRow / 2, 0};
  if (1440 > packedRow) s.push_back(1440);
  return s;
}

TEST(FrameRows, PaddedRowsGiveThePackedImage)
{
  uint32_t seed = 1;
  for (const SimdLevel level : RunnableLevels()) {
    PinnedLevel pin(level);
    for (const Case& c : kCases) {
      for (const Shape& s : kShapes) {
        if (s.across != 0 && !c.planarToo) continue;
        const size_t w = static_cast<size_t>(c.w), h = static_cast<size_t>(c.h);
        const auto packed = RandomBytes(PackedBytes(s, w, h), seed++);
        const auto want = FromPacked(s.code, c.w, c.h, packed);
        for (const size_t bpl : Strides(PackedRow(s, w))) {
          // A stride at most the packed row means the frame is packed.
          const auto frame = bpl > PackedRow(s, w) ? LayOut(s, w, h, packed, bpl).bytes : packed;
          EXPECT_EQ(FromPlanes(s.code, c.w, c.h, {frame}, {static_cast<uint32_t>(bpl)}), want)
              << s.name << " " << c.w << "x" << c.h << " bytesperline " << bpl << " " << LevelName(level);
        }
      }
    }
  }
}

// A padded frame cut short converts as the packed frame cut where the same
// pixels end: missing bytes read as 0, nothing read past the end.
TEST(FrameRows, ShortPaddedFramesActAsShortPackedFrames)
{
  uint32_t seed = 500;
  for (const SimdLevel level : RunnableLevels()) {
    PinnedLevel pin(level);
    for (const Shape& s : kShapes) {
      const size_t w = 64, h = 4;
      const size_t bpl = PackedRow(s, w) + 64;
      const auto packed = RandomBytes(PackedBytes(s, w, h), seed++);
      const Laid laid = LayOut(s, w, h, packed, bpl);
      for (const size_t len : {size_t{0}, size_t{1}, bpl - 1, bpl + 10, laid.bytes.size() / 2, laid.bytes.size() - 65,
                               laid.bytes.size() - 1}) {
        size_t present = 0;
        while (present < laid.pos.size() && laid.pos[present] < len) ++present;
        std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<long>(present));
        const std::vector<uint8_t> frame(laid.bytes.begin(), laid.bytes.begin() + static_cast<long>(len));
        EXPECT_EQ(FromPlanes(s.code, 64, 4, {frame}, {static_cast<uint32_t>(bpl)}), FromPacked(s.code, 64, 4, cut))
            << s.name << " padded frame of " << len << " bytes, " << LevelName(level);
      }
    }
  }
}

// Multi-planar codes: each plane in a buffer of its own, with its own stride,
// against the contiguous counterpart.
struct MultiPlane {
  uint32_t code, counterpart;
  const char* name;
};

const MultiPlane kMultiPlane[] = {
    {V4L2_PIX_FMT_YUV420M, V4L2_PIX_FMT_YUV420, "YM12"},  {V4L2_PIX_FMT_YVU420M, V4L2_PIX_FMT_YVU420, "YM21"},
    {V4L2_PIX_FMT_YUV422M, V4L2_PIX_FMT_YUV422P, "YM16"}, {V4L2_PIX_FMT_NV12M, V4L2_PIX_FMT_NV12, "NM12"},
    {V4L2_PIX_FMT_NV21M, V4L2_PIX_FMT_NV21, "NM21"},      {V4L2_PIX_FMT_NV16M, V4L2_PIX_FMT_NV16, "NM16"},
    {V4L2_PIX_FMT_NV61M, V4L2_PIX_FMT_NV61, "NM61"},
};

// The planes of the contiguous frame: three for the planar codes; luma and
// interleaved chroma (4:2:0 or 4:2:2) for the NV codes.
std::vector<size_t> PlaneSizes(uint32_t counterpart, size_t w, size_t h)
{
  switch (counterpart) {
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
      return {w * h, w * h / 4, w * h / 4};
    case V4L2_PIX_FMT_YUV422P:
      return {w * h, w * h / 2, w * h / 2};
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
      return {w * h, w * h / 2};
    default:
      return {w * h, w * h};
  }
}

// Plane k of the contiguous frame, its rows spread to `stride` bytes.
std::vector<uint8_t> Spread(const std::vector<uint8_t>& packed, size_t rowBytes, size_t stride)
{
  std::vector<uint8_t> out((packed.size() / rowBytes) * stride, 0xEE);
  for (size_t r = 0; r < packed.size() / rowBytes; ++r)
    std::copy_n(packed.begin() + static_cast<long>(r * rowBytes), rowBytes,
                out.begin() + static_cast<long>(r * stride));
  return out;
}

TEST(FrameRows, MultiPlaneCodesGiveTheirContiguousCounterpart)
{
  const int w = 64, h = 6;
  uint32_t seed = 900;
  for (const SimdLevel level : RunnableLevels()) {
    PinnedLevel pin(level);
    for (const MultiPlane& m : kMultiPlane) {
      const auto sizes = PlaneSizes(m.counterpart, w, h);
      std::vector<uint8_t> contiguous;
      std::vector<std::vector<uint8_t>> planes;
      for (const size_t n : sizes) {
        planes.push_back(RandomBytes(n, seed++));
        contiguous.insert(contiguous.end(), planes.back().begin(), planes.back().end());
      }
      const auto want = FromPacked(m.counterpart, w, h, contiguous);
      const bool nv = sizes.size() == 2;
      for (const uint32_t pad : {0u, 64u}) {
        std::vector<std::vector<uint8_t>> laid;
        std::vector<uint32_t> bpl;
        for (size_t k = 0; k < planes.size(); ++k) {
          const size_t row = k == 0 || nv ? w : w / 2;
          laid.push_back(pad ? Spread(planes[k], row, row + pad) : planes[k]);
          bpl.push_back(pad ? static_cast<uint32_t>(row + pad) : 0);
        }
        EXPECT_EQ(FromPlanes(m.code, w, h, laid, bpl), want) << m.name << " padding " << pad << LevelName(level);
      }
      // A short plane reads as zeros past its end; the other planes are whole.
      std::vector<std::vector<uint8_t>> cut = planes;
      cut.back().resize(cut.back().size() / 3);
      std::vector<uint8_t> zeroed = contiguous;
      std::fill(zeroed.end() - static_cast<long>(planes.back().size() - cut.back().size()), zeroed.end(), 0);
      EXPECT_EQ(FromPlanes(m.code, w, h, cut, std::vector<uint32_t>(cut.size(), 0)),
                FromPacked(m.counterpart, w, h, zeroed))
          << m.name << " short last plane " << LevelName(level);
      cut = planes;
      cut[0].resize(100);
      zeroed = contiguous;
      std::fill(zeroed.begin() + 100, zeroed.begin() + static_cast<long>(sizes[0]), 0);
      EXPECT_EQ(FromPlanes(m.code, w, h, cut, std::vector<uint32_t>(cut.size(), 0)),
                FromPacked(m.counterpart, w, h, zeroed))
          << m.name << " short luma plane " << LevelName(level);
    }
  }
}

// Other codes of several planes get plane 0 copied through; a one-plane frame
// of a multi-planar device is the single-planar case.
TEST(FrameRows, OtherMultiPlaneCodesCopyPlaneZero)
{
  const auto p0 = RandomBytes(40, 1), p1 = RandomBytes(40, 2);
  std::vector<uint8_t> want(size_t{8} * 2 * 3, 0);
  std::copy_n(p0.begin(), 30, want.begin());
  for (const uint32_t code : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV24, v4l2_fourcc('X', 'M', '1', '2')}) {
    EXPECT_EQ(FromPlanes(code, 8, 2, {p0, p1}, {0, 0}, 30), want) << code;
  }
  const auto yuyv = RandomBytes(32, 3);
  EXPECT_EQ(FromPlanes(V4L2_PIX_FMT_YUYV, 8, 2, {yuyv}, {16}), FromPacked(V4L2_PIX_FMT_YUYV, 8, 2, yuyv));
}

}  // namespace
