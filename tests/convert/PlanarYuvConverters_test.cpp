#include <gtest/gtest.h>

#include "ConvertTestSupport.h"

using namespace converttest;

namespace {

// Offsets of the two chroma planes of a planar layout, in plane order.
struct PlanarFormat {
  const char* conv;
  bool vFirst;
  size_t (*second)(size_t n);  // offset of the second chroma plane from the first
};

size_t Quarter(size_t n)
{
  return n / 4;
}
size_t Sixteenth(size_t n)
{
  return n / 16;
}
size_t Half(size_t n)
{
  return n / 2;
}

const PlanarFormat kFormats[] = {
    {"yuv420p_2_rgb24", false, Quarter},   {"yvu420p_2_rgb24", true, Quarter},   {"yuv411p_2_rgb24", false, Quarter},
    {"yuv410p_2_rgb24", false, Sixteenth}, {"yvu410p_2_rgb24", true, Sixteenth}, {"yuv422p_2_rgb24", false, Half},
};

// A w x h frame with every luma y and every chroma sample u, v.
std::vector<uint8_t> Uniform(const PlanarFormat& f, int w, int h, uint8_t y, uint8_t u, uint8_t v)
{
  const size_t n = static_cast<size_t>(w) * h;
  const size_t off = f.second(n);
  std::vector<uint8_t> frame(n + 2 * off, y);
  const auto first = frame.begin() + static_cast<std::ptrdiff_t>(n);
  const auto second = first + static_cast<std::ptrdiff_t>(off);
  std::fill(first, second, f.vFirst ? v : u);
  std::fill(second, frame.end(), f.vFirst ? u : v);
  return frame;
}

struct RuleCase {
  uint8_t y, u, v;
  uint8_t r, g, b;     // by the 16.16 rule
  uint8_t r8, g8, b8;  // by the 8-bit rule
};

const RuleCase kCases[] = {
    {255, 128, 128, 255, 255, 255, 255, 255, 255},  // 255 * 65536 stays under the upper clamp
    {1, 128, 128, 1, 1, 1, 1, 1, 1},
    {0, 128, 128, 0, 0, 0, 0, 0, 0},
    {100, 128, 128, 100, 100, 100, 100, 100, 100},
    {128, 0, 0, 0, 255, 0, 0, 255, 0},
    {128, 255, 255, 255, 0, 255, 255, 0, 255},
    {81, 90, 240, 238, 14, 13, 238, 14, 13},
    {145, 54, 34, 13, 237, 13, 13, 238, 13},  // where the two rules part
};

TEST(PlanarYuvConverters, RuleExamples)
{
  const int w = 68, h = 8;
  for (const auto& f : kFormats) {
    const bool rule8 =
        std::string(f.conv).find("410") != std::string::npos || std::string(f.conv).find("422") != std::string::npos;
    for (const auto& c : kCases) {
      std::vector<uint8_t> expected;
      for (int i = 0; i < w * h; ++i) {
        if (rule8) {
          expected.insert(expected.end(), {c.r8, c.g8, c.b8});
        } else {
          expected.insert(expected.end(), {c.r, c.g, c.b});
        }
      }
      for (const auto& path : RunnablePaths(Converter(f.conv))) {
        EXPECT_EQ(RunGuarded(path.fn, w, h, Uniform(f, w, h, c.y, c.u, c.v)), expected)
            << f.conv << " " << path.name << " Y=" << int{c.y} << " U=" << int{c.u} << " V=" << int{c.v};
      }
    }
  }
}

TEST(PlanarYuvConverters, Yu12BlocksShareChromaAndYv12IsTheSwap)
{
  // 4 x 2: two blocks; the first chroma pair is neutral, the second strongly coloured.
  const std::vector<uint8_t> yu12 = {100, 100, 100, 100, 100, 100, 100, 100, /*U*/ 128, 0, /*V*/ 128, 255};
  const std::vector<uint8_t> yv12 = {100, 100, 100, 100, 100, 100, 100, 100, /*V*/ 128, 255, /*U*/ 128, 0};
  for (const auto& path : RunnablePaths(Converter("yuv420p_2_rgb24"))) {
    const auto image = RunGuarded(path.fn, 4, 2, yu12);
    for (const int px : {0, 1, 4, 5}) EXPECT_EQ(image[3 * px + 1], 100) << path.name << " pixel " << px;
    for (const int px : {2, 3, 6, 7}) EXPECT_NE(image[3 * px + 1], 100) << path.name << " pixel " << px;
    EXPECT_EQ(RunGuarded(Converter("yvu420p_2_rgb24").best, 4, 2, yv12), image);
  }
}

TEST(PlanarYuvConverters, FrameLayoutsReadExactlyTheirPlanes)
{
  // "411P" 8 x 2 reads 24 bytes and fills all 48 image bytes; the frame ends
  // against a protected page, so a longer read faults.
  {
    std::vector<uint8_t> frame(24, 128);
    for (int i = 0; i < 16; ++i) frame[i] = static_cast<uint8_t>(10 + i);
    for (const auto& path : RunnablePaths(Converter("yuv411p_2_rgb24"))) {
      const auto image = RunGuarded(path.fn, 8, 2, frame, 0xEE);
      for (size_t px = 0; px < 16; ++px) EXPECT_EQ(image[3 * px], 10 + px) << path.name;
    }
  }
  // "YUV9" 6 x 6: only the top-left 4 x 4 pixels are written, with the chroma
  // at offsets 36 and 38 (U, V); 40 bytes are read.
  {
    std::vector<uint8_t> frame(40, 90);
    frame[36] = 128;
    frame[38] = 128;
    for (const auto& path : RunnablePaths(Converter("yuv410p_2_rgb24"))) {
      const auto image = RunGuarded(path.fn, 6, 6, frame, 0xEE);
      for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 6; ++col) {
          const uint8_t want = (row < 4 && col < 4) ? 90 : 0xEE;
          for (int k = 0; k < 3; ++k) ASSERT_EQ(image[3 * (row * 6 + col) + k], want) << path.name;
        }
    }
  }
  // "422P": pixels 2m and 2m + 1 share chroma sample m.
  {
    std::vector<uint8_t> frame = {50, 50, 50, 50, 50, 50, /*U*/ 128, 0, 128, /*V*/ 128, 0, 128};
    const auto image = RunGuarded(Converter("yuv422p_2_rgb24").best, 3, 2, frame);
    for (const size_t px : {0, 1, 4, 5}) EXPECT_EQ(image[3 * px], 50);
    for (const size_t px : {2, 3}) EXPECT_EQ(image[3 * px], 0);
  }
}

// Neutral chroma, luma = pixel index: the written pixels show where each
// walk lands, including the cursor drift of odd sizes.
TEST(PlanarYuvConverters, OddSizesWriteTheseAndOnlyThesePixels)
{
  struct Case {
    const char* conv;
    int w, h;
    std::vector<int> written;
  };
  const Case cases[] = {
      {"yuv420p_2_rgb24", 3, 4, {0, 1, 3, 4, 5, 6, 8, 9}},  // row pairs move on 2w - 1
      {"yuv420p_2_rgb24", 4, 3, {0, 1, 2, 3, 4, 5, 6, 7}},  // odd height: last row left
      {"yvu420p_2_rgb24", 1, 4, {}},
      {"yuv411p_2_rgb24", 5, 2, {0, 1, 2, 3, 4, 5, 6, 7}},  // rows move on 4, not 5
      {"yuv411p_2_rgb24", 3, 3, {}},
      {"yuv410p_2_rgb24", 5, 5, {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18}},
      {"yvu410p_2_rgb24", 3, 8, {}},
      {"yuv422p_2_rgb24", 3, 3, {0, 1, 2, 3, 4, 5, 6, 7}},  // flat pairs, last pixel left
  };
  for (const auto& c : cases) {
    const PlanarFormat& f = *std::find_if(std::begin(kFormats), std::end(kFormats),
                                          [&](const PlanarFormat& p) { return std::string(p.conv) == c.conv; });
    auto frame = Uniform(f, c.w, c.h, 0, 128, 128);
    for (int i = 0; i < c.w * c.h; ++i) frame[i] = static_cast<uint8_t>(i + 1);
    for (const auto& path : RunnablePaths(Converter(c.conv))) {
      const auto image = RunGuarded(path.fn, c.w, c.h, frame, 0xEE);
      for (int px = 0; px < c.w * c.h; ++px) {
        const bool written = std::find(c.written.begin(), c.written.end(), px) != c.written.end();
        ASSERT_EQ(image[3 * static_cast<size_t>(px)], written ? px + 1 : 0xEE)
            << c.conv << " " << path.name << " pixel " << px;
      }
    }
  }
}

TEST(PlanarYuvConverters, BlockWritersPlacement)
{
  std::vector<uint8_t> image(18, 0xEE);
  move420block(1, 2, 3, 4, 0, 0, 3, image.data());
  const std::vector<uint8_t> want420 = {1, 1, 1, 2, 2, 2, 0xEE, 0xEE, 0xEE, 3, 3, 3, 4, 4, 4, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(image, want420);
  std::vector<uint8_t> row(12);
  move411block(1, 2, 3, 4, 0, 0, row.data());
  EXPECT_EQ(row, (std::vector<uint8_t>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
}

}  // namespace
