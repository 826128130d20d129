/*
 * Checks the converters from packed YUV to RGB24 on every path that RunnablePaths hands back for
 * them. One test fills a frame with a single colour and so checks the arithmetic; the other gives
 * each pixel its own luma and so checks placement. Both work out the expected image on their own
 * and compare it with the result of RunGuarded, so no path serves as the reference for another.
 */
#include <gtest/gtest.h>

#include "ConvertTestSupport.h"

using namespace converttest;

namespace {

struct YuvCase {
  uint8_t y, u, v;
  uint8_t r, g, b;
};

// The 8-bit rule at its telling points.
const YuvCase kRule8Cases[] = {
    {0, 128, 128, 0, 0, 0},         {77, 128, 128, 77, 77, 77},   {255, 128, 128, 255, 255, 255},
    {128, 0, 0, 0, 255, 0},         {128, 255, 255, 255, 0, 255}, {0, 0, 0, 0, 136, 0},
    {255, 255, 255, 255, 121, 255}, {81, 90, 240, 238, 14, 13},   {145, 54, 34, 13, 238, 13},
};

// A frame of one packed format in which every pixel has the given samples.
std::vector<uint8_t> PackedFrame(const std::string& conv, int pixels, uint8_t y, uint8_t u, uint8_t v)
{
  std::vector<uint8_t> f;
  if (conv == "yuyv_2_rgb24") {
    for (int i = 0; i < pixels / 2; ++i) f.insert(f.end(), {y, u, y, v});
  } else if (conv == "uyvy_2_rgb24") {
    for (int i = 0; i < pixels / 2; ++i) f.insert(f.end(), {u, y, v, y});
  } else {
    // Six bytes carry four pixels that share one U and one V. The integer division drops an
    // incomplete group, so callers wanting a full frame pass a multiple of four.
    for (int i = 0; i < pixels / 4; ++i) f.insert(f.end(), {u, y, y, v, y, y});
  }
  return f;
}

TEST(PackedYuvConverters, Rule8Examples)
{
  // 72 * 3 = 216 pixels divide evenly into groups of two and of four, so no format leaves a tail
  // here.
  const int w = 72, h = 3;
  for (const char* conv : {"yuyv_2_rgb24", "uyvy_2_rgb24", "yuv411_2_rgb24"}) {
    for (const auto& c : kRule8Cases) {
      std::vector<uint8_t> expected;
      for (int i = 0; i < w * h; ++i) expected.insert(expected.end(), {c.r, c.g, c.b});
      for (const auto& path : RunnablePaths(Converter(conv))) {
        EXPECT_EQ(RunGuarded(path.fn, w, h, PackedFrame(conv, w * h, c.y, c.u, c.v)), expected)
            << conv << " " << path.name << " Y=" << int{c.y} << " U=" << int{c.u} << " V=" << int{c.v};
      }
    }
  }
}

// Neutral chroma makes each written pixel grey at its own luma, so the image
// shows which pixel each source luma landed on.
TEST(PackedYuvConverters, OddSizesDriftAndLeaveTheTailAsHandedOver)
{
  struct Case {
    const char* conv;
    int w, h;
    size_t writtenBytes;  // from the start of the image; the rest stays as handed over
  };
  // The 4:2:2 formats convert w / 2 pairs per row with no gap between rows: 5 x 3 gives 2 * 3
  // pairs, 12 pixels, 36 bytes. The 4:1:1 format counts groups over the whole image: 67 * 3 = 201
  // pixels give 50 groups, 600 bytes.
  const Case cases[] = {
      {"yuyv_2_rgb24", 1, 5, 0},    {"uyvy_2_rgb24", 1, 5, 0},    {"yuyv_2_rgb24", 5, 3, 36},
      {"uyvy_2_rgb24", 5, 3, 36},   {"yuyv_2_rgb24", 33, 7, 672}, {"uyvy_2_rgb24", 65, 9, 1728},
      {"yuv411_2_rgb24", 5, 2, 24}, {"yuv411_2_rgb24", 3, 1, 0},  {"yuv411_2_rgb24", 67, 3, 600},
  };
  for (const auto& c : cases) {
    const size_t pixels = static_cast<size_t>(c.w) * c.h;
    std::vector<uint8_t> frame, lumas;
    if (std::string(c.conv) == "yuv411_2_rgb24") {
      for (size_t g = 0; g < pixels / 4; ++g) {
        const auto y = [&](int k) { return static_cast<uint8_t>((4 * g + k) % 251); };
        frame.insert(frame.end(), {128, y(0), y(1), 128, y(2), y(3)});
      }
    } else {
      const bool yuyv = std::string(c.conv) == "yuyv_2_rgb24";
      // The frame holds just the pairs that are converted, 24 bytes for 5 x 3 rather than 30.
      for (size_t p = 0; p < static_cast<size_t>(c.h) * (c.w / 2); ++p) {
        const auto y1 = static_cast<uint8_t>((2 * p) % 251), y2 = static_cast<uint8_t>((2 * p + 1) % 251);
        if (yuyv) {
          frame.insert(frame.end(), {y1, 128, y2, 128});
        } else {
          frame.insert(frame.end(), {128, y1, 128, y2});
        }
      }
    }
    for (const auto& path : RunnablePaths(Converter(c.conv))) {
      const auto image = RunGuarded(path.fn, c.w, c.h, frame, 0xEE);
      for (size_t i = 0; i < image.size(); ++i) {
        // Three image bytes share one luma, hence i / 3; the modulus must match the one used to
        // build the frame.
        const uint8_t want = i < c.writtenBytes ? static_cast<uint8_t>((i / 3) % 251) : 0xEE;
        ASSERT_EQ(image[i], want) << c.conv << " " << path.name << " " << c.w << "x" << c.h << " byte " << i;
      }
    }
  }
}

}  // namespace
