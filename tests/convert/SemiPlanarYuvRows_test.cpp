#include <gtest/gtest.h>

#include <array>

#include "ConvertTestSupport.h"
#include "convert/ConverterKernels.h"

using namespace converttest;

namespace {

struct SemiFormat {
  const char* name;
  int layout;
  int rowsPerChroma;  // luma rows one chroma row serves
  bool vFirst;
  int share;  // pixels of a row one chroma pair serves
};

const SemiFormat kFormats[] = {
    {"NV12", kSemiNv12, 2, false, 2}, {"NV21", kSemiNv21, 2, true, 2},  {"NV16", kSemiNv16, 1, false, 2},
    {"NV61", kSemiNv61, 1, true, 2},  {"NV24", kSemiNv24, 1, false, 1}, {"NV42", kSemiNv42, 1, true, 1},
};

// Bytes of one chroma row: a pair for every `share` pixels.
size_t ChromaRowBytes(const SemiFormat& f, int width)
{
  return static_cast<size_t>(width / f.share) * 2;
}

// One semi-planar frame: its planes each end against a protected page, so a
// kernel reading past the last sample it needs faults.
struct SemiFrame {
  int w, h;
  size_t yStride, uvStride;
  GuardedBuffer luma, chroma;
  SemiFrame(const SemiFormat& f, int width, int height, size_t pad, uint32_t seed)
      : w(width),
        h(height),
        yStride(static_cast<size_t>(width) + pad),
        uvStride(ChromaRowBytes(f, width) + pad),
        luma((static_cast<size_t>(height) - 1) * yStride + static_cast<size_t>(width)),
        chroma((static_cast<size_t>(height / f.rowsPerChroma) - 1) * uvStride + ChromaRowBytes(f, width))
  {
    luma.Fill(RandomBytes(luma.size(), seed));
    chroma.Fill(RandomBytes(chroma.size(), seed + 1));
  }
};

std::vector<uint8_t> ConvertSemi(SimdLevel level, const SemiFormat& f, SemiFrame& s)
{
  GuardedBuffer out(static_cast<size_t>(s.w) * static_cast<size_t>(s.h) * 3);
  std::memset(out.data(), 0xA5, out.size());
  semiplanar_rows_2_rgb24(level, f.layout, s.w, s.h, s.luma.data(), s.yStride, s.chroma.data(), s.uvStride, out.data());
  return out.Contents();
}

// Sizes around every kernel's block (8, 16 and 32 pixels) and the odd ones.
const int kSizes[][2] = {{2, 2},  {3, 3},  {16, 2}, {17, 3}, {30, 4}, {32, 2}, {33, 5},
                         {48, 4}, {63, 6}, {64, 2}, {66, 3}, {96, 4}, {97, 7}, {130, 2}};

TEST(SemiPlanarYuvRows, EveryLevelEqualsTheScalarRule)
{
  for (const auto& f : kFormats) {
    for (const auto& size : kSizes) {
      if (size[1] < f.rowsPerChroma) continue;
      for (size_t pad : {size_t{0}, size_t{5}, size_t{64}}) {
        SemiFrame s(f, size[0], size[1], pad, static_cast<uint32_t>(size[0] * 131 + size[1] + pad));
        const std::vector<uint8_t> expected = ConvertSemi(kSimdScalar, f, s);
        for (SimdLevel level : RunnableLevels()) {
          EXPECT_EQ(ConvertSemi(level, f, s), expected)
              << f.name << " " << size[0] << "x" << size[1] << " pad " << pad << " at " << LevelName(level);
        }
      }
    }
  }
}

// The scalar rows give exactly the image of the planar converter on the
// same samples with the chroma planes taken apart (V first for NV21, NV61),
// and at 4:4:4 that of YUV3 (Y, U, V a pixel).
TEST(SemiPlanarYuvRows, ScalarRuleIsThePlanarCounterparts)
{
  for (const auto& f : kFormats) {
    for (const auto& size : {std::array<int, 2>{2, 2}, std::array<int, 2>{34, 6}, std::array<int, 2>{66, 4}}) {
      SemiFrame s(f, size[0], size[1], 3, 7);
      const size_t w = static_cast<size_t>(size[0]), h = static_cast<size_t>(size[1]);
      if (f.share == 1) {
        std::vector<uint8_t> triplets;
        for (size_t r = 0; r < h; ++r) {
          for (size_t x = 0; x < w; ++x) {
            const uint8_t* pair = s.chroma.data() + r * s.uvStride + 2 * x;
            triplets.insert(triplets.end(),
                            {s.luma.data()[r * s.yStride + x], pair[f.vFirst ? 1 : 0], pair[f.vFirst ? 0 : 1]});
          }
        }
        EXPECT_EQ(ConvertSemi(kSimdScalar, f, s), RunGuarded(yuv24_2_rgb24_C, size[0], size[1], triplets))
            << f.name << " " << size[0] << "x" << size[1];
        continue;
      }
      const size_t cw = w / 2, ch = h / f.rowsPerChroma;
      std::vector<uint8_t> planar(w * h + 2 * cw * ch);
      for (size_t r = 0; r < h; ++r) std::memcpy(&planar[r * w], s.luma.data() + r * s.yStride, w);
      for (size_t r = 0; r < ch; ++r) {
        for (size_t c = 0; c < cw; ++c) {
          const uint8_t* pair = s.chroma.data() + r * s.uvStride + 2 * c;
          planar[w * h + r * cw + c] = pair[f.vFirst ? 1 : 0];            // U plane
          planar[w * h + cw * ch + r * cw + c] = pair[f.vFirst ? 0 : 1];  // V plane
        }
      }
      const Plain counterpart = f.rowsPerChroma == 2 ? yuv420p_2_rgb24_C : yuv422p_2_rgb24_C;
      EXPECT_EQ(ConvertSemi(kSimdScalar, f, s), RunGuarded(counterpart, size[0], size[1], planar))
          << f.name << " " << size[0] << "x" << size[1];
    }
  }
}

}  // namespace
