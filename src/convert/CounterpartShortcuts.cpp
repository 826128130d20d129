// The shortcuts of the counterpart codes (see CounterpartShortcuts.h): the
// kernels of SemiPlanarYuvRows.cpp, PackedYuvConverters_*.cpp and
// SampleNarrowing_*.cpp applied where the frame's rows lie whole.
#include "convert/CounterpartShortcuts.h"

#include <cstdlib>
#include <cstring>

#include "convert/ByteSource.h"
#include "convert/ConverterKernels.h"
#include "convert/YuvRules.h"

bool NoShortcut(SimdLevel, PlainConverter, int, int, const FrameRows&, uint8_t*)
{
  return false;
}

namespace {

template <int kLayout>
bool SemiPlanar(SimdLevel level, int width, int height, const FrameRows& f, uint8_t* dst)
{
  const bool is444 = kLayout == kSemiNv24 || kLayout == kSemiNv42;
  if (width < 1 || height < 1 || (!is444 && width % 2 != 0)) return false;
  const bool is420 = kLayout == kSemiNv12 || kLayout == kSemiNv21;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  // The rows the counterpart converts: pairs of luma rows at 4:2:0 (an odd
  // last row stays as it is), each with its chroma row.
  const size_t chromaRows = is420 ? h / 2 : h;
  const size_t lumaRows = is420 ? 2 * chromaRows : h;
  const PlaneRows& y = f.planes[0];
  const PlaneRows& c = f.planes[1];
  if (!RowsPresent(y, lumaRows, w) || !RowsPresent(c, chromaRows, is444 ? 2 * w : w)) return false;
  semiplanar_rows_2_rgb24(level, kLayout, width, height, y.data, y.stride, c.data, c.stride, dst);
  return true;
}

// Pairs of four bytes: luma at bytes kY1 and kY2, U at kU and V at kV.
template <size_t kY1, size_t kU, size_t kY2, size_t kV>
void PairsRef(const uint8_t* s, size_t pairs, uint8_t* d)
{
  for (size_t i = 0; i < pairs; ++i, s += 4, d += 6) {
    const ChromaTerms t = Yuv8Terms(s[kU] - 128, s[kV] - 128);
    Yuv8Pixel(s[kY1], t, d);
    Yuv8Pixel(s[kY2], t, d + 3);
  }
}

using PairsRefFn = void (*)(const uint8_t*, size_t, uint8_t*);

// As the counterpart walks the rewritten stream: height x floor(width / 2)
// pairs, one run (rows without padding), or row by row for an even width.
bool Pairs(SimdLevel level, const LevelKernels<BlockKernel>& kernels, PairsRefFn ref, int width, int height,
           const FrameRows& f, uint8_t* dst)
{
  if (width < 2 || height < 1) return false;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const PlaneRows& p = f.planes[0];
  const BlockKernel kernel = KernelAt(kernels, RunnableLevel(level));
  const auto run = [&](const uint8_t* s, size_t pairs, uint8_t* d) {
    const size_t done = kernel && pairs >= 4 ? kernel(s, d, pairs) : 0;
    ref(s + 4 * done, pairs - done, d + 6 * done);
  };
  if (p.stride == 2 * w || h == 1) {
    if (!RowsPresent(p, 1, 2 * w * h)) return false;
    run(p.data, h * (w / 2), dst);
    return true;
  }
  if (w % 2 != 0 || !RowsPresent(p, h, 2 * w)) return false;
  for (size_t r = 0; r < h; ++r) run(p.data + r * p.stride, w / 2, dst + 3 * w * r);
  return true;
}

// One row's `w` deep samples narrowed to bytes, `kPixels` samples in
// `kBytes` bytes a unit (a word, or a CSI-2 group whose first bytes are the
// samples' high bytes).
template <size_t kPixels, size_t kBytes, int kBits>
void NarrowRow(BlockKernel kernel, const uint8_t* s, size_t w, uint8_t* out)
{
  const size_t done = kernel ? kPixels * kernel(s, out, w / kPixels) : 0;
  for (size_t x = done; x < w; ++x) {
    if constexpr (kPixels == 1) {
      const unsigned word = s[2 * x] | (unsigned{s[2 * x + 1]} << 8);
      out[x] = static_cast<uint8_t>(word >> (kBits - 8));
    } else {
      out[x] = s[x / kPixels * kBytes + x % kPixels];  // the sample's high byte leads its group
    }
  }
}

// Whether every row of the frame's samples is present.
template <size_t kPixels, size_t kBytes>
bool SampleRowsPresent(int width, int height, const FrameRows& f)
{
  if (width < 1 || height < 1) return false;
  const size_t w = static_cast<size_t>(width);
  return RowsPresent(f.planes[0], static_cast<size_t>(height), (w + kPixels - 1) / kPixels * kBytes);
}

// Deep samples narrowed row by row into the counterpart's 8-bit frame, then
// `then` on it.
template <size_t kPixels, size_t kBytes, int kBits>
bool Narrowed(SimdLevel level, const LevelKernels<BlockKernel>& kernels, PlainConverter then, int width, int height,
              const FrameRows& f, uint8_t* dst)
{
  if (!SampleRowsPresent<kPixels, kBytes>(width, height, f)) return false;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  uint8_t* frame = static_cast<uint8_t*>(std::malloc(w * h));
  if (frame == nullptr) return false;
  const BlockKernel kernel = KernelAt(kernels, RunnableLevel(level));
  const PlaneRows& p = f.planes[0];
  for (size_t r = 0; r < h; ++r) NarrowRow<kPixels, kBytes, kBits>(kernel, p.data + r * p.stride, w, frame + r * w);
  then(width, height, frame, dst);
  std::free(frame);
  return true;
}

// Deep Bayer: the mosaic narrowed a strip of rows at a time into a buffer
// of the strip and the rows beside it, the demosaic reading one buffer while
// the rows of the next strip are narrowed into the other, a part of a row
// beside each part the demosaic writes (its stores and the narrowing's loads
// of the frame then overlap). A strip's last two rows are the next one's
// first two: copied across, not narrowed again.
constexpr size_t kStripRows = 16;

struct MosaicAhead {
  BlockKernel kernel;
  const PlaneRows* rows;
  size_t w;
  int r0, from, end;  // demosaic row r0 + i narrows row from + i, while below end,
  uint8_t* into;      // to into + i * w
};

template <size_t kPixels, size_t kBytes, int kBits>
void NarrowAhead(void* ctx, int r, int part)
{
  const auto& m = *static_cast<const MosaicAhead*>(ctx);
  const int row = m.from + (r - m.r0);
  if (row >= m.end) return;
  const size_t x0 = static_cast<size_t>(part) * kBayerAheadColumns;  // a multiple of kPixels
  const size_t x1 = x0 + kBayerAheadColumns < m.w ? x0 + kBayerAheadColumns : m.w;
  const uint8_t* s = m.rows->data + static_cast<size_t>(row) * m.rows->stride + x0 / kPixels * kBytes;
  NarrowRow<kPixels, kBytes, kBits>(m.kernel, s, x1 - x0, m.into + static_cast<size_t>(r - m.r0) * m.w + x0);
}

template <size_t kPixels, size_t kBytes, int kBits>
bool NarrowedMosaic(SimdLevel level, const LevelKernels<BlockKernel>& kernels, int pattern, bool exchange, int width,
                    int height, const FrameRows& f, uint8_t* dst)
{
  static_assert(kBayerAheadColumns % kPixels == 0, "parts start with a unit");
  if (!SampleRowsPresent<kPixels, kBytes>(width, height, f)) return false;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t bytes = w * (kStripRows + 2);
  uint8_t* buffers = static_cast<uint8_t*>(std::malloc(2 * bytes));
  if (buffers == nullptr) return false;
  const BlockKernel kernel = KernelAt(kernels, RunnableLevel(level));
  // At AVX2 the demosaic outruns the frame's loads beside it (they stall on
  // memory): there the strip is narrowed whole, after the one before it.
  const bool beside = RunnableLevel(level) < kSimdAvx2;
  const PlaneRows& p = f.planes[0];
  uint8_t* cur = buffers;
  uint8_t* next = buffers + bytes;
  // The first strip's rows: 0 .. its last row + 1.
  const size_t firstEnd = kStripRows < h ? kStripRows + 1 : h;
  for (size_t r = 0; r < firstEnd; ++r) {
    NarrowRow<kPixels, kBytes, kBits>(kernel, p.data + r * p.stride, w, cur + r * w);
  }
  for (size_t r0 = 0; r0 < h; r0 += kStripRows) {
    const size_t r1 = r0 + kStripRows < h ? r0 + kStripRows : h;
    const size_t first = r0 > 0 ? r0 - 1 : 0;  // the rows the strip reads: first .. r1 (or the last)
    const size_t end = r1 < h ? r1 + 1 : h;
    // The next strip reads rows r1 - 1 .. nextEnd - 1; r1 - 1 and r1 are in this one.
    const size_t nextEnd = r1 + kStripRows < h ? r1 + kStripRows + 1 : h;
    MosaicAhead m{kernel,      &p, w, static_cast<int>(r0), static_cast<int>(r1 + 1), static_cast<int>(nextEnd),
                  next + 2 * w};
    if (r1 < h) std::memcpy(next, cur + (r1 - 1 - first) * w, 2 * w);
    const BayerRowsAhead ahead{NarrowAhead<kPixels, kBytes, kBits>, &m};
    if (beside) {
      bayer8_rows_2_rgb24_ahead(level, pattern, exchange, width, height, cur, w, (end - first) * w,
                                static_cast<int>(first), static_cast<int>(r0), static_cast<int>(r1), ahead, dst);
    } else {
      bayer8_rows_2_rgb24_at(level, pattern, exchange, width, height, cur, w, (end - first) * w,
                             static_cast<int>(first), static_cast<int>(r0), static_cast<int>(r1), dst);
      for (size_t r = r0; r < r1; ++r) {
        for (int part = 0; static_cast<size_t>(part) * kBayerAheadColumns < w; ++part) {
          NarrowAhead<kPixels, kBytes, kBits>(&m, static_cast<int>(r), part);
        }
      }
    }
    uint8_t* t = cur;
    cur = next;
    next = t;
  }
  std::free(buffers);
  return true;
}

// `n` little-endian words at s to their high bytes at d.
void HighBytes(BlockKernel kernel, const uint8_t* s, size_t n, uint8_t* d)
{
  const size_t done = kernel ? kernel(s, d, n) : 0;
  for (size_t i = done; i < n; ++i) d[i] = s[2 * i + 1];
}

// P010: NV12 of the samples' high bytes (its 8 most significant bits, the
// samples lying in the high bits of their words), narrowed into an NV12
// frame row by row, then the semi-planar row kernels.
bool P010(SimdLevel level, int width, int height, const FrameRows& f, uint8_t* dst)
{
  if (width < 2 || width % 2 != 0 || height < 2) return false;
  const size_t w = static_cast<size_t>(width);
  const size_t chromaRows = static_cast<size_t>(height) / 2;
  const size_t lumaRows = 2 * chromaRows;
  const PlaneRows& y = f.planes[0];
  const PlaneRows& c = f.planes[1];
  if (!RowsPresent(y, lumaRows, 2 * w) || !RowsPresent(c, chromaRows, 2 * w)) return false;
  const size_t bytes = w * (lumaRows + chromaRows);
  uint8_t* frame = bytes != 0 ? static_cast<uint8_t*>(std::malloc(bytes)) : nullptr;
  if (frame == nullptr) return false;
  const BlockKernel kernel = KernelAt(VIDPROBE_LEVEL_KERNELS(BlockKernelFn, msb16_blocks), RunnableLevel(level));
  for (size_t r = 0; r < lumaRows; ++r) HighBytes(kernel, y.data + r * y.stride, w, frame + r * w);
  uint8_t* uv = frame + lumaRows * w;
  for (size_t r = 0; r < chromaRows; ++r) HighBytes(kernel, c.data + r * c.stride, w, uv + r * w);
  semiplanar_rows_2_rgb24(level, kSemiNv12, width, height, frame, w, uv, w, dst);
  std::free(frame);
  return true;
}

constexpr auto kYvyu = VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, yvyu_blocks);
constexpr auto kVyuy = VIDPROBE_LEVEL_KERNELS_SSSE3(BlockKernelFn, vyuy_blocks);
constexpr auto kMsb10 = VIDPROBE_LEVEL_KERNELS(BlockKernelFn, msb10_blocks);
constexpr auto kMsb12 = VIDPROBE_LEVEL_KERNELS(BlockKernelFn, msb12_blocks);
constexpr auto kMsb14 = VIDPROBE_LEVEL_KERNELS(BlockKernelFn, msb14_blocks);
constexpr auto kMsb16 = VIDPROBE_LEVEL_KERNELS(BlockKernelFn, msb16_blocks);
constexpr auto kLsb16 = VIDPROBE_LEVEL_KERNELS(BlockKernelFn, lsb16_blocks);
// The SSSE3 byte shuffles are also the fastest at AVX2 here.
constexpr auto kCsi10 = VIDPROBE_LEVEL_KERNELS_UP_TO_SSSE3(BlockKernelFn, csi10_blocks);
constexpr auto kCsi12 = VIDPROBE_LEVEL_KERNELS_UP_TO_SSSE3(BlockKernelFn, csi12_blocks);
constexpr auto kCsi14 = VIDPROBE_LEVEL_KERNELS_UP_TO_SSSE3(BlockKernelFn, csi14_blocks);

}  // namespace

bool Nv12Shortcut(SimdLevel level, PlainConverter, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return SemiPlanar<kSemiNv12>(level, width, height, f, dst);
}
bool Nv21Shortcut(SimdLevel level, PlainConverter, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return SemiPlanar<kSemiNv21>(level, width, height, f, dst);
}
bool Nv16Shortcut(SimdLevel level, PlainConverter, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return SemiPlanar<kSemiNv16>(level, width, height, f, dst);
}
bool Nv61Shortcut(SimdLevel level, PlainConverter, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return SemiPlanar<kSemiNv61>(level, width, height, f, dst);
}
bool Nv24Shortcut(SimdLevel level, PlainConverter, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return SemiPlanar<kSemiNv24>(level, width, height, f, dst);
}
bool Nv42Shortcut(SimdLevel level, PlainConverter, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return SemiPlanar<kSemiNv42>(level, width, height, f, dst);
}

bool P010Shortcut(SimdLevel level, PlainConverter, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return P010(level, width, height, f, dst);
}

bool Swapped16Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst)
{
  if (width < 1 || height < 1) return false;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const PlaneRows& p = f.planes[0];
  if (!RowsPresent(p, h, 2 * w)) return false;
  uint8_t* row = static_cast<uint8_t*>(std::malloc(2 * w));
  if (row == nullptr) return false;
  const BlockKernel kernel = KernelAt(VIDPROBE_LEVEL_KERNELS(BlockKernelFn, swap16_blocks), RunnableLevel(level));
  for (size_t r = 0; r < h; ++r) {
    const uint8_t* s = p.data + r * p.stride;
    const size_t done = kernel ? kernel(s, row, w) : 0;
    for (size_t x = done; x < w; ++x) {
      row[2 * x] = s[2 * x + 1];
      row[2 * x + 1] = s[2 * x];
    }
    then(width, 1, row, dst + 3 * w * r);  // a row of the counterpart's pixels is a frame of one row
  }
  std::free(row);
  return true;
}

bool Yvu422Shortcut(SimdLevel level, PlainConverter, int width, int height, const FrameRows& f, uint8_t* dst)
{
  if (width < 2 || width % 2 != 0 || height < 1) return false;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t pairs = w / 2;
  const PlaneRows& y = f.planes[0];
  const PlaneRows& v = f.planes[1];
  const PlaneRows& u = f.planes[2];
  if (!RowsPresent(y, h, w) || !RowsPresent(v, h, pairs) || !RowsPresent(u, h, pairs)) return false;
  const PlanarRowsKernel kernel =
      KernelAt(VIDPROBE_LEVEL_KERNELS_SSSE3(PlanarRowsKernelFn, yuv422p_rows), RunnableLevel(level));
  for (size_t r = 0; r < h; ++r) {
    const uint8_t* yr = y.data + r * y.stride;
    const uint8_t* ur = u.data + r * u.stride;
    const uint8_t* vr = v.data + r * v.stride;
    uint8_t* out = dst + 3 * w * r;
    const size_t done = kernel ? kernel(yr, 0, ur, vr, out, 0, pairs) : 0;
    for (size_t c = done; c < pairs; ++c) {
      const ChromaTerms t = Yuv8Terms(ur[c] - 128, vr[c] - 128);
      Yuv8Pixel(yr[2 * c], t, out + 6 * c);
      Yuv8Pixel(yr[2 * c + 1], t, out + 6 * c + 3);
    }
  }
  return true;
}

// YVYU: Y0 V Y1 U; VYUY: V Y0 U Y1.
bool YvyuShortcut(SimdLevel level, PlainConverter, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return Pairs(level, kYvyu, PairsRef<0, 3, 2, 1>, width, height, f, dst);
}
bool VyuyShortcut(SimdLevel level, PlainConverter, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return Pairs(level, kVyuy, PairsRef<1, 2, 3, 0>, width, height, f, dst);
}

bool Words10Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return Narrowed<1, 2, 10>(level, kMsb10, then, width, height, f, dst);
}
bool Words12Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return Narrowed<1, 2, 12>(level, kMsb12, then, width, height, f, dst);
}
bool Words14Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return Narrowed<1, 2, 14>(level, kMsb14, then, width, height, f, dst);
}
bool Words16Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return Narrowed<1, 2, 16>(level, kMsb16, then, width, height, f, dst);
}
bool Words16BigEndianShortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f,
                              uint8_t* dst)
{
  return Narrowed<1, 2, 8>(level, kLsb16, then, width, height, f, dst);  // a word's low byte: bits 8..15 of the sample
}
bool Csi10Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return Narrowed<4, 5, 10>(level, kCsi10, then, width, height, f, dst);
}
bool Csi12Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return Narrowed<2, 3, 12>(level, kCsi12, then, width, height, f, dst);
}
bool Csi14Shortcut(SimdLevel level, PlainConverter then, int width, int height, const FrameRows& f, uint8_t* dst)
{
  return Narrowed<4, 7, 14>(level, kCsi14, then, width, height, f, dst);
}

bool NarrowedBayer(SimdLevel level, int bits, bool packed, int pattern, bool exchange, int width, int height,
                   const FrameRows& f, uint8_t* dst)
{
  if (packed) {
    switch (bits) {
      case 10:
        return NarrowedMosaic<4, 5, 10>(level, kCsi10, pattern, exchange, width, height, f, dst);
      case 12:
        return NarrowedMosaic<2, 3, 12>(level, kCsi12, pattern, exchange, width, height, f, dst);
      default:
        return NarrowedMosaic<4, 7, 14>(level, kCsi14, pattern, exchange, width, height, f, dst);
    }
  }
  switch (bits) {
    case 10:
      return NarrowedMosaic<1, 2, 10>(level, kMsb10, pattern, exchange, width, height, f, dst);
    case 12:
      return NarrowedMosaic<1, 2, 12>(level, kMsb12, pattern, exchange, width, height, f, dst);
    case 14:
      return NarrowedMosaic<1, 2, 14>(level, kMsb14, pattern, exchange, width, height, f, dst);
    default:
      return NarrowedMosaic<1, 2, 16>(level, kMsb16, pattern, exchange, width, height, f, dst);
  }
}
