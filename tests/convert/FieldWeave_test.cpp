// Frames whose two fields are stored one after the other (SEQ_TB, SEQ_BT)
// give the image of the interlaced frame they come from; every other field
// order is converted as it lies.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <vector>

#include "ConvertTestSupport.h"
#include "convert/Conversions.h"

using namespace converttest;

namespace {

using Bytes = std::vector<uint8_t>;

// One plane as stored: `rowBytes` bytes per row with no padding, `rows` rows.
struct PlaneShape {
  size_t rowBytes, rows;
};

// `planes` gives the planes of a w x h frame in storage order; `multiPlanar` decides whether
// `Convert` passes each in its own buffer or all joined in one.
struct Case {
  const char* name;
  uint32_t code;
  std::vector<PlaneShape> (*planes)(size_t w, size_t h);
  bool multiPlanar;
};

// The rows of one plane of `shape` split into its fields: the even rows then
// the odd ones (top first), or the other way round.
Bytes Sequential(const Bytes& plane, PlaneShape shape, bool topFirst)
{
  Bytes out;
  // Four rows come out as 0, 2, 1, 3 top first and 1, 3, 0, 2 bottom first. With an odd count the
  // even field is one row longer: three rows give 0, 2, 1 or 1, 0, 2.
  for (const int parity : {topFirst ? 0 : 1, topFirst ? 1 : 0}) {
    for (size_t r = static_cast<size_t>(parity); r < shape.rows; r += 2) {
      out.insert(out.end(), plane.begin() + static_cast<std::ptrdiff_t>(r * shape.rowBytes),
                 plane.begin() + static_cast<std::ptrdiff_t>((r + 1) * shape.rowBytes));
    }
  }
  return out;
}

Bytes Convert(const Case& c, const std::vector<Bytes>& planes, size_t w, size_t h, uint32_t field)
{
  std::vector<Bytes> buffers = planes;
  // Planes are joined after each was split by itself, so a sequential NV12 buffer holds both luma
  // fields and then both chroma fields.
  if (!c.multiPlanar) {
    Bytes one;
    for (const Bytes& p : planes) one.insert(one.end(), p.begin(), p.end());
    buffers = {one};
  }
  std::vector<FramePlane> frame;
  // Each entry points into `buffers`, which must stay unchanged until the conversion returns. The
  // stride of 0 stands for packed rows.
  for (const Bytes& b : buffers) frame.push_back({b.data(), b.size(), 0});
  Bytes image(3 * w * h, 0);
  ConvertV4L2FieldsToRGB24(frame.data(), static_cast<uint32_t>(frame.size()), image.data(), static_cast<uint32_t>(w),
                           static_cast<uint32_t>(h), c.code, 0, field);
  return image;
}

TEST(FieldWeave, SequentialFieldsGiveTheInterlacedPicture)
{
  const Case cases[] = {
      {"YUYV", V4L2_PIX_FMT_YUYV,
       [](size_t w, size_t h) {
         return std::vector<PlaneShape>{{2 * w, h}};
       },
       false},
      {"RGB3", V4L2_PIX_FMT_RGB24,
       [](size_t w, size_t h) {
         return std::vector<PlaneShape>{{3 * w, h}};
       },
       false},
      {"BA81", V4L2_PIX_FMT_SBGGR8,
       [](size_t w, size_t h) {
         return std::vector<PlaneShape>{{w, h}};
       },
       false},
      {"pRAA", V4L2_PIX_FMT_SRGGB10P,
       [](size_t w, size_t h) {
         // Four 10-bit pixels take 5 bytes, so a row of 8 pixels is 10 bytes; the widths used are
         // multiples of 4, which keeps the division exact.
         return std::vector<PlaneShape>{{5 * w / 4, h}};
       },
       false},
      {"NV12", V4L2_PIX_FMT_NV12,
       [](size_t w, size_t h) {
         return std::vector<PlaneShape>{{w, h}, {w, h / 2}};
       },
       false},
      {"YU12", V4L2_PIX_FMT_YUV420,
       [](size_t w, size_t h) {
         return std::vector<PlaneShape>{{w, h}, {w / 2, h / 2}, {w / 2, h / 2}};
       },
       false},
      {"NM12", V4L2_PIX_FMT_NV12M,
       [](size_t w, size_t h) {
         return std::vector<PlaneShape>{{w, h}, {w, h / 2}};
       },
       true},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    // Height 6 leaves the 4:2:0 chroma planes with 3 rows, so their two fields differ in length
    // while the luma fields are equal.
    for (const auto& [w, h] : {std::pair<size_t, size_t>{8, 4}, {16, 12}, {64, 6}}) {
      const auto shapes = c.planes(w, h);
      std::vector<Bytes> interlaced, tb, bt;
      for (const PlaneShape& s : shapes) {
        interlaced.push_back(RandomBytes(s.rowBytes * s.rows, seed++));
        tb.push_back(Sequential(interlaced.back(), s, true));
        bt.push_back(Sequential(interlaced.back(), s, false));
      }
      // The expected image comes from the same converter, so a mismatch below points to the row
      // order and not to the colour arithmetic.
      const Bytes want = Convert(c, interlaced, w, h, V4L2_FIELD_INTERLACED);
      EXPECT_EQ(Convert(c, tb, w, h, V4L2_FIELD_SEQ_TB), want) << c.name << " " << w << "x" << h << " SEQ_TB";
      EXPECT_EQ(Convert(c, bt, w, h, V4L2_FIELD_SEQ_BT), want) << c.name << " " << w << "x" << h << " SEQ_BT";
      // Every other order: the frame as it lies.
      for (const uint32_t field : {V4L2_FIELD_ANY, V4L2_FIELD_NONE, V4L2_FIELD_TOP, V4L2_FIELD_BOTTOM,
                                   V4L2_FIELD_ALTERNATE, V4L2_FIELD_INTERLACED_TB, V4L2_FIELD_INTERLACED_BT}) {
        // The input is the split frame, so weaving it under one of these orders would move rows
        // and break the equality.
        EXPECT_EQ(Convert(c, tb, w, h, field), Convert(c, tb, w, h, V4L2_FIELD_INTERLACED)) << c.name << " " << field;
      }
    }
  }
}

// A short sequential frame weaves as the zero-padded one does; the pass-through
// copy is never woven.
TEST(FieldWeave, ShortFramesAndCopiesStayAsTheyAre)
{
  const size_t w = 8, h = 6;
  const Bytes full = RandomBytes(2 * w * h, 9);
  // A YUYV row is 16 bytes here, so 50 bytes hold the whole top field (3 rows, 48 bytes) and 2
  // bytes of the first bottom row.
  Bytes cut(full.begin(), full.begin() + 50), padded = cut;
  padded.resize(full.size(), 0);
  auto run = [&](const Bytes& f, uint32_t code, uint32_t count) {
    const FramePlane p{f.data(), f.size(), 0};
    Bytes image(3 * w * h, 0);
    ConvertV4L2FieldsToRGB24(&p, 1, image.data(), w, h, code, count, V4L2_FIELD_SEQ_TB);
    return image;
  };
  EXPECT_EQ(run(cut, V4L2_PIX_FMT_YUYV, 0), run(padded, V4L2_PIX_FMT_YUYV, 0));
  Bytes copied(3 * w * h, 0);
  std::copy(full.begin(), full.end(), copied.begin());
  // The count of 1000 exceeds both the 96-byte frame and the 144-byte image; the expected result
  // is the frame's bytes in stored order, then 48 zeros, even though `run` passes SEQ_TB.
  EXPECT_EQ(run(full, V4L2_PIX_FMT_MJPEG, 1000), copied);
}

}  // namespace
