// Bayer demosaic: the worked examples, a literal per-index model of the rules
// for even sizes, the chosen handling of odd and tiny frames, the bounded form,
// and every optimised path against the pixel-by-pixel path with frames placed
// against inaccessible pages.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BayerPaths.h"
#include "convert/Converters.h"

namespace {

const int kAllPaths[] = {kBayerPathPixel, kBayerPathScalar, kBayerPathSse2,
                         kBayerPathSsse3, kBayerPathAvx2,   kBayerPathBest};

std::string PathName(int path)
{
  static const char* const names[] = {"pixel", "scalar", "sse2", "ssse3", "avx2", "best"};
  return names[path];
}

std::vector<int> AvailablePaths()
{
  std::vector<int> paths;
  for (int p : kAllPaths) {
    if (BayerPathRuns(p)) paths.push_back(p);
  }
  return paths;
}

// A region of `size` bytes whose first or last byte touches an inaccessible
// page, so that any read or write beyond it faults at once.
class GuardedBytes {
 public:
  enum Side { kEndAtGuard, kStartAtGuard };
  GuardedBytes(size_t size, Side side) : size_(size)
  {
    const size_t page = static_cast<size_t>(getpagesize());
    const size_t body = (size + page - 1) / page * page;
    total_ = body + 2 * page;
    base_ = static_cast<uint8_t*>(mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) abort();
    mprotect(base_, page, PROT_NONE);
    mprotect(base_ + page + body, page, PROT_NONE);
    data_ = side == kEndAtGuard ? base_ + page + body - size : base_ + page;
  }
  ~GuardedBytes() { munmap(base_, total_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  void Fill(const uint8_t* src) { memcpy(data_, src, size_); }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_;
  size_t total_ = 0;
};

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::vector<uint8_t> Convert(int path, int pattern, int w, int h, const std::vector<uint8_t>& src, size_t srclen)
{
  std::vector<uint8_t> dst(static_cast<size_t>(w) * h * 3 + 1, 0xA5);
  RunBayerPath(path, pattern, w, h, src.data(), srclen, dst.data());
  EXPECT_EQ(dst.back(), 0xA5) << "wrote past the image";
  dst.pop_back();
  return dst;
}

// The rules exactly as stated by pixel index, for even width and height >= 2:
// row parity from i / W, position parity from i, border test on i.
std::vector<uint8_t> LiteralModel(int pattern, int w, int h, const std::vector<uint8_t>& src)
{
  std::vector<uint8_t> dst(static_cast<size_t>(w) * h * 3);
  if (w < 2 || h < 2) return dst;
  const int W = w;
  for (int i = 0; i < w * h; ++i) {
    // Neighbours outside the frame are only ever named by rules that are not
    // taken (the diagonal and cross sums are formed for every pixel).
    auto p = [&](int d) {
      const int at = i + d;
      return at >= 0 && at < w * h ? static_cast<int>(src[static_cast<size_t>(at)]) : 0;
    };
    const bool odd_row = (i / W) % 2 == 1;
    const bool odd_pos = i % 2 == 1;
    bool interior;
    if (!odd_row) {
      interior = i > W && (odd_pos ? i % W < W - 1 : i % W > 0);
    } else {
      interior = i < W * (h - 1) && (odd_pos ? i % W < W - 1 : i % W > 0);
    }
    const int diag = p(-W - 1) + p(-W + 1) + p(W - 1) + p(W + 1);
    const int cross = p(-1) + p(1) + p(W) + p(-W);
    int b0;
    int b1;
    int b2;
    if (pattern == kBayerBggr) {
      if (!odd_row && !odd_pos) {
        b0 = interior ? diag >> 2 : p(W + 1);
        b1 = interior ? cross >> 2 : (p(1) + p(W)) >> 1;
        b2 = p(0);
      } else if (!odd_row) {
        b0 = interior ? (p(W) + p(-W)) >> 1 : p(W);
        b1 = p(0);
        b2 = interior ? (p(-1) + p(1)) >> 1 : p(-1);
      } else if (!odd_pos) {
        b0 = interior ? (p(-1) + p(1)) >> 1 : p(1);
        b1 = p(0);
        b2 = interior ? (p(W) + p(-W)) >> 1 : p(-W);
      } else {
        b0 = p(0);
        b1 = interior ? cross >> 2 : (p(-1) + p(-W)) >> 1;
        b2 = interior ? diag >> 2 : p(-W - 1);
      }
    } else {
      if (!odd_row && !odd_pos) {
        b0 = interior ? (p(-1) + p(1)) >> 1 : p(1);
        b1 = p(0);
        b2 = interior ? (p(-W) + p(W)) >> 1 : p(W);
      } else if (!odd_row) {
        b0 = p(0);
        b1 = interior ? cross >> 2 : (p(-1) + p(W)) >> 1;
        b2 = interior ? diag >> 2 : p(W - 1);
      } else if (!odd_pos) {
        b0 = interior ? diag >> 2 : p(-W + 1);
        b1 = interior ? cross >> 2 : (p(1) + p(-W)) >> 1;
        b2 = p(0);
      } else {
        b0 = interior ? (p(-W) + p(W)) >> 1 : p(-W);
        b1 = p(0);
        b2 = interior ? (p(-1) + p(1)) >> 1 : p(-1);
      }
    }
    uint8_t* out = &dst[3 * static_cast<size_t>(i)];
    out[0] = static_cast<uint8_t>(b0);
    out[1] = static_cast<uint8_t>(b1);
    out[2] = static_cast<uint8_t>(b2);
  }
  return dst;
}

using Rgb = std::array<int, 3>;

Rgb PixelAt(const std::vector<uint8_t>& img, int index)
{
  const uint8_t* p = &img[3 * static_cast<size_t>(index)];
  return {p[0], p[1], p[2]};
}

struct ExampleCase {
  const char* name;
  int pattern;
  int w;
  int h;
  std::vector<uint8_t> frame;
  std::vector<std::pair<int, Rgb>> expected;  // pixel index, bytes in written order
};

std::vector<uint8_t> Ramp16()
{
  std::vector<uint8_t> v;
  for (int k = 1; k <= 16; ++k) v.push_back(static_cast<uint8_t>(10 * k));
  return v;
}

TEST(BayerDemosaic, WorkedExamplesOnEveryPath)
{
  const std::vector<ExampleCase> cases = {
      {"BA81 2x2",
       kBayerBggr,
       2,
       2,
       {10, 20, 30, 40},
       {{0, {40, 25, 10}}, {1, {40, 20, 10}}, {2, {40, 30, 10}}, {3, {40, 25, 10}}}},
      // sgbrg8 writes B, G, R; the dispatcher's swap makes it R, G, B.
      {"GBRG 2x2",
       kBayerGbrg,
       2,
       2,
       {20, 10, 40, 30},
       {{0, {10, 20, 40}}, {1, {10, 25, 40}}, {2, {10, 25, 40}}, {3, {10, 30, 40}}}},
      {"BA81 4x4 ramp",
       kBayerBggr,
       4,
       4,
       Ramp16(),
       {{0, {60, 35, 10}}, {4, {60, 50, 10}}, {8, {140, 115, 90}}, {10, {110, 110, 110}}}},
  };
  for (const auto& c : cases) {
    for (int path : AvailablePaths()) {
      const auto img = Convert(path, c.pattern, c.w, c.h, c.frame, c.frame.size());
      for (const auto& [index, rgb] : c.expected) {
        EXPECT_EQ(PixelAt(img, index), rgb) << c.name << " pixel " << index << " path " << PathName(path);
      }
    }
  }
}

TEST(BayerDemosaic, PublicFunctionsMatchTheExamples)
{
  const uint8_t bggr[4] = {10, 20, 30, 40};
  const uint8_t gbrg[4] = {20, 10, 40, 30};
  uint8_t out[12];
  sbggr8_2_rgb24(2, 2, bggr, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12),
            (std::vector<uint8_t>{40, 25, 10, 40, 20, 10, 40, 30, 10, 40, 25, 10}));
  sgbrg8_2_rgb24(2, 2, gbrg, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12),
            (std::vector<uint8_t>{10, 20, 40, 10, 25, 40, 10, 25, 40, 10, 30, 40}));
  sbggr8_2_rgb24_bounded(2, 2, bggr, 4, out);
  EXPECT_EQ(out[0], 40);
  sgbrg8_2_rgb24_bounded(2, 2, gbrg, 4, out);
  EXPECT_EQ(out[0], 10);
}

// Every size, odd and below 2 x 2 included: a frame of one value gives that
// value everywhere, because every rule averages copies of existing pixels.
TEST(BayerDemosaic, UniformFrameStaysUniformAtEverySize)
{
  const int sizes[][2] = {{1, 1}, {1, 2}, {2, 1}, {1, 7},  {7, 1},  {2, 2},  {3, 3}, {3, 2},
                          {2, 3}, {5, 4}, {4, 5}, {33, 3}, {65, 5}, {64, 4}, {97, 7}};
  for (int pattern : {kBayerBggr, kBayerGbrg}) {
    for (const auto& s : sizes) {
      const std::vector<uint8_t> frame(static_cast<size_t>(s[0]) * s[1], 173);
      for (int path : AvailablePaths()) {
        const auto img = Convert(path, pattern, s[0], s[1], frame, frame.size());
        EXPECT_EQ(img, std::vector<uint8_t>(img.size(), 173))
            << s[0] << "x" << s[1] << " pattern " << pattern << " path " << PathName(path);
      }
    }
  }
}

TEST(BayerDemosaic, EvenSizesFollowTheIndexRulesExactly)
{
  std::vector<std::pair<int, int>> sizes = {{2, 2}, {2, 4}, {4, 2}, {4, 4}, {6, 6}, {640, 4}, {1920, 4}};
  for (int w = 2; w <= 132; w += 2) sizes.emplace_back(w, 6);
  uint32_t seed = 1;
  for (const auto& [w, h] : sizes) {
    const auto frame = RandomBytes(static_cast<size_t>(w) * h, seed++);
    for (int pattern : {kBayerBggr, kBayerGbrg}) {
      const auto expected = LiteralModel(pattern, w, h, frame);
      for (int path : AvailablePaths()) {
        ASSERT_EQ(Convert(path, pattern, w, h, frame, frame.size()), expected)
            << w << "x" << h << " pattern " << pattern << " path " << PathName(path);
      }
    }
  }
}

// Odd sizes: colours stay on their sites by row and column, and a neighbour
// past the last row or column comes from its mirror image, of the same colour.
TEST(BayerDemosaic, OddSizesMirrorMissingNeighbours)
{
  // 3 x 3 BGGR:   B G B      10  20  30
  //               G R G      40  50  60
  //               B G B      70  80  90
  const std::vector<uint8_t> frame = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  struct Case {
    int index;
    Rgb rgb;
  };
  const Case cases[] = {
      // Pixel 2, blue, first row: red from below-right mirrored to below-left
      // (50), green from right mirrored to left (20) and below (60).
      {2, {50, 40, 30}},
      // Pixel 5, green on a red row in the last column (an even column,
      // interior): red from left and mirrored right, blue from above and below.
      {5, {50, 60, 60}},
      // Pixel 6, blue, last row and first column (border rule): red from
      // below-right mirrored to above-right, green from right and mirrored below.
      {6, {50, 60, 70}},
      // Pixel 7, green on a blue row, last row (interior): red from above and
      // mirrored below, blue from left and right.
      {7, {50, 80, 80}},
      // Pixel 8, blue, last row and column: every neighbour mirrored.
      {8, {50, 70, 90}},
  };
  for (int path : AvailablePaths()) {
    const auto img = Convert(path, kBayerBggr, 3, 3, frame, frame.size());
    for (const auto& c : cases) EXPECT_EQ(PixelAt(img, c.index), c.rgb) << "pixel " << c.index << " " << PathName(path);
  }
}

TEST(BayerDemosaic, SinglePixelAndEmptyFrames)
{
  const std::vector<uint8_t> one = {99};
  EXPECT_EQ(PixelAt(Convert(kBayerPathBest, kBayerBggr, 1, 1, one, 1), 0), (Rgb{99, 99, 99}));
  // Zero or negative sizes write nothing.
  uint8_t untouched[6] = {1, 2, 3, 4, 5, 6};
  const uint8_t src[2] = {7, 8};
  sbggr8_2_rgb24(0, 5, src, untouched);
  sgbrg8_2_rgb24(2, 0, src, untouched);
  sbggr8_2_rgb24_bounded(-2, 1, src, 2, untouched);
  EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// Randomised comparison of every path with the pixel-by-pixel path at
// awkward sizes, frames and images against inaccessible pages on both sides.
TEST(BayerDemosaic, OptimisedPathsMatchPixelPathAgainstGuardPages)
{
  std::vector<std::pair<int, int>> sizes;
  for (int w = 1; w <= 70; ++w) sizes.emplace_back(w, 1 + w % 7);
  for (int w : {95, 96, 97, 127, 128, 129, 130, 641, 1919, 1920}) sizes.emplace_back(w, 3 + w % 4);
  uint32_t seed = 100;
  for (const auto& [w, h] : sizes) {
    const size_t n = static_cast<size_t>(w) * h;
    const auto frame = RandomBytes(n, seed++);
    for (int pattern : {kBayerBggr, kBayerGbrg}) {
      const auto expected = Convert(kBayerPathPixel, pattern, w, h, frame, n);
      for (int path : AvailablePaths()) {
        for (auto side : {GuardedBytes::kEndAtGuard, GuardedBytes::kStartAtGuard}) {
          GuardedBytes src(n, side);
          GuardedBytes dst(n * 3, side);
          src.Fill(frame.data());
          RunBayerPath(path, pattern, w, h, src.data(), n, dst.data());
          ASSERT_EQ(std::vector<uint8_t>(dst.data(), dst.data() + n * 3), expected)
              << w << "x" << h << " pattern " << pattern << " path " << PathName(path);
        }
      }
    }
  }
}

// The demosaic with red and blue exchanged as it stores is the plain one
// with bytes 0 and 2 of every pixel exchanged afterwards: at every level,
// every size from tiny and odd to wide, a padded stride and a short frame.
TEST(BayerDemosaic, ExchangedOutputIsThePlainOneWithRedAndBlueExchanged)
{
  std::vector<std::pair<int, int>> sizes;
  for (int w = 1; w <= 70; ++w) sizes.emplace_back(w, 1 + w % 7);
  for (int w : {95, 96, 97, 129, 130, 641}) sizes.emplace_back(w, 3 + w % 4);
  uint32_t seed = 300;
  for (const auto& [w, h] : sizes) {
    for (size_t pad : {size_t{0}, size_t{3}}) {
      const size_t stride = static_cast<size_t>(w) + pad;
      const size_t full = stride * static_cast<size_t>(h - 1) + static_cast<size_t>(w);
      const auto frame = RandomBytes(full, seed++);
      for (size_t srclen : {full, full * 2 / 3}) {
        for (int pattern : {kBayerBggr, kBayerGbrg}) {
          std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 3);
          bayer8_2_rgb24_at(kSimdScalar, pattern, w, h, frame.data(), stride, srclen, expected.data());
          for (size_t i = 0; i + 3 <= expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
          for (int level = kSimdScalar; level <= CpuSimdLevel(); ++level) {
            GuardedBytes src(srclen, GuardedBytes::kEndAtGuard);
            GuardedBytes dst(expected.size(), GuardedBytes::kEndAtGuard);
            src.Fill(frame.data());
            bayer8_2_rgb24_exchanged_at(static_cast<SimdLevel>(level), pattern, w, h, src.data(), stride, srclen,
                                        dst.data());
            ASSERT_EQ(std::vector<uint8_t>(dst.data(), dst.data() + expected.size()), expected)
                << w << "x" << h << " stride " << stride << " srclen " << srclen << " pattern " << pattern << " level "
                << level;
          }
        }
      }
    }
  }
}

// A short frame converts as if the missing bytes were zero, reading nothing
// past its end, on every path and for every length from empty to complete.
TEST(BayerDemosaic, ShortFrameActsAsZeroPadded)
{
  const std::pair<int, int> sizes[] = {{4, 4}, {5, 3}, {1, 5}, {6, 1}, {35, 4}, {66, 5}};
  uint32_t seed = 500;
  for (const auto& [w, h] : sizes) {
    const size_t n = static_cast<size_t>(w) * h;
    const auto frame = RandomBytes(n, seed++);
    for (size_t len = 0; len <= n + 1; ++len) {
      std::vector<uint8_t> padded(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(std::min(len, n)));
      padded.resize(n, 0);
      for (int pattern : {kBayerBggr, kBayerGbrg}) {
        const auto expected = Convert(kBayerPathPixel, pattern, w, h, padded, n);
        for (int path : AvailablePaths()) {
          GuardedBytes src(std::min(len, n), GuardedBytes::kEndAtGuard);
          src.Fill(frame.data());
          GuardedBytes dst(n * 3, GuardedBytes::kEndAtGuard);
          RunBayerPath(path, pattern, w, h, src.data(), len, dst.data());
          ASSERT_EQ(std::vector<uint8_t>(dst.data(), dst.data() + n * 3), expected)
              << w << "x" << h << " length " << len << " path " << PathName(path);
        }
      }
    }
  }
  // The public bounded form, through the fastest path.
  const auto frame = RandomBytes(size_t{64} * 8, 7);
  std::vector<uint8_t> padded(frame.begin(), frame.begin() + 200);
  padded.resize(frame.size(), 0);
  std::vector<uint8_t> a(frame.size() * 3);
  std::vector<uint8_t> b(frame.size() * 3);
  sbggr8_2_rgb24_bounded(64, 8, frame.data(), 200, a.data());
  sbggr8_2_rgb24(64, 8, padded.data(), b.data());
  EXPECT_EQ(a, b);
  sgbrg8_2_rgb24_bounded(64, 8, frame.data(), 200, a.data());
  sgbrg8_2_rgb24(64, 8, padded.data(), b.data());
  EXPECT_EQ(a, b);
}

// The rows written beside other work: the same pixels as the plain rows,
// on every level, and the work stepped once for every part of every row
// written, in order, also on the border rows, the mosaic's last row and
// rows past a short frame's end.
TEST(BayerDemosaic, RowsAheadStepEveryPartOnceAndChangeNothing)
{
  constexpr int kPart = kBayerAheadColumns;
  const std::array<int, 3> widths = {kPart - 1, kPart + 2, 2 * kPart + 3};
  uint32_t seed = 700;
  for (int w : widths) {
    const int h = 7;
    const size_t full = static_cast<size_t>(w) * h;
    const auto frame = RandomBytes(full, seed++);
    for (size_t srclen : {full, full / 2}) {
      for (int level = kSimdScalar; level <= CpuSimdLevel(); ++level) {
        const auto l = static_cast<SimdLevel>(level);
        std::vector<uint8_t> want(full * 3, 0);
        std::vector<uint8_t> got(full * 3, 0);
        // Rows 2 .. 6 from a mosaic given from row 1 on.
        const uint8_t* from = frame.data() + w;
        bayer8_rows_2_rgb24_at(l, kBayerGbrg, true, w, h, from, static_cast<size_t>(w), srclen - w, 1, 2, h,
                               want.data());
        std::vector<std::pair<int, int>> steps;
        const BayerRowsAhead ahead{[](void* ctx, int row, int part) {
                                     static_cast<std::vector<std::pair<int, int>>*>(ctx)->emplace_back(row, part);
                                   },
                                   &steps};
        bayer8_rows_2_rgb24_ahead(l, kBayerGbrg, true, w, h, from, static_cast<size_t>(w), srclen - w, 1, 2, h, ahead,
                                  got.data());
        EXPECT_EQ(got, want) << w << " wide, " << srclen << " bytes, level " << level;
        std::vector<std::pair<int, int>> expected;
        for (int r = 2; r < h; ++r) {
          for (int part = 0; part * kPart < w; ++part) expected.emplace_back(r, part);
        }
        EXPECT_EQ(steps, expected) << w << " wide, " << srclen << " bytes, level " << level;
      }
    }
  }
}

}  // namespace
