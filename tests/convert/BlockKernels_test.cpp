// The block kernels of the codes that reuse a converter's rule with their
// bytes in another order (against the scalar converter each is pinned to, on
// the source rearranged into that converter's order) and of the narrowing of
// deep samples (against the rule written out here): each kernel at every
// level this CPU runs, at run lengths around every kernel's block, the source
// and image ending against protected pages.
#include <gtest/gtest.h>

#include <functional>

#include "ConvertTestSupport.h"
#include "convert/ConverterKernels.h"

using namespace converttest;

namespace {

struct KernelCase {
  const char* name;
  LevelKernels<BlockKernel> kernels;
  size_t srcUnit, dstUnit;  // bytes a unit (pixel or pixel pair) reads and writes
  // The image of n units by the pinned converter, the source rearranged.
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>& src, size_t n)> expected;
};

// Each unit of `src` (`unit` bytes) rearranged: byte i of the result's unit
// is byte order[i] of the source's.
std::vector<uint8_t> Rearranged(const std::vector<uint8_t>& src, size_t unit, std::initializer_list<int> order)
{
  std::vector<uint8_t> out(src.size());
  for (size_t u = 0; u + unit <= src.size(); u += unit) {
    size_t i = 0;
    for (int from : order) out[u + i++] = src[u + static_cast<size_t>(from)];
  }
  return out;
}

std::vector<uint8_t> Image(Plain fn, int w, int h, const std::vector<uint8_t>& frame)
{
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  if (!out.empty()) fn(w, h, frame.data(), out.data());
  return out;
}

const KernelCase kCases[] = {
    {"yvyu_blocks", VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, yvyu_blocks), 4, 6,
     [](const std::vector<uint8_t>& s, size_t n) {
       return Image(yuyv_2_rgb24_C, static_cast<int>(2 * n), 1, Rearranged(s, 4, {0, 3, 2, 1}));
     }},
    {"vyuy_blocks", VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, vyuy_blocks), 4, 6,
     [](const std::vector<uint8_t>& s, size_t n) {
       return Image(uyvy_2_rgb24_C, static_cast<int>(2 * n), 1, Rearranged(s, 4, {2, 1, 0, 3}));
     }},
    {"xrgb32_blocks", VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, xrgb32_blocks), 4, 3,
     [](const std::vector<uint8_t>& s, size_t n) {
       return Image(rgb32_2_rgb24_C, static_cast<int>(n), 1, Rearranged(s, 4, {1, 2, 3, 0}));
     }},
    {"xbgr32_blocks", VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, xbgr32_blocks), 4, 3,
     [](const std::vector<uint8_t>& s, size_t n) {
       return Image(bgr32_2_rgb24_C, static_cast<int>(n), 1, Rearranged(s, 4, {1, 2, 3, 0}));
     }},
};

// Deep samples narrowed to their 8 most significant bits: words of `bits`
// significant bits, bits above them dropped.
std::vector<uint8_t> WordsMsb(const std::vector<uint8_t>& s, int bits)
{
  std::vector<uint8_t> out(s.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned word = s[2 * i] | (unsigned{s[2 * i + 1]} << 8);
    out[i] = static_cast<uint8_t>(word >> (bits - 8));
  }
  return out;
}

// CSI-2 groups of `group` bytes to their first `high` bytes.
std::vector<uint8_t> LeadingBytes(const std::vector<uint8_t>& s, size_t group, size_t high)
{
  std::vector<uint8_t> out;
  for (size_t g = 0; g + group <= s.size(); g += group) {
    for (size_t b = 0; b < high; ++b) out.push_back(s[g + b]);
  }
  return out;
}

const KernelCase kNarrowingCases[] = {
    {"msb10_blocks", VIDPROBE_LEVEL_KERNELS(BlockKernelFn, msb10_blocks), 2, 1,
     [](const std::vector<uint8_t>& s, size_t) { return WordsMsb(s, 10); }},
    {"msb12_blocks", VIDPROBE_LEVEL_KERNELS(BlockKernelFn, msb12_blocks), 2, 1,
     [](const std::vector<uint8_t>& s, size_t) { return WordsMsb(s, 12); }},
    {"msb14_blocks", VIDPROBE_LEVEL_KERNELS(BlockKernelFn, msb14_blocks), 2, 1,
     [](const std::vector<uint8_t>& s, size_t) { return WordsMsb(s, 14); }},
    {"msb16_blocks", VIDPROBE_LEVEL_KERNELS(BlockKernelFn, msb16_blocks), 2, 1,
     [](const std::vector<uint8_t>& s, size_t) { return WordsMsb(s, 16); }},
    {"lsb16_blocks", VIDPROBE_LEVEL_KERNELS(BlockKernelFn, lsb16_blocks), 2, 1,
     [](const std::vector<uint8_t>& s, size_t) { return WordsMsb(s, 8); }},
    {"swap16_blocks", VIDPROBE_LEVEL_KERNELS(BlockKernelFn, swap16_blocks), 2, 2,
     [](const std::vector<uint8_t>& s, size_t) {
       return Rearranged(s, 2, {1, 0});
     }},
    {"csi10_blocks", VIDPROBE_LEVEL_KERNELS_UP_TO_SSSE3(BlockKernelFn, csi10_blocks), 5, 4,
     [](const std::vector<uint8_t>& s, size_t) { return LeadingBytes(s, 5, 4); }},
    {"csi12_blocks", VIDPROBE_LEVEL_KERNELS_UP_TO_SSSE3(BlockKernelFn, csi12_blocks), 3, 2,
     [](const std::vector<uint8_t>& s, size_t) { return LeadingBytes(s, 3, 2); }},
    {"csi14_blocks", VIDPROBE_LEVEL_KERNELS_UP_TO_SSSE3(BlockKernelFn, csi14_blocks), 7, 4,
     [](const std::vector<uint8_t>& s, size_t) { return LeadingBytes(s, 7, 4); }},
};

void CheckEveryLevel(const KernelCase& k)
{
  for (size_t n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 100, 257}) {
    const std::vector<uint8_t> frame = RandomBytes(n * k.srcUnit, static_cast<uint32_t>(n * 7 + k.srcUnit));
    const std::vector<uint8_t> whole = k.expected(frame, n);
    for (SimdLevel level : RunnableLevels()) {
      const BlockKernel kernel = KernelAt(k.kernels, level);
      if (!kernel) continue;
      GuardedBuffer src(frame.size());
      src.Fill(frame);
      GuardedBuffer dst(n * k.dstUnit);
      std::memset(dst.data(), 0xA5, dst.size());
      const size_t done = kernel(src.data(), dst.data(), n);
      ASSERT_LE(done, n) << k.name << " at " << LevelName(level);
      if (n >= 64) {
        EXPECT_GT(done, 0u) << k.name << " at " << LevelName(level) << " did nothing of " << n;
      }
      std::vector<uint8_t> expected = whole;
      std::fill(expected.begin() + static_cast<std::ptrdiff_t>(done * k.dstUnit), expected.end(), uint8_t{0xA5});
      EXPECT_EQ(dst.Contents(), expected) << k.name << " n " << n << " at " << LevelName(level);
    }
  }
}

TEST(BlockKernels, NarrowingKeepsTheEightMostSignificantBits)
{
  for (const auto& k : kNarrowingCases) CheckEveryLevel(k);
}

TEST(BlockKernels, EveryLevelEqualsThePinnedConverter)
{
  for (const auto& k : kCases) CheckEveryLevel(k);
}

}  // namespace
