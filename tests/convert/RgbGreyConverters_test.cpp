/*
 * Checks the RGB and grey converters to RGB24, the behaviour of all converters on empty frames,
 * and the in-place exchange of red and blue. Converter tests go through RunnablePaths, so each
 * variant offered there meets the same expectations. The swap functions have another signature and
 * are therefore listed by hand.
 */
#include <gtest/gtest.h>

#include "ConvertTestSupport.h"

using namespace converttest;

namespace {

struct PixelCase {
  const char* converter;
  std::vector<uint8_t> bytes;  // one source pixel
  uint8_t r, g, b;
};

// Each pixel is repeated across a frame long enough for every vector loop,
// and every path must give the same three bytes everywhere.
TEST(RgbGreyConverters, PixelExamples)
{
  // 16-bit pixels are stored low byte first and their fields are shifted up without filling the
  // low bits, so a full 5-bit field gives 248, not 255. For 565, bytes 0x34, 0x12 form 0x1234: red
  // 2 * 8 = 16, green 17 * 4 = 68, blue 20 * 8 = 160.
  const PixelCase cases[] = {
      {"rgb555_2_rgb24", {0xFF, 0x7F}, 248, 248, 248},  // w = 0x7FFF
      {"rgb555_2_rgb24", {0x00, 0x80}, 0, 0, 0},        // bit 15 ignored
      {"rgb555_2_rgb24", {0x00, 0x7C}, 248, 0, 0},        {"rgb555_2_rgb24", {0xE0, 0x03}, 0, 248, 0},
      {"rgb555_2_rgb24", {0x1F, 0x00}, 0, 0, 248},        {"rgb565_2_rgb24", {0xFF, 0xFF}, 248, 252, 248},
      {"rgb565_2_rgb24", {0x00, 0xF8}, 248, 0, 0},        {"rgb565_2_rgb24", {0xE0, 0x07}, 0, 252, 0},
      {"rgb565_2_rgb24", {0x1F, 0x00}, 0, 0, 248},        {"rgb565_2_rgb24", {0x34, 0x12}, 16, 68, 160},
      {"grey16_2_rgb24", {0x34, 0x12}, 0x12, 0x12, 0x12}, {"rgb32_2_rgb24", {10, 20, 30, 40}, 10, 20, 30},
      {"bgr32_2_rgb24", {10, 20, 30, 40}, 30, 20, 10},    {"rgb24_2_rgb24", {10, 20, 30}, 10, 20, 30},
      {"bgr24_2_rgb24", {10, 20, 30}, 30, 20, 10},        {"grey8_2_rgb24", {77}, 77, 77, 77},
  };
  // The odd width makes 201 pixels, which is no multiple of a power-of-two block, so leftover
  // pixels are checked too.
  const int w = 67, h = 3;
  for (const auto& c : cases) {
    std::vector<uint8_t> frame;
    for (int i = 0; i < w * h; ++i) frame.insert(frame.end(), c.bytes.begin(), c.bytes.end());
    std::vector<uint8_t> expected;
    for (int i = 0; i < w * h; ++i) expected.insert(expected.end(), {c.r, c.g, c.b});
    for (const auto& path : RunnablePaths(Converter(c.converter))) {
      EXPECT_EQ(RunGuarded(path.fn, w, h, frame), expected) << c.converter << " " << path.name;
    }
  }
}

TEST(RgbGreyConverters, ZeroPixelsWriteNothing)
{
  for (const auto& conv : AllConverters()) {
    for (const auto& path : RunnablePaths(conv)) {
      uint8_t canary[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      const uint8_t src[8] = {};
      // Either dimension alone being zero must be enough to stop the first write.
      path.fn(0, 7, src, canary);
      path.fn(7, 0, src, canary);
      EXPECT_EQ(canary[0], 1) << conv.name << " " << path.name;
    }
  }
}

using SwapFn = void (*)(uint8_t*, int, int);

TEST(RgbGreyConverters, SwapRedBlueExchangesBytesZeroAndTwo)
{
  const SwapFn paths[] = {SwapRedBluePPM_C, SwapRedBluePPM_SSE2, SwapRedBluePPM};
  for (const SwapFn swap : paths) {
    // The widths lie below, on and just past multiples of 16 and 32, to exercise both block loops
    // and remainders.
    for (const int w : {1, 5, 16, 31, 32, 33, 95, 97, 200}) {
      const int h = 3;
      const auto image = RandomBytes(static_cast<size_t>(w) * h * 3, w);
      GuardedBuffer buf(image.size());
      buf.Fill(image);
      swap(buf.data(), w, h);
      // The swap works in place, so the result is copied out before the second swap changes the
      // buffer again.
      auto got = buf.Contents();
      for (size_t i = 0; i < image.size(); i += 3) {
        ASSERT_EQ(got[i], image[i + 2]) << "width " << w << " byte " << i;
        ASSERT_EQ(got[i + 1], image[i + 1]);
        ASSERT_EQ(got[i + 2], image[i]);
      }
      swap(buf.data(), w, h);
      EXPECT_EQ(buf.Contents(), image) << "twice gives back the image, width " << w;
    }
  }
  // The AVX2 version is kept out of the list above because its instructions would fault on a
  // processor lacking them; here it is compared with the plain C result.
  if (CpuSimdLevel() >= kSimdAvx2) {
    const auto image = RandomBytes(size_t{97} * 5 * 3, 9);
    auto a = image, b = image;
    SwapRedBluePPM_C(a.data(), 97, 5);
    SwapRedBluePPM_AVX2(b.data(), 97, 5);
    EXPECT_EQ(a, b);
  }
  // Zero and negative widths must return early; swapping even one pixel would turn the leading 1
  // into 3.
  uint8_t untouched[3] = {1, 2, 3};
  SwapRedBluePPM(untouched, 0, 1);
  SwapRedBluePPM(untouched, -1, 1);
  EXPECT_EQ(untouched[0], 1);
}

}  // namespace
