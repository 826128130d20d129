// Bilinear demosaic of 8-bit BGGR and GBRG mosaics.
//
// Every pixel takes its colour site from the parity of its row and column and
// one of two rules: the interior rule averages the neighbours on both sides,
// the border rule (first row and column for even sites, last row and column for
// odd ones) takes each missing colour from the side away from the border. For
// frames of even width and height of at least 2 every neighbour a rule names
// lies inside the frame.
//
// Frames of odd width or height, or below 2 x 2: the rules are applied by row
// and column (so the colours stay on their Bayer sites in every row), and a
// neighbour that would fall outside the frame is taken from its mirror image
// across the last row or column, which carries the same colour. Where no mirror
// image exists (a frame one pixel wide or high) the nearest existing pixel
// stands in. Every pixel is written and nothing outside the frame is read.
//
// Speed: rows whose neighbours all exist go through a row kernel (plain C++,
// or the level's in BayerDemosaic_sse2.cpp, BayerDemosaic_ssse3.cpp and
// BayerDemosaic_avx2.cpp) for everything but their first and last pixels; the
// border pixels go through the rule table below.
//
// Rows lie `stride` bytes apart (the frame's own row length when packed); the
// bytes of a frame are those before srclen, wherever its rows put them.
#include <cstdint>
#include <cstring>

#include "convert/ByteSource.h"
#include "convert/ConverterKernels.h"
#include "convert/Converters.h"

namespace {

// One output byte: the sum of `count` neighbours (row, column offsets), shifted
// right by `shift`.
struct BayerTap {
  int8_t dr;
  int8_t dc;
};
struct BayerChannelRule {
  uint8_t count;
  uint8_t shift;
  BayerTap taps[4];
};

constexpr BayerChannelRule kOwn = {1, 0, {{0, 0}}};
constexpr BayerChannelRule kHorizontal2 = {2, 1, {{0, -1}, {0, 1}}};
constexpr BayerChannelRule kVertical2 = {2, 1, {{-1, 0}, {1, 0}}};
constexpr BayerChannelRule kCross4 = {4, 2, {{0, -1}, {0, 1}, {-1, 0}, {1, 0}}};
constexpr BayerChannelRule kDiagonal4 = {4, 2, {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};
constexpr BayerChannelRule One(int dr, int dc)
{
  return {1, 0, {{static_cast<int8_t>(dr), static_cast<int8_t>(dc)}}};
}
constexpr BayerChannelRule Two(int dr0, int dc0, int dr1, int dc1)
{
  return {2,
          1,
          {{static_cast<int8_t>(dr0), static_cast<int8_t>(dc0)}, {static_cast<int8_t>(dr1), static_cast<int8_t>(dc1)}}};
}

// [pattern][row parity][column parity][interior][output byte]
constexpr BayerChannelRule kRules[2][2][2][2][3] = {
    // BGGR, written R, G, B.
    {{// even row: blue, then green on a blue row
      {{One(1, 1), Two(0, 1, 1, 0), kOwn}, {kDiagonal4, kCross4, kOwn}},
      {{One(1, 0), kOwn, One(0, -1)}, {kVertical2, kOwn, kHorizontal2}}},
     {// odd row: green on a red row, then red
      {{One(0, 1), kOwn, One(-1, 0)}, {kHorizontal2, kOwn, kVertical2}},
      {{kOwn, Two(0, -1, -1, 0), One(-1, -1)}, {kOwn, kCross4, kDiagonal4}}}},
    // GBRG, written B, G, R.
    {{// even row: green on a blue row, then blue
      {{One(0, 1), kOwn, One(1, 0)}, {kHorizontal2, kOwn, kVertical2}},
      {{kOwn, Two(0, -1, 1, 0), One(1, -1)}, {kOwn, kCross4, kDiagonal4}}},
     {// odd row: red, then green on a red row
      {{One(-1, 1), Two(0, 1, -1, 0), kOwn}, {kDiagonal4, kCross4, kOwn}},
      {{One(-1, 0), kOwn, One(0, -1)}, {kVertical2, kOwn, kHorizontal2}}}},
};

// Even rows need a row above, odd rows a row below; even columns need a column
// to the left, odd columns one to the right.
bool IsInterior(int64_t r, int64_t c, int64_t w, int64_t h)
{
  const bool vertical = (r & 1) != 0 ? r < h - 1 : r > 0;
  const bool horizontal = (c & 1) != 0 ? c < w - 1 : c > 0;
  return vertical && horizontal;
}

// Offsets are -1 or +1 at most: -1 mirrors to 1, n to n - 2; a single row or
// column has no mirror and clamps to itself.
int64_t Reflect(int64_t v, int64_t n)
{
  if (v < 0) v = -v;
  if (v >= n) v = 2 * (n - 1) - v;
  return v < 0 ? 0 : v;
}

// The mosaic from row firstRow on: src is that row, srclen bytes from it.
struct BayerFrame {
  const uint8_t* src;
  size_t stride;
  size_t srclen;
  int64_t w;
  int64_t h;
  int64_t firstRow;
};

const BayerChannelRule* RuleFor(int pattern, int64_t r, int64_t c, const BayerFrame& f)
{
  return kRules[pattern][r & 1][c & 1][IsInterior(r, c, f.w, f.h) ? 1 : 0];
}

// Pixel (r, c) with every neighbour reflected into the frame and read as 0 at
// or past srclen.
void PixelChecked(int pattern, const BayerFrame& f, int64_t r, int64_t c, uint8_t* out)
{
  const BayerChannelRule* rule = RuleFor(pattern, r, c, f);
  for (int ch = 0; ch < 3; ++ch) {
    unsigned sum = 0;
    for (int t = 0; t < rule[ch].count; ++t) {
      const int64_t rr = Reflect(r + rule[ch].taps[t].dr, f.h);
      const int64_t cc = Reflect(c + rule[ch].taps[t].dc, f.w);
      const size_t index = static_cast<size_t>(rr - f.firstRow) * f.stride + static_cast<size_t>(cc);
      sum += rr >= f.firstRow && index < f.srclen ? f.src[index] : 0U;
    }
    out[ch] = static_cast<uint8_t>(sum >> rule[ch].shift);
  }
}

// Border-rule pixels whose neighbours all exist, with the rule fixed at
// compile time: `p` is the pixel's byte, `w` the row stride.
template <int kPattern, int kRowParity, int kColParity, int kChannel>
inline uint8_t BorderChannel(const uint8_t* p, int64_t w)
{
  constexpr BayerChannelRule rule = kRules[kPattern][kRowParity][kColParity][0][kChannel];
  unsigned sum = p[rule.taps[0].dr * w + rule.taps[0].dc];
  if constexpr (rule.count > 1) sum += p[rule.taps[1].dr * w + rule.taps[1].dc];
  if constexpr (rule.count > 2)
    sum += p[rule.taps[2].dr * w + rule.taps[2].dc] + p[rule.taps[3].dr * w + rule.taps[3].dc];
  return static_cast<uint8_t>(sum >> rule.shift);
}

template <int kPattern, int kRowParity, int kColParity>
void BorderPixel(const uint8_t* p, int64_t w, uint8_t* out)
{
  out[0] = BorderChannel<kPattern, kRowParity, kColParity, 0>(p, w);
  out[1] = BorderChannel<kPattern, kRowParity, kColParity, 1>(p, w);
  out[2] = BorderChannel<kPattern, kRowParity, kColParity, 2>(p, w);
}

// Pixels 0 <= c < count of a row where every pixel takes the border rule.
template <int kPattern, int kRowParity>
void BorderRow(const uint8_t* row, int64_t w, uint8_t* out, int64_t count)
{
  int64_t c = 0;
  for (; c + 1 < count; c += 2) {
    BorderPixel<kPattern, kRowParity, 0>(row + c, w, out + c * 3);
    BorderPixel<kPattern, kRowParity, 1>(row + c + 1, w, out + c * 3 + 3);
  }
  if (c < count) BorderPixel<kPattern, kRowParity, 0>(row + c, w, out + c * 3);
}

using BorderPixelFn = void (*)(const uint8_t*, int64_t, uint8_t*);
using BorderRowFn = void (*)(const uint8_t*, int64_t, uint8_t*, int64_t);

// [pattern][row parity][column parity]
constexpr BorderPixelFn kBorderPixel[2][2][2] = {
    {{BorderPixel<0, 0, 0>, BorderPixel<0, 0, 1>}, {BorderPixel<0, 1, 0>, BorderPixel<0, 1, 1>}},
    {{BorderPixel<1, 0, 0>, BorderPixel<1, 0, 1>}, {BorderPixel<1, 1, 0>, BorderPixel<1, 1, 1>}},
};
// [pattern][row parity]
constexpr BorderRowFn kBorderRow[2][2] = {{BorderRow<0, 0>, BorderRow<0, 1>}, {BorderRow<1, 0>, BorderRow<1, 1>}};

// Bytes 0 and 2 of `count` pixels exchanged.
void ExchangeRedBlue(uint8_t* px, int64_t count)
{
  for (int64_t i = 0; i < count; ++i, px += 3) {
    const uint8_t t = px[0];
    px[0] = px[2];
    px[2] = t;
  }
}

// Rows rBegin <= r < rEnd of the demosaic (each row reads the rows beside
// it only; src is row firstRow <= rBegin - 1, or row 0, and srclen counts
// from it) by the row kernel `kernel`, or with `byPixel` every pixel by the
// rule table; with `exchange`, bytes 0 and 2 of every pixel exchanged (the
// row kernels do it as they store; the few pixels the rule table writes are
// exchanged after); with `ahead`, its steps between the parts of every row.
void BayerRows(bool byPixel, BayerRowKernel kernel, bool exchange, int pattern, int width, int height,
               const uint8_t* src, size_t stride, size_t srclen, uint8_t* dst, int64_t firstRow = 0, int64_t rBegin = 0,
               int64_t rEnd = INT64_MAX, const BayerRowsAhead* ahead = nullptr)
{
  if (width <= 0 || height <= 0 || firstRow < 0 || firstRow >= height) return;
  const int64_t w = width;
  const int64_t h = height;
  const size_t uw = static_cast<size_t>(w);
  if (stride < uw) stride = uw;
  const size_t frame_bytes = static_cast<size_t>(h - 1 - firstRow) * stride + uw;
  if (srclen > frame_bytes) srclen = frame_bytes;
  const BayerFrame f = {src, stride, srclen, w, h, firstRow};
  // Rows whose every byte is present.
  const int64_t complete_rows = srclen < uw ? firstRow : firstRow + static_cast<int64_t>((srclen - uw) / stride + 1);
  const bool odd_w = (w & 1) != 0;
  const bool odd_h = (h & 1) != 0;
  const ptrdiff_t s = static_cast<ptrdiff_t>(stride);

  if (rEnd > h) rEnd = h;
  if (rBegin < firstRow + (firstRow > 0 ? 1 : 0)) rBegin = firstRow + (firstRow > 0 ? 1 : 0);
  const int parts = ahead != nullptr ? static_cast<int>((w + kBayerAheadColumns - 1) / kBayerAheadColumns) : 0;
  int done = 0;  // the parts of row r stepped
  const auto finishAhead = [&](int64_t r) {
    for (; done < parts; ++done) ahead->step(ahead->ctx, static_cast<int>(r), done);
  };
  for (int64_t r = rBegin; r < rEnd; finishAhead(r), ++r) {
    done = 0;
    uint8_t* out = dst + r * w * 3;
    const int64_t first_read = r > 0 ? r - 1 : 0;
    const int64_t last_read = r + 1 < h ? r + 1 : r;
    if (static_cast<size_t>(first_read - firstRow) * stride >= srclen) {
      // Everything this row reads is past the frame's end, i.e. zero.
      memset(out, 0, uw * 3);
      continue;
    }
    if (byPixel || w < 2 || h < 2 || last_read >= complete_rows) {
      for (int64_t c = 0; c < w; ++c) PixelChecked(pattern, f, r, c, out + c * 3);
      if (exchange) ExchangeRedBlue(out, w);
      continue;
    }
    const uint8_t* row = src + (r - firstRow) * s;
    const bool needs_mirror_below = odd_h && r == h - 1;
    if (r == 0 || (!odd_h && r == h - 1)) {
      // The first row, or the last of an even height: every pixel takes the border rule.
      kBorderRow[pattern][r & 1](row, s, out, odd_w ? w - 1 : w);
      if (odd_w) PixelChecked(pattern, f, r, w - 1, out + (w - 1) * 3);
      if (exchange) ExchangeRedBlue(out, w);
      continue;
    }
    const uint8_t* above = row - s;
    const uint8_t* below = needs_mirror_below ? above : row + s;
    const int kind = (pattern == kBayerBggr ? static_cast<int>(r & 1) : static_cast<int>(1 - (r & 1))) |
                     (exchange ? kBayerKindExchange : 0);
    // The first and last pixels of the row take the border rule.
    if (needs_mirror_below) {
      PixelChecked(pattern, f, r, 0, out);
    } else {
      kBorderPixel[pattern][r & 1][0](row, s, out);
    }
    const BayerRowKernel interior = kernel ? kernel : bayer_row_interior_scalar;
    if (parts == 0) {
      interior(kind, above, row, below, out, 1, static_cast<int>(w - 1));
    } else {
      // Parts from column 1 on, kBayerAheadColumns (even) wide: each starts at an
      // odd column, where the kernels' lanes start.
      for (int64_t x = 1; x < w - 1; ++done) {
        const int64_t next = x + kBayerAheadColumns < w - 1 ? x + kBayerAheadColumns : w - 1;
        interior(kind, above, row, below, out, static_cast<int>(x), static_cast<int>(next));
        ahead->step(ahead->ctx, static_cast<int>(r), done);
        x = next;
      }
    }
    if (odd_w || needs_mirror_below) {
      PixelChecked(pattern, f, r, w - 1, out + (w - 1) * 3);
    } else {
      kBorderPixel[pattern][r & 1][1](row + w - 1, s, out + (w - 1) * 3);
    }
    if (exchange) {
      ExchangeRedBlue(out, 1);
      ExchangeRedBlue(out + (w - 1) * 3, 1);
    }
  }
}

constexpr auto kRowKernels = VIDPROBE_LEVEL_KERNELS_SSSE3(BayerRowKernelFn, bayer_row_interior);

size_t FrameBytes(int width, int height)
{
  return PixelCount(width, height);
}

}  // namespace

void bayer8_2_rgb24_at(SimdLevel level, int pattern, int width, int height, const uint8_t* src, size_t stride,
                       size_t srclen, uint8_t* dst)
{
  BayerRows(false, KernelAt(kRowKernels, RunnableLevel(level)), false, pattern, width, height, src, stride, srclen,
            dst);
}

void bayer8_2_rgb24_exchanged_at(SimdLevel level, int pattern, int width, int height, const uint8_t* src, size_t stride,
                                 size_t srclen, uint8_t* dst)
{
  BayerRows(false, KernelAt(kRowKernels, RunnableLevel(level)), true, pattern, width, height, src, stride, srclen, dst);
}

void bayer8_rows_2_rgb24_at(SimdLevel level, int pattern, bool exchange, int width, int height, const uint8_t* src,
                            size_t stride, size_t srclen, int firstRow, int rBegin, int rEnd, uint8_t* dst)
{
  BayerRows(false, KernelAt(kRowKernels, RunnableLevel(level)), exchange, pattern, width, height, src, stride, srclen,
            dst, firstRow, rBegin, rEnd);
}

void bayer8_rows_2_rgb24_ahead(SimdLevel level, int pattern, bool exchange, int width, int height, const uint8_t* src,
                               size_t stride, size_t srclen, int firstRow, int rBegin, int rEnd,
                               const BayerRowsAhead& ahead, uint8_t* dst)
{
  BayerRows(false, KernelAt(kRowKernels, RunnableLevel(level)), exchange, pattern, width, height, src, stride, srclen,
            dst, firstRow, rBegin, rEnd, &ahead);
}

void bayer8_2_rgb24_by_pixel(int pattern, int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst)
{
  BayerRows(true, nullptr, false, pattern, width, height, src, static_cast<size_t>(width > 0 ? width : 0), srclen, dst);
}

// Every form of one of the two demosaics, written by `demosaic`
// (bayer8_2_rgb24_at, or bayer8_2_rgb24_exchanged_at for red and blue exchanged).
#define VIDPROBE_DEFINE_BAYER_CONVERTER(name, pattern, demosaic)                                \
  void name##_C(int width, int height, const uint8_t* src, uint8_t* dst)                        \
  {                                                                                             \
    demosaic(kSimdScalar, pattern, width, height, src, 0, FrameBytes(width, height), dst);      \
  }                                                                                             \
  void name##_SSE2(int width, int height, const uint8_t* src, uint8_t* dst)                     \
  {                                                                                             \
    demosaic(kSimdSse2, pattern, width, height, src, 0, FrameBytes(width, height), dst);        \
  }                                                                                             \
  void name##_SSSE3(int width, int height, const uint8_t* src, uint8_t* dst)                    \
  {                                                                                             \
    demosaic(kSimdSsse3, pattern, width, height, src, 0, FrameBytes(width, height), dst);       \
  }                                                                                             \
  void name##_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)                     \
  {                                                                                             \
    demosaic(kSimdAvx2, pattern, width, height, src, 0, FrameBytes(width, height), dst);        \
  }                                                                                             \
  void name(int width, int height, const uint8_t* src, uint8_t* dst)                            \
  {                                                                                             \
    demosaic(SimdLevelInUse(), pattern, width, height, src, 0, FrameBytes(width, height), dst); \
  }                                                                                             \
  void name##_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst)   \
  {                                                                                             \
    demosaic(SimdLevelInUse(), pattern, width, height, src, 0, srclen, dst);                    \
  }                                                                                             \
  void name##_strided(int width, int height, const FrameRows& rows, uint8_t* dst)               \
  {                                                                                             \
    const PlaneRows& p = rows.planes[0];                                                        \
    demosaic(SimdLevelInUse(), pattern, width, height, p.data, p.stride, p.length, dst);        \
  }

VIDPROBE_DEFINE_BAYER_CONVERTER(sbggr8_2_rgb24, kBayerBggr, bayer8_2_rgb24_at)
VIDPROBE_DEFINE_BAYER_CONVERTER(sgbrg8_2_rgb24, kBayerGbrg, bayer8_2_rgb24_at)
// RGGB: the BGGR demosaic exchanged; GBRG written R, G, B: its own exchanged.
VIDPROBE_DEFINE_BAYER_CONVERTER(srggb8_2_rgb24, kBayerBggr, bayer8_2_rgb24_exchanged_at)
VIDPROBE_DEFINE_BAYER_CONVERTER(sgbrg8_exchanged_2_rgb24, kBayerGbrg, bayer8_2_rgb24_exchanged_at)

void bayer_row_interior_scalar(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* dst,
                               int x0, int x1)
{
  const int first = (kind & kBayerKindExchange) != 0 ? 2 : 0;  // where output bytes 0 and 2 go
  kind &= 1;
  for (int x = x0; x < x1; ++x) {
    const unsigned own = row[x];
    const unsigned horizontal = row[x - 1] + row[x + 1];
    const unsigned vertical = above[x] + below[x];
    const bool even = (x & 1) == 0;
    uint8_t* o = dst + 3 * static_cast<ptrdiff_t>(x);
    if (even == (kind == 0)) {
      // A blue or red site: the other two colours from the cross and the diagonals.
      const unsigned diagonal = above[x - 1] + above[x + 1] + below[x - 1] + below[x + 1];
      const unsigned cross = (horizontal + vertical) >> 2;
      o[first] = static_cast<uint8_t>(kind == 0 ? diagonal >> 2 : own);
      o[1] = static_cast<uint8_t>(cross);
      o[2 - first] = static_cast<uint8_t>(kind == 0 ? own : diagonal >> 2);
    } else {
      // A green site: one colour from the sides, the other from above and below.
      o[first] = static_cast<uint8_t>(kind == 0 ? vertical >> 1 : horizontal >> 1);
      o[1] = static_cast<uint8_t>(own);
      o[2 - first] = static_cast<uint8_t>(kind == 0 ? horizontal >> 1 : vertical >> 1);
    }
  }
}
