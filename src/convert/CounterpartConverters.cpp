// Codes converted as a counterpart code: each frame's samples are rewritten,
// from wherever its rows and planes put them, into the counterpart's packed
// frame, which the counterpart's converter then turns into the image. So each
// code gives exactly the image of its counterpart's frame of the same samples.
#include <cstdlib>

#include "convert/FrameRowsAccess.h"
#include "convert/PackedSamples.h"

void RewriteThenConvert(RowsRewrite rewrite, size_t bytes, PlainConverter then, int width, int height,
                        const FrameRows& f, uint8_t* dst)
{
  if (width <= 0 || height <= 0) return;
  uint8_t* buffer = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
  if (buffer == nullptr) return;
  rewrite(f, static_cast<size_t>(width), static_cast<size_t>(height), buffer);
  then(width, height, buffer, dst);
  std::free(buffer);
}

namespace {

// ---- Counterpart frame sizes (what each counterpart's plain form reads).
size_t Bytes1(int w, int h)
{
  return PixelCount(w, h);
}
size_t Bytes2(int w, int h)
{
  return 2 * PixelCount(w, h);
}
size_t Bytes3(int w, int h)
{
  return 3 * PixelCount(w, h);
}
size_t Bytes420(int w, int h)
{
  const size_t n = PixelCount(w, h);
  return n + 2 * (n / 4);
}
size_t Bytes422(int w, int h)
{
  const size_t n = PixelCount(w, h);
  return n + 2 * (n / 2);
}

// ---- Luma and chroma into a planar counterpart (YU12, YV12, 422P): luma
// rows of width bytes, then two chroma planes of `chroma` samples each,
// sample k of a plane from chroma row k / (width / 2), pair k % (width / 2).

// Byte `high` of each `sampleBytes`-byte sample: the 8 most significant bits.
void LumaRows(const PlaneRows& y, size_t w, size_t h, size_t sampleBytes, uint8_t* out)
{
  const size_t high = sampleBytes - 1;
  for (size_t r = 0; r < h; ++r) {
    for (size_t x = 0; x < w; ++x) out[r * w + x] = ByteAt(y, r, x * sampleBytes + high);
  }
}

// Pairs of one interleaved chroma plane of `rows` rows: the first sample of
// each pair to the plane at `first`, the second to the plane at `second`.
// Samples past the plane's last row stay 0.
void PairsToPlanes(const PlaneRows& c, size_t w, size_t rows, size_t chroma, size_t sampleBytes, uint8_t* first,
                   uint8_t* second)
{
  const size_t pairsPerRow = w / 2;
  if (pairsPerRow == 0) return;
  const size_t high = sampleBytes - 1;
  if (chroma > rows * pairsPerRow) chroma = rows * pairsPerRow;
  for (size_t k = 0; k < chroma; ++k) {
    const size_t row = k / pairsPerRow;
    const size_t col = 2 * (k % pairsPerRow) * sampleBytes + high;
    first[k] = ByteAt(c, row, col);
    second[k] = ByteAt(c, row, col + sampleBytes);
  }
}

void PlaneToPlane(const PlaneRows& c, size_t w, size_t rows, size_t chroma, uint8_t* out)
{
  const size_t perRow = w / 2;
  if (perRow == 0) return;
  if (chroma > rows * perRow) chroma = rows * perRow;
  for (size_t k = 0; k < chroma; ++k) out[k] = ByteAt(c, k / perRow, k % perRow);
}

// Semi-planar 4:2:0 to YU12 / YV12: the pairs' first samples to the first
// chroma plane (U for NV12, V for NV21, which YV12 holds first).
template <size_t kSampleBytes>
void Semi420ToPlanar(const FrameRows& f, size_t w, size_t h, uint8_t* out)
{
  const size_t n = w * h;
  LumaRows(f.planes[0], w, h, kSampleBytes, out);
  PairsToPlanes(f.planes[1], w, (h + 1) / 2, n / 4, kSampleBytes, out + n, out + n + n / 4);
}

// Semi-planar 4:2:2 to 422P (U first): kVFirst for NV61's V, U pairs.
template <bool kVFirst>
void Semi422ToPlanar(const FrameRows& f, size_t w, size_t h, uint8_t* out)
{
  const size_t n = w * h;
  LumaRows(f.planes[0], w, h, 1, out);
  uint8_t* u = out + n;
  uint8_t* v = out + n + n / 2;
  PairsToPlanes(f.planes[1], w, h, n / 2, 1, kVFirst ? v : u, kVFirst ? u : v);
}

// Planes Y, V, U to 422P.
void Yvu422ToPlanar(const FrameRows& f, size_t w, size_t h, uint8_t* out)
{
  const size_t n = w * h;
  LumaRows(f.planes[0], w, h, 1, out);
  PlaneToPlane(f.planes[2], w, h, n / 2, out + n);
  PlaneToPlane(f.planes[1], w, h, n / 2, out + n + n / 2);
}

// ---- 4:4:4 into YUV3 triplets (Y, U, V per pixel).

template <bool kVFirst>
void Semi444ToTriplets(const FrameRows& f, size_t w, size_t h, uint8_t* out)
{
  for (size_t r = 0; r < h; ++r) {
    for (size_t x = 0; x < w; ++x, out += 3) {
      const uint8_t a = ByteAt(f.planes[1], r, 2 * x);
      const uint8_t b = ByteAt(f.planes[1], r, 2 * x + 1);
      out[0] = ByteAt(f.planes[0], r, x);
      out[1] = kVFirst ? b : a;
      out[2] = kVFirst ? a : b;
    }
  }
}

template <bool kVFirst>
void Planar444ToTriplets(const FrameRows& f, size_t w, size_t h, uint8_t* out)
{
  for (size_t r = 0; r < h; ++r) {
    for (size_t x = 0; x < w; ++x, out += 3) {
      out[0] = ByteAt(f.planes[0], r, x);
      out[kVFirst ? 2 : 1] = ByteAt(f.planes[1], r, x);
      out[kVFirst ? 1 : 2] = ByteAt(f.planes[2], r, x);
    }
  }
}

// Packed 4:4:4 pixels of `bpp` bytes read as a little-endian word, each of
// Y, U, V a bit field widened to 8 bits by shifting it to the top (as the
// 5- and 6-bit fields of RGB555 and RGB565 are).
struct YuvFields {
  uint8_t bpp;
  uint8_t shift[3];
  uint8_t width[3];
};

template <const YuvFields& kF>
void FieldsToTriplets(const FrameRows& f, size_t w, size_t h, uint8_t* out)
{
  const PlaneRows& p = f.planes[0];
  for (size_t r = 0; r < h; ++r) {
    for (size_t x = 0; x < w; ++x, out += 3) {
      uint32_t word = 0;
      for (size_t b = 0; b < kF.bpp; ++b) word |= uint32_t{ByteAt(p, r, x * kF.bpp + b)} << (8 * b);
      for (int c = 0; c < 3; ++c) {
        const uint32_t field = (word >> kF.shift[c]) & ((1u << kF.width[c]) - 1);
        out[c] = static_cast<uint8_t>(field << (8 - kF.width[c]));
      }
    }
  }
}

// The little-endian words of Y444 (a4 Y4 U4 V4), YUVO (a1 Y5 U5 V5), YUVP
// (Y5 U6 V5); the byte orders of the 8-bit codes as words.
constexpr YuvFields kYuv444{2, {8, 4, 0}, {4, 4, 4}};
constexpr YuvFields kYuv555{2, {10, 5, 0}, {5, 5, 5}};
constexpr YuvFields kYuv565{2, {11, 5, 0}, {5, 6, 5}};
constexpr YuvFields kAyuv{4, {8, 16, 24}, {8, 8, 8}};  // bytes A, Y, U, V
constexpr YuvFields kVuya{4, {16, 8, 0}, {8, 8, 8}};   // bytes V, U, Y, A
constexpr YuvFields kYuva{4, {0, 8, 16}, {8, 8, 8}};   // bytes Y, U, V, A

// ---- Packed 4:2:2 and 16-bit RGB: the bytes of each unit of the packed
// stream (padding removed) moved to the counterpart's places. kTo[i] is where
// byte i of a unit goes.
template <size_t kUnit, size_t kTo0, size_t kTo1, size_t kTo2, size_t kTo3>
void Reorder(const FrameRows& f, size_t w, size_t h, uint8_t* out)
{
  const PlaneRows& p = f.planes[0];
  constexpr size_t kTo[4] = {kTo0, kTo1, kTo2, kTo3};
  const size_t rowBytes = p.rowBytes;
  size_t i = 0;
  const size_t total = 2 * w * h;  // every code here has 16 bits a pixel
  for (size_t r = 0; i < total; ++r) {
    for (size_t c = 0; c < rowBytes && i < total; ++c, ++i) {
      const size_t at = i % kUnit;
      const size_t to = i - at + kTo[at];
      if (to < total) out[to] = ByteAt(p, r, c);
    }
  }
}

// ---- Samples deeper than 8 bits, to their 8 most significant bits.

enum SampleKind {
  kLittleEndian16,
  kBigEndian16,
  kCsi2Packed,
  kY10bPacked,
};

template <SampleKind kKind, int kBits>
void SamplesTo8(const FrameRows& f, size_t w, size_t h, uint8_t* out)
{
  const PlaneRows& p = f.planes[0];
  constexpr uint32_t kMask = (1u << kBits) - 1;
  for (size_t r = 0; r < h; ++r) {
    for (size_t x = 0; x < w; ++x) {
      uint32_t sample;
      if constexpr (kKind == kLittleEndian16) {
        sample = (ByteAt(p, r, 2 * x) | (uint32_t{ByteAt(p, r, 2 * x + 1)} << 8)) & kMask;
      } else if constexpr (kKind == kBigEndian16) {
        sample = ((uint32_t{ByteAt(p, r, 2 * x)} << 8) | ByteAt(p, r, 2 * x + 1)) & kMask;
      } else {
        constexpr size_t kGroupPixels = kBits == 12 ? 2 : 4;
        constexpr size_t kGroupBytes = kBits == 10 ? 5 : kBits == 12 ? 3 : 7;
        uint8_t group[kGroupBytes];
        const size_t g = x / kGroupPixels;
        for (size_t b = 0; b < kGroupBytes; ++b) group[b] = ByteAt(p, r, g * kGroupBytes + b);
        const int k = static_cast<int>(x % kGroupPixels);
        sample = kKind == kCsi2Packed ? Csi2Sample(group, kBits, k) : Y10bSample(group, k);
      }
      out[r * w + x] = static_cast<uint8_t>(sample >> (kBits - 8));
    }
  }
}

}  // namespace

// clang-format off
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(nv12_2_rgb24, kSemi420, Semi420ToPlanar<1>, yuv420p_2_rgb24, Bytes420, Nv12Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(nv21_2_rgb24, kSemi420, Semi420ToPlanar<1>, yvu420p_2_rgb24, Bytes420, Nv21Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(p010_2_rgb24, kSemi420Words, Semi420ToPlanar<2>, yuv420p_2_rgb24, Bytes420, P010Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(nv16_2_rgb24, kSemi422, Semi422ToPlanar<false>, yuv422p_2_rgb24, Bytes422, Nv16Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(nv61_2_rgb24, kSemi422, Semi422ToPlanar<true>, yuv422p_2_rgb24, Bytes422, Nv61Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(yvu422p_2_rgb24, k422, Yvu422ToPlanar, yuv422p_2_rgb24, Bytes422, Yvu422Shortcut)

VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(nv24_2_rgb24, kSemi444, Semi444ToTriplets<false>, yuv24_2_rgb24, Bytes3, Nv24Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(nv42_2_rgb24, kSemi444, Semi444ToTriplets<true>, yuv24_2_rgb24, Bytes3, Nv42Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER(yuv444p_2_rgb24, k444, Planar444ToTriplets<false>, yuv24_2_rgb24, Bytes3)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER(yvu444p_2_rgb24, k444, Planar444ToTriplets<true>, yuv24_2_rgb24, Bytes3)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER(yuv444_2_rgb24, kBits16, FieldsToTriplets<kYuv444>, yuv24_2_rgb24, Bytes3)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER(yuv555_2_rgb24, kBits16, FieldsToTriplets<kYuv555>, yuv24_2_rgb24, Bytes3)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER(yuv565_2_rgb24, kBits16, FieldsToTriplets<kYuv565>, yuv24_2_rgb24, Bytes3)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER(ayuv32_2_rgb24, kBits32, FieldsToTriplets<kAyuv>, yuv24_2_rgb24, Bytes3)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER(vuya32_2_rgb24, kBits32, FieldsToTriplets<kVuya>, yuv24_2_rgb24, Bytes3)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER(yuva32_2_rgb24, kBits32, FieldsToTriplets<kYuva>, yuv24_2_rgb24, Bytes3)

// YVYU: Y0 V Y1 U; VYUY: V Y0 U Y1; YYUV: Y0 Y1 U V (the order its name
// spells: the kernel documents its layout as unknown).
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(yvyu_2_rgb24, kBits16, (Reorder<4, 0, 3, 2, 1>), yuyv_2_rgb24, Bytes2, YvyuShortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(vyuy_2_rgb24, kBits16, (Reorder<4, 2, 1, 0, 3>), uyvy_2_rgb24, Bytes2, VyuyShortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER(yyuv_2_rgb24, kBits16, (Reorder<4, 0, 2, 1, 3>), yuyv_2_rgb24, Bytes2)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(rgb555x_2_rgb24, kBits16, (Reorder<2, 1, 0, 0, 0>), rgb555_2_rgb24, Bytes2, Swapped16Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(rgb565x_2_rgb24, kBits16, (Reorder<2, 1, 0, 0, 0>), rgb565_2_rgb24, Bytes2, Swapped16Shortcut)

VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(y10_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 10>), grey8_2_rgb24, Bytes1, Words10Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(y12_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 12>), grey8_2_rgb24, Bytes1, Words12Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(y14_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 14>), grey8_2_rgb24, Bytes1, Words14Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(y16be_2_rgb24, kBits16, (SamplesTo8<kBigEndian16, 16>), grey8_2_rgb24, Bytes1, Words16BigEndianShortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(y10p_2_rgb24, kGroups10, (SamplesTo8<kCsi2Packed, 10>), grey8_2_rgb24, Bytes1, Csi10Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(y12p_2_rgb24, kGroups12, (SamplesTo8<kCsi2Packed, 12>), grey8_2_rgb24, Bytes1, Csi12Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(y14p_2_rgb24, kGroups14, (SamplesTo8<kCsi2Packed, 14>), grey8_2_rgb24, Bytes1, Csi14Shortcut)
VIDPROBE_DEFINE_REWRITTEN_CONVERTER(y10b_2_rgb24, kGroups10, (SamplesTo8<kY10bPacked, 10>), grey8_2_rgb24, Bytes1)

VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sbggr10_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 10>), sbggr8_2_rgb24, Bytes1, (BayerShortcut<10, false, kBayerBggr, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg10_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 10>), sgbrg8_2_rgb24, Bytes1, (BayerShortcut<10, false, kBayerGbrg, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sbggr12_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 12>), sbggr8_2_rgb24, Bytes1, (BayerShortcut<12, false, kBayerBggr, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg12_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 12>), sgbrg8_2_rgb24, Bytes1, (BayerShortcut<12, false, kBayerGbrg, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sbggr14_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 14>), sbggr8_2_rgb24, Bytes1, (BayerShortcut<14, false, kBayerBggr, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg14_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 14>), sgbrg8_2_rgb24, Bytes1, (BayerShortcut<14, false, kBayerGbrg, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sbggr16_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 16>), sbggr8_2_rgb24, Bytes1, (BayerShortcut<16, false, kBayerBggr, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg16_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 16>), sgbrg8_2_rgb24, Bytes1, (BayerShortcut<16, false, kBayerGbrg, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sbggr10p_2_rgb24, kGroups10, (SamplesTo8<kCsi2Packed, 10>), sbggr8_2_rgb24, Bytes1, (BayerShortcut<10, true, kBayerBggr, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg10p_2_rgb24, kGroups10, (SamplesTo8<kCsi2Packed, 10>), sgbrg8_2_rgb24, Bytes1, (BayerShortcut<10, true, kBayerGbrg, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sbggr12p_2_rgb24, kGroups12, (SamplesTo8<kCsi2Packed, 12>), sbggr8_2_rgb24, Bytes1, (BayerShortcut<12, true, kBayerBggr, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg12p_2_rgb24, kGroups12, (SamplesTo8<kCsi2Packed, 12>), sgbrg8_2_rgb24, Bytes1, (BayerShortcut<12, true, kBayerGbrg, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sbggr14p_2_rgb24, kGroups14, (SamplesTo8<kCsi2Packed, 14>), sbggr8_2_rgb24, Bytes1, (BayerShortcut<14, true, kBayerBggr, false>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg14p_2_rgb24, kGroups14, (SamplesTo8<kCsi2Packed, 14>), sgbrg8_2_rgb24, Bytes1, (BayerShortcut<14, true, kBayerGbrg, false>))
// RGGB and GBRG orders written R, G, B by the demosaics that exchange red and
// blue as they store.
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(srggb10_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 10>), srggb8_2_rgb24, Bytes1, (BayerShortcut<10, false, kBayerBggr, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg10_exchanged_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 10>), sgbrg8_exchanged_2_rgb24, Bytes1, (BayerShortcut<10, false, kBayerGbrg, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(srggb12_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 12>), srggb8_2_rgb24, Bytes1, (BayerShortcut<12, false, kBayerBggr, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg12_exchanged_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 12>), sgbrg8_exchanged_2_rgb24, Bytes1, (BayerShortcut<12, false, kBayerGbrg, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(srggb14_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 14>), srggb8_2_rgb24, Bytes1, (BayerShortcut<14, false, kBayerBggr, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg14_exchanged_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 14>), sgbrg8_exchanged_2_rgb24, Bytes1, (BayerShortcut<14, false, kBayerGbrg, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(srggb16_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 16>), srggb8_2_rgb24, Bytes1, (BayerShortcut<16, false, kBayerBggr, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg16_exchanged_2_rgb24, kBits16, (SamplesTo8<kLittleEndian16, 16>), sgbrg8_exchanged_2_rgb24, Bytes1, (BayerShortcut<16, false, kBayerGbrg, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(srggb10p_2_rgb24, kGroups10, (SamplesTo8<kCsi2Packed, 10>), srggb8_2_rgb24, Bytes1, (BayerShortcut<10, true, kBayerBggr, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg10p_exchanged_2_rgb24, kGroups10, (SamplesTo8<kCsi2Packed, 10>), sgbrg8_exchanged_2_rgb24, Bytes1, (BayerShortcut<10, true, kBayerGbrg, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(srggb12p_2_rgb24, kGroups12, (SamplesTo8<kCsi2Packed, 12>), srggb8_2_rgb24, Bytes1, (BayerShortcut<12, true, kBayerBggr, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg12p_exchanged_2_rgb24, kGroups12, (SamplesTo8<kCsi2Packed, 12>), sgbrg8_exchanged_2_rgb24, Bytes1, (BayerShortcut<12, true, kBayerGbrg, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(srggb14p_2_rgb24, kGroups14, (SamplesTo8<kCsi2Packed, 14>), srggb8_2_rgb24, Bytes1, (BayerShortcut<14, true, kBayerBggr, true>))
VIDPROBE_DEFINE_REWRITTEN_CONVERTER_WITH(sgbrg14p_exchanged_2_rgb24, kGroups14, (SamplesTo8<kCsi2Packed, 14>), sgbrg8_exchanged_2_rgb24, Bytes1, (BayerShortcut<14, true, kBayerGbrg, true>))
// clang-format on
