// The shortcuts of the counterpart codes on frames taller and wider than
// their strips and kernel blocks: every level's form against the scalar
// definition (the rewrite into the counterpart's frame), the frame ending
// against a protected page. The counterpart tests pin the codes to their
// counterparts at small sizes; these sizes cross the deep Bayer's strips of
// 16 rows, odd heights included, and the parts of a row it narrows beside
// the demosaic (a row ending just past a part, or just short of one).
#include <gtest/gtest.h>

#include "ConvertTestSupport.h"
#include "convert/Converters.h"

using namespace converttest;

namespace {

struct ShortcutCase {
  const char* name;
  Plain plain, c, sse2, ssse3, avx2;
  size_t (*bytes)(size_t w, size_t h);  // the packed frame
};

size_t Words(size_t w, size_t h)
{
  return 2 * w * h;
}
size_t Csi10(size_t w, size_t h)
{
  return (w + 3) / 4 * 5 * h;
}
size_t Csi12(size_t w, size_t h)
{
  return (w + 1) / 2 * 3 * h;
}
size_t Csi14(size_t w, size_t h)
{
  return (w + 3) / 4 * 7 * h;
}
size_t Semi420(size_t w, size_t h)
{
  return w * h + (w + 1) / 2 * 2 * ((h + 1) / 2);
}
size_t Semi444(size_t w, size_t h)
{
  return 3 * w * h;
}
size_t Planar422(size_t w, size_t h)
{
  return w * h + 2 * (w * h / 2);
}
size_t Semi420Words(size_t w, size_t h)
{
  return 2 * Semi420(w, h);
}

#define SHORTCUT_CASE(name, bytes)                                       \
  ShortcutCase                                                           \
  {                                                                      \
#name, name, name##_C, name##_SSE2, name##_SSSE3, name##_AVX2, bytes \
  }

const ShortcutCase kCases[] = {
    SHORTCUT_CASE(sbggr10_2_rgb24, Words),
    SHORTCUT_CASE(srggb12_2_rgb24, Words),
    SHORTCUT_CASE(sgbrg14_exchanged_2_rgb24, Words),
    SHORTCUT_CASE(sgbrg16_2_rgb24, Words),
    SHORTCUT_CASE(sbggr10p_2_rgb24, Csi10),
    SHORTCUT_CASE(srggb12p_2_rgb24, Csi12),
    SHORTCUT_CASE(sgbrg14p_exchanged_2_rgb24, Csi14),
    SHORTCUT_CASE(y10_2_rgb24, Words),
    SHORTCUT_CASE(y12p_2_rgb24, Csi12),
    SHORTCUT_CASE(nv12_2_rgb24, Semi420),
    SHORTCUT_CASE(p010_2_rgb24, Semi420Words),
    SHORTCUT_CASE(yvyu_2_rgb24, Words),
    SHORTCUT_CASE(rgb565x_2_rgb24, Words),
    SHORTCUT_CASE(y16be_2_rgb24, Words),
    SHORTCUT_CASE(yvu422p_2_rgb24, Planar422),
    SHORTCUT_CASE(nv42_2_rgb24, Semi444),
};

TEST(CounterpartShortcuts, EveryLevelEqualsTheScalarDefinitionAcrossStrips)
{
  constexpr int kPart = kBayerAheadColumns;
  const int sizes[][2] = {{64, 40},        {66, 33},        {37, 17},  {130, 16}, {34, 1}, {2 * kPart + 5, 35},
                          {kPart + 2, 18}, {kPart - 1, 19}, {kPart, 3}};
  uint32_t seed = 11;
  for (const auto& k : kCases) {
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      const std::vector<uint8_t> frame = RandomBytes(k.bytes(static_cast<size_t>(w), static_cast<size_t>(h)), seed++);
      const std::vector<uint8_t> want = RunGuarded(k.c, w, h, frame);
      std::vector<std::pair<const char*, Plain>> forms = {{"best", k.plain}, {"SSE2", k.sse2}};
      if (CpuSimdLevel() >= kSimdSsse3) forms.push_back({"SSSE3", k.ssse3});
      if (CpuSimdLevel() >= kSimdAvx2) forms.push_back({"AVX2", k.avx2});
      for (const auto& [level, fn] : forms) {
        EXPECT_EQ(RunGuarded(fn, w, h, frame), want) << k.name << " " << w << "x" << h << " at " << level;
      }
    }
  }
}

}  // namespace
