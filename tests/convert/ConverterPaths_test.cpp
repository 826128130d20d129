// Every optimised path of every converter against its scalar definition, at
// awkward sizes, with the frame and the image each ending against a
// protected page; and the bounded forms against the plain ones on frames
// zero-padded to full length.
#include <gtest/gtest.h>

#include "ConvertTestSupport.h"

using namespace converttest;

namespace {

struct Size {
  int w, h;
};

const Size kSizes[] = {{0, 0},  {0, 5},  {5, 0},  {1, 1},   {1, 7},   {2, 1},   {3, 5},   {5, 3},   {4, 4},  {7, 2},
                       {6, 6},  {15, 3}, {16, 2}, {17, 4},  {31, 3},  {32, 2},  {33, 5},  {47, 3},  {63, 4}, {64, 4},
                       {65, 6}, {95, 2}, {97, 3}, {127, 3}, {130, 7}, {161, 5}, {200, 9}, {321, 3}, {640, 4}};

TEST(ConverterPaths, EveryPathMatchesTheScalarDefinition)
{
  uint32_t seed = 1;
  for (const auto& conv : AllConverters()) {
    for (const Size s : kSizes) {
      const auto frame = RandomBytes(conv.need(s.w, s.h), seed++);
      const auto expected = RunGuarded(conv.c, s.w, s.h, frame);
      for (const auto& path : RunnablePaths(conv)) {
        EXPECT_EQ(RunGuarded(path.fn, s.w, s.h, frame), expected)
            << conv.name << " " << path.name << " at " << s.w << "x" << s.h;
      }
    }
  }
}

TEST(ConverterPaths, BoundedFormSeesZerosPastTheFrameEnd)
{
  uint32_t seed = 100;
  for (const auto& conv : AllConverters()) {
    for (const Size s : {Size{1, 1}, Size{7, 5}, Size{16, 4}, Size{33, 5}, Size{130, 7}}) {
      const size_t need = conv.need(s.w, s.h);
      const auto full = RandomBytes(need + 16, seed++);
      for (const size_t len : {size_t{0}, size_t{1}, need / 3, need / 2, need > 0 ? need - 1 : 0, need, need + 16}) {
        // Expected: the plain scalar form on the first `len` bytes, zero-padded.
        std::vector<uint8_t> padded(need, 0);
        std::copy_n(full.begin(), std::min(len, need), padded.begin());
        const auto expected = RunGuarded(conv.c, s.w, s.h, padded);

        GuardedBuffer src(len);
        src.Fill(full);
        GuardedBuffer dst(static_cast<size_t>(s.w) * s.h * 3);
        std::memset(dst.data(), 0xA5, dst.size());
        conv.bounded(s.w, s.h, src.data(), len, dst.data());
        EXPECT_EQ(dst.Contents(), expected) << conv.name << " at " << s.w << "x" << s.h << ", " << len << " bytes";
      }
    }
  }
}

// A pinned level is the level the plain and bounded forms use, never above
// the CPU's, and every level gives the scalar definition's bytes.
TEST(ConverterPaths, PinnedLevelsGiveTheScalarResult)
{
  const int w = 67, h = 5;
  for (const SimdLevel level : {kSimdScalar, kSimdSse2, kSimdSsse3, kSimdAvx2}) {
    PinnedLevel pin(level);
    EXPECT_EQ(SimdLevelInUse(), std::min(level, CpuSimdLevel()));
    uint32_t seed = 300;
    for (const auto& conv : AllConverters()) {
      const auto frame = RandomBytes(conv.need(w, h), seed++);
      const auto expected = RunGuarded(conv.c, w, h, frame);
      EXPECT_EQ(RunGuarded(conv.best, w, h, frame), expected) << conv.name << " pinned to " << LevelName(level);
      GuardedBuffer src(frame.size());
      src.Fill(frame);
      std::vector<uint8_t> image(expected.size(), 0xA5);
      conv.bounded(w, h, src.data(), frame.size(), image.data());
      EXPECT_EQ(image, expected) << conv.name << " bounded, pinned to " << LevelName(level);
    }
  }
  EXPECT_EQ(SimdLevelInUse(), CpuSimdLevel());
}

// Unaligned frame and image starts must not change anything.
TEST(ConverterPaths, UnalignedBuffers)
{
  for (const auto& conv : AllConverters()) {
    const int w = 98, h = 6;
    const auto frame = RandomBytes(conv.need(w, h) + 3, 7);
    const auto expected = RunGuarded(conv.c, w, h, frame);
    for (const auto& path : RunnablePaths(conv)) {
      std::vector<uint8_t> src(frame.size() + 1), dst(static_cast<size_t>(w) * h * 3 + 1, 0xA5);
      std::copy(frame.begin(), frame.end(), src.begin() + 1);
      path.fn(w, h, src.data() + 1, dst.data() + 1);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dst.begin() + 1)) << conv.name << " " << path.name;
    }
  }
}

}  // namespace
