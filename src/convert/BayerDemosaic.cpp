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
// SSE2, or AVX2 where the CPU has it) for everything but their first and last
// pixels; the border pixels go through the rule table below.
#include "convert/BayerDemosaic.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define VIDPROBE_BAYER_X86 1
#endif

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

struct BayerFrame {
  const uint8_t* src;
  size_t srclen;
  int64_t w;
  int64_t h;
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
      const size_t index = static_cast<size_t>(rr * f.w + cc);
      sum += index < f.srclen ? f.src[index] : 0U;
    }
    out[ch] = static_cast<uint8_t>(sum >> rule[ch].shift);
  }
}

// Border-rule pixels whose neighbours all exist, with the rule fixed at
// compile time: `p` is the pixel's byte, `w` the row length.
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

using RowKernel = void (*)(int, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int, int);

RowKernel KernelFor(int path)
{
  switch (path) {
    case kBayerPathSse2:
      return bayer_row_interior_sse2;
    case kBayerPathAvx2:
      return bayer_row_interior_avx2;
    default:
      return bayer_row_interior_scalar;
  }
}

int BestPath()
{
#ifdef VIDPROBE_BAYER_X86
  static const int best = __builtin_cpu_supports("avx2") ? kBayerPathAvx2 : kBayerPathSse2;
  return best;
#else
  return kBayerPathScalar;
#endif
}

}  // namespace

bool bayer_path_available(int path)
{
  switch (path) {
    case kBayerPathPixel:
    case kBayerPathScalar:
    case kBayerPathBest:
#ifdef VIDPROBE_BAYER_X86
    case kBayerPathSse2:
#endif
      return true;
#ifdef VIDPROBE_BAYER_X86
    case kBayerPathAvx2:
      return BestPath() == kBayerPathAvx2;
#endif
    default:
      return false;
  }
}

void bayer8_2_rgb24_path(int path, int pattern, int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst)
{
  if (width <= 0 || height <= 0) return;
  if (path == kBayerPathBest || !bayer_path_available(path)) path = BestPath();
  const int64_t w = width;
  const int64_t h = height;
  const size_t frame_bytes = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (srclen > frame_bytes) srclen = frame_bytes;
  const BayerFrame f = {src, srclen, w, h};
  const int64_t complete_rows = static_cast<int64_t>(srclen / static_cast<size_t>(w));
  const RowKernel kernel = KernelFor(path);
  const bool odd_w = (w & 1) != 0;
  const bool odd_h = (h & 1) != 0;

  for (int64_t r = 0; r < h; ++r) {
    uint8_t* out = dst + r * w * 3;
    const int64_t first_read = r > 0 ? r - 1 : 0;
    const int64_t last_read = r + 1 < h ? r + 1 : r;
    if (static_cast<size_t>(first_read) * static_cast<size_t>(w) >= srclen) {
      // Everything this row reads is past the frame's end, i.e. zero.
      memset(out, 0, static_cast<size_t>(w) * 3);
      continue;
    }
    if (path == kBayerPathPixel || w < 2 || h < 2 || last_read >= complete_rows) {
      for (int64_t c = 0; c < w; ++c) PixelChecked(pattern, f, r, c, out + c * 3);
      continue;
    }
    const bool needs_mirror_below = odd_h && r == h - 1;
    if (r == 0 || (!odd_h && r == h - 1)) {
      // The first row, or the last of an even height: every pixel takes the border rule.
      kBorderRow[pattern][r & 1](src + r * w, w, out, odd_w ? w - 1 : w);
      if (odd_w) PixelChecked(pattern, f, r, w - 1, out + (w - 1) * 3);
      continue;
    }
    const uint8_t* row = src + r * w;
    const uint8_t* above = row - w;
    const uint8_t* below = needs_mirror_below ? above : row + w;
    const int kind = pattern == kBayerBggr ? static_cast<int>(r & 1) : static_cast<int>(1 - (r & 1));
    // The first and last pixels of the row take the border rule.
    if (needs_mirror_below) {
      PixelChecked(pattern, f, r, 0, out);
    } else {
      kBorderPixel[pattern][r & 1][0](row, w, out);
    }
    kernel(kind, above, row, below, out, 1, static_cast<int>(w - 1));
    if (odd_w || needs_mirror_below) {
      PixelChecked(pattern, f, r, w - 1, out + (w - 1) * 3);
    } else {
      kBorderPixel[pattern][r & 1][1](row + w - 1, w, out + (w - 1) * 3);
    }
  }
}

void sbggr8_2_rgb24(int width, int height, const uint8_t* src, uint8_t* dst)
{
  if (width <= 0 || height <= 0) return;
  bayer8_2_rgb24_path(kBayerPathBest, kBayerBggr, width, height, src,
                      static_cast<size_t>(width) * static_cast<size_t>(height), dst);
}

void sgbrg8_2_rgb24(int width, int height, const uint8_t* src, uint8_t* dst)
{
  if (width <= 0 || height <= 0) return;
  bayer8_2_rgb24_path(kBayerPathBest, kBayerGbrg, width, height, src,
                      static_cast<size_t>(width) * static_cast<size_t>(height), dst);
}

void sbggr8_2_rgb24_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst)
{
  bayer8_2_rgb24_path(kBayerPathBest, kBayerBggr, width, height, src, srclen, dst);
}

void sgbrg8_2_rgb24_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst)
{
  bayer8_2_rgb24_path(kBayerPathBest, kBayerGbrg, width, height, src, srclen, dst);
}

void bayer_row_interior_scalar(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* dst,
                               int x0, int x1)
{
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
      o[0] = static_cast<uint8_t>(kind == 0 ? diagonal >> 2 : own);
      o[1] = static_cast<uint8_t>(cross);
      o[2] = static_cast<uint8_t>(kind == 0 ? own : diagonal >> 2);
    } else {
      // A green site: one colour from the sides, the other from above and below.
      o[0] = static_cast<uint8_t>(kind == 0 ? vertical >> 1 : horizontal >> 1);
      o[1] = static_cast<uint8_t>(own);
      o[2] = static_cast<uint8_t>(kind == 0 ? horizontal >> 1 : vertical >> 1);
    }
  }
}

#ifdef VIDPROBE_BAYER_X86
namespace {

// Four pixels as 0x00BBGGRR dwords packed into the low 12 bytes.
inline __m128i PackPixels12(__m128i q)
{
  const __m128i low24 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i t = _mm_or_si128(_mm_and_si128(q, low24), _mm_slli_epi64(_mm_srli_epi64(q, 32), 24));
  return _mm_or_si128(_mm_move_epi64(t), _mm_slli_si128(_mm_srli_si128(t, 8), 6));
}

// Sixteen pixels of three planes written as 48 interleaved bytes.
inline void StoreInterleaved16(__m128i c0, __m128i c1, __m128i c2, uint8_t* o)
{
  const __m128i zero = _mm_setzero_si128();
  const __m128i c01_lo = _mm_unpacklo_epi8(c0, c1);
  const __m128i c01_hi = _mm_unpackhi_epi8(c0, c1);
  const __m128i c2_lo = _mm_unpacklo_epi8(c2, zero);
  const __m128i c2_hi = _mm_unpackhi_epi8(c2, zero);
  const __m128i u0 = PackPixels12(_mm_unpacklo_epi16(c01_lo, c2_lo));
  const __m128i u1 = PackPixels12(_mm_unpackhi_epi16(c01_lo, c2_lo));
  const __m128i u2 = PackPixels12(_mm_unpacklo_epi16(c01_hi, c2_hi));
  const __m128i u3 = PackPixels12(_mm_unpackhi_epi16(c01_hi, c2_hi));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(u0, _mm_slli_si128(u1, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_or_si128(_mm_srli_si128(u1, 4), _mm_slli_si128(u2, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_or_si128(_mm_srli_si128(u2, 8), _mm_slli_si128(u3, 4)));
}

inline __m128i Load16(const uint8_t* p)
{
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sixteen pixels from column x (odd): in every 16-bit lane the low byte is an
// odd column (P) and the high byte the even column after it (Q).
template <int kKind>
inline void Block16(const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* o)
{
  const __m128i lo = _mm_set1_epi16(0x00FF);
  const __m128i hi = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
  const __m128i c0 = Load16(c);
  const __m128i cm = Load16(c - 1);
  const __m128i cp = Load16(c + 1);
  const __m128i a0 = Load16(a);
  const __m128i ap = Load16(a + 1);
  const __m128i b0 = Load16(b);
  const __m128i bp = Load16(b + 1);
  const __m128i hor_p = _mm_add_epi16(_mm_and_si128(cm, lo), _mm_and_si128(cp, lo));
  const __m128i hor_q = _mm_add_epi16(_mm_and_si128(c0, lo), _mm_srli_epi16(cp, 8));
  const __m128i ver_p = _mm_add_epi16(_mm_and_si128(a0, lo), _mm_and_si128(b0, lo));
  const __m128i ver_q = _mm_add_epi16(_mm_srli_epi16(a0, 8), _mm_srli_epi16(b0, 8));
  __m128i out0;
  __m128i out1;
  __m128i out2;
  if constexpr (kKind == 0) {
    // Q: (diagonal, cross, own); P: (vertical, own, horizontal).
    const __m128i diag_q = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a0, lo), _mm_srli_epi16(ap, 8)),
                                         _mm_add_epi16(_mm_and_si128(b0, lo), _mm_srli_epi16(bp, 8)));
    const __m128i cross_q = _mm_add_epi16(hor_q, ver_q);
    out0 = _mm_or_si128(_mm_srli_epi16(ver_p, 1), _mm_slli_epi16(_mm_srli_epi16(diag_q, 2), 8));
    out1 = _mm_or_si128(_mm_and_si128(c0, lo), _mm_slli_epi16(_mm_srli_epi16(cross_q, 2), 8));
    out2 = _mm_or_si128(_mm_srli_epi16(hor_p, 1), _mm_and_si128(c0, hi));
  } else {
    // Q: (horizontal, own, vertical); P: (own, cross, diagonal).
    const __m128i am = Load16(a - 1);
    const __m128i bm = Load16(b - 1);
    const __m128i diag_p = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(am, lo), _mm_and_si128(ap, lo)),
                                         _mm_add_epi16(_mm_and_si128(bm, lo), _mm_and_si128(bp, lo)));
    const __m128i cross_p = _mm_add_epi16(hor_p, ver_p);
    out0 = _mm_or_si128(_mm_and_si128(c0, lo), _mm_slli_epi16(_mm_srli_epi16(hor_q, 1), 8));
    out1 = _mm_or_si128(_mm_srli_epi16(cross_p, 2), _mm_and_si128(c0, hi));
    out2 = _mm_or_si128(_mm_srli_epi16(diag_p, 2), _mm_slli_epi16(_mm_srli_epi16(ver_q, 1), 8));
  }
  StoreInterleaved16(out0, out1, out2, o);
}

template <int kKind>
void RowSse2(const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* dst, int x0, int x1)
{
  int x = x0;
  for (; x + 16 <= x1; x += 16) Block16<kKind>(a + x, c + x, b + x, dst + 3 * static_cast<ptrdiff_t>(x));
  if (x < x1) {
    // Redo the row's last full block (its start kept odd), then any pixel left.
    int xs = x1 - 16;
    if ((xs & 1) == 0) --xs;
    if (xs >= x0) {
      Block16<kKind>(a + xs, c + xs, b + xs, dst + 3 * static_cast<ptrdiff_t>(xs));
      x = xs + 16;
    }
    bayer_row_interior_scalar(kKind, a, c, b, dst, x, x1);
  }
}

}  // namespace

void bayer_row_interior_sse2(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* dst,
                             int x0, int x1)
{
  if (x0 < x1 && (x0 & 1) == 0) {
    // The lanes assume an odd first column.
    bayer_row_interior_scalar(kind, above, row, below, dst, x0, x0 + 1);
    ++x0;
  }
  if (kind == 0) {
    RowSse2<0>(above, row, below, dst, x0, x1);
  } else {
    RowSse2<1>(above, row, below, dst, x0, x1);
  }
}
#else
void bayer_row_interior_sse2(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* dst,
                             int x0, int x1)
{
  bayer_row_interior_scalar(kind, above, row, below, dst, x0, x1);
}
#endif
