// Every (Y, U, V) triple through every path of every YUV converter, checked
// against the two rules written out directly: the 8-bit rule (packed
// converters, "YUV9"/"YVU9", "422P") and the 16.16 rule ("YU12"/"YV12", "411P").
// Frames are built one U value at a time, so that each pass covers all V and Y.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ConvertTestSupport.h"

using namespace converttest;

namespace {

// Chroma terms can push a sum below 0 or above 255, so the value is limited before the cast; a
// bare cast would wrap 256 to 0.
uint8_t Clamp(int x)
{
  return static_cast<uint8_t>(std::clamp(x, 0, 255));
}

// The chroma term is shifted on its own and then added to Y, so rounding falls on the term, not on
// the sum. The shift rounds towards minus infinity: with Y=100, U=128, V=127, red is 100 + (-359
// >> 8) = 98, where a division would give 99. For green the two products are summed first and
// shifted once, and the result is subtracted.
void Rule8(int y, int u, int v, uint8_t* rgb)
{
  u -= 128;
  v -= 128;
  rgb[0] = Clamp(y + ((359 * v) >> 8));
  rgb[1] = Clamp(y - ((88 * u + 183 * v) >> 8));
  rgb[2] = Clamp(y + ((454 * u) >> 8));
}

// Y is scaled into the same fixed-point sum as the chroma, and the total is shifted once. That
// differs from Rule8 in the last bit: Y=100, U=128, V=127 gives green (6553600 + 46801) >> 16 =
// 100 here, but 100 - (-183 >> 8) = 101 there. The largest sums stay near 31 million, well within
// an int.
void Rule1616(int y, int u, int v, uint8_t* rgb)
{
  u -= 128;
  v -= 128;
  rgb[0] = Clamp((y * 65536 + 91881 * v) >> 16);
  rgb[1] = Clamp((y * 65536 - 22553 * u - 46801 * v) >> 16);
  rgb[2] = Clamp((y * 65536 + 116129 * u) >> 16);
}

// One frame per U value: its size, bytes and the (Y, V) of every pixel.
struct Layout {
  // Name under which the test looks up the paths with Converter().
  const char* converter;
  // True selects Rule8 for the expected bytes, false selects Rule1616.
  bool rule8;
  int w, h;
  // Fills the frame for this U and returns, per pixel, Y and V.
  std::function<void(int u, std::vector<uint8_t>& frame, std::vector<uint8_t>& ys, std::vector<uint8_t>& vs)> build;
};

// The layouts differ in size because chroma is shared between pixels: each frame must still pair
// its one U with all 256 V and, for each V, all 256 Y. A new converter needs an entry here with
// the rule it follows.
std::vector<Layout> Layouts()
{
  std::vector<Layout> l;
  // Packed pairs: 256 pixels a row, row = V, pixel x has Y = x.
  for (const bool yuyv : {true, false}) {
    // The lambda takes yuyv by value because it is called long after this loop variable is gone.
    l.push_back({yuyv ? "yuyv_2_rgb24" : "uyvy_2_rgb24", true, 256, 256,
                 [yuyv](int u, std::vector<uint8_t>& f, std::vector<uint8_t>& ys, std::vector<uint8_t>& vs) {
                   f.resize(size_t{256} * 256 * 2);
                   for (int v = 0; v < 256; ++v)
                     for (int p = 0; p < 128; ++p) {
                       // A group of 4 bytes holds two pixels and a row has 128 groups. For v=1,
                       // p=2 the group is 130, at byte 520, and its pixels have Y 4 and 5.
                       uint8_t* g = &f[static_cast<size_t>(v * 128 + p) * 4];
                       const uint8_t bytes[4] = {static_cast<uint8_t>(2 * p), static_cast<uint8_t>(u),
                                                 static_cast<uint8_t>(2 * p + 1), static_cast<uint8_t>(v)};
                       if (yuyv) {
                         std::copy_n(bytes, 4, g);
                       } else {
                         // Swapping the bytes within both pairs turns Y U Y V into U Y V Y.
                         g[0] = bytes[1], g[1] = bytes[0], g[2] = bytes[3], g[3] = bytes[2];
                       }
                     }
                   ys.resize(65536), vs.resize(65536);
                   // Pixel i sits in column i & 255 of row i >> 8, which are its Y and V: pixel
                   // 515 has Y=3 and V=2. This must agree with the bytes written above, since the
                   // expected colours come from ys and vs alone.
                   for (int i = 0; i < 65536; ++i)
                     ys[i] = static_cast<uint8_t>(i & 255), vs[i] = static_cast<uint8_t>(i >> 8);
                 }});
  }
  // Six bytes carry four pixels in the order U Y Y V Y Y, so the frame takes 98304 bytes.
  l.push_back({"yuv411_2_rgb24", true, 256, 256,
               [](int u, std::vector<uint8_t>& f, std::vector<uint8_t>& ys, std::vector<uint8_t>& vs) {
                 f.resize(size_t{65536} / 4 * 6);
                 for (int g = 0; g < 16384; ++g) {
                   // A row has 64 groups of four pixels. Group 130 lies in row 2, so V=2, and its
                   // pixels have Y 8 to 11.
                   const int v = g / 64, y0 = 4 * (g % 64);
                   const uint8_t bytes[6] = {static_cast<uint8_t>(u),      static_cast<uint8_t>(y0),
                                             static_cast<uint8_t>(y0 + 1), static_cast<uint8_t>(v),
                                             static_cast<uint8_t>(y0 + 2), static_cast<uint8_t>(y0 + 3)};
                   std::copy_n(bytes, 6, &f[6 * static_cast<size_t>(g)]);
                 }
                 ys.resize(65536), vs.resize(65536);
                 for (int i = 0; i < 65536; ++i)
                   ys[i] = static_cast<uint8_t>(i & 255), vs[i] = static_cast<uint8_t>(i >> 8);
               }});
  // Planar: Y plane row-major, chroma planes in block order.
  const auto planar = [](int w, int h, int chromaCount, int secondOffset, bool vFirst,
                         const std::function<int(int x, int y)>& yOf, const std::function<int(int x, int y)>& vOf,
                         const std::function<int(int block)>& vOfBlock) {
    // Captured by value, the std::function arguments included, because the returned builder
    // outlives the parameters of this call.
    return [=](int u, std::vector<uint8_t>& f, std::vector<uint8_t>& ys, std::vector<uint8_t>& vs) {
      const int n = w * h;
      // secondOffset is the distance from the first chroma plane to the second. For 256 x 512 in
      // 4:2:0 that makes 131072 + 32768 + 32768 bytes.
      f.assign(static_cast<size_t>(n) + static_cast<size_t>(secondOffset) + static_cast<size_t>(chromaCount), 0);
      ys.resize(n), vs.resize(n);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // The frame and ys take their Y from the same function. V comes from two, vOf by pixel
          // and vOfBlock by chroma sample, and these must agree or the expected colours belong to
          // another frame.
          f[y * w + x] = static_cast<uint8_t>(yOf(x, y));
          ys[y * w + x] = static_cast<uint8_t>(yOf(x, y));
          vs[y * w + x] = static_cast<uint8_t>(vOf(x, y));
        }
      uint8_t* first = &f[n];
      uint8_t* second = &f[n + secondOffset];
      // U fills its whole plane while V changes by block; vFirst just decides which plane comes
      // first in memory.
      for (int b = 0; b < chromaCount; ++b) {
        (vFirst ? second : first)[b] = static_cast<uint8_t>(u);
        (vFirst ? first : second)[b] = static_cast<uint8_t>(vOfBlock(b));
      }
    };
  };
  // 4:2:0, 256 x 512: row pair = V, Y = column.
  for (const bool vFirst : {false, true}) {
    // A chroma row has 128 samples and serves two pixel rows. Pixel row 7 has V = 7 / 2 = 3, and
    // so have blocks 384 to 511. Both rows of a pair repeat the same 256 Y values.
    l.push_back({vFirst ? "yvu420p_2_rgb24" : "yuv420p_2_rgb24", false, 256, 512,
                 planar(
                     256, 512, 128 * 256, 256 * 512 / 4, vFirst, [](int x, int) { return x; },
                     [](int, int y) { return y / 2; }, [](int b) { return b / 128; })});
  }
  // 4:1:1, 256 x 256: row = V.
  l.push_back({"yuv411p_2_rgb24", false, 256, 256,
               planar(
                   256, 256, 64 * 256, 65536 / 4, false, [](int x, int) { return x; }, [](int, int y) { return y; },
                   [](int b) { return b / 64; })});
  // 4:1:0, 64 x 1024: block row = V, Y = 64 * (row mod 4) + column.
  for (const bool vFirst : {false, true}) {
    // A 4 x 4 block row holds 4 * 64 = 256 pixels, just enough for the full range of Y. Row 6,
    // column 10 has V = 6 / 4 = 1 and Y = 64 * 2 + 10 = 138.
    l.push_back({vFirst ? "yvu410p_2_rgb24" : "yuv410p_2_rgb24", true, 64, 1024,
                 planar(
                     64, 1024, 16 * 256, 65536 / 16, vFirst, [](int x, int y) { return 64 * (y % 4) + x; },
                     [](int, int y) { return y / 4; }, [](int b) { return b / 16; })});
  }
  // 4:2:2, 256 x 256: row = V.
  l.push_back({"yuv422p_2_rgb24", true, 256, 256,
               planar(
                   256, 256, 128 * 256, 65536 / 2, false, [](int x, int) { return x; }, [](int, int y) { return y; },
                   [](int b) { return b / 128; })});
  return l;
}

TEST(YuvRulesExhaustive, EveryTripleThroughEveryPath)
{
  std::vector<uint8_t> frame, ys, vs, expected, out;
  for (const auto& layout : Layouts()) {
    const ConverterPaths& conv = Converter(layout.converter);
    std::vector<NamedPath> paths = {{"C", conv.c}, {"SSE2", conv.sse2}};
    // These paths are added only when the CPU reports the level, since running unsupported
    // instructions would end the test process. C and SSE2 run without a check.
    if (CpuSimdLevel() >= kSimdSsse3) paths.push_back({"SSSE3", conv.ssse3});
    if (CpuSimdLevel() >= kSimdAvx2) paths.push_back({"AVX2", conv.avx2});
    const size_t pixels = static_cast<size_t>(layout.w) * layout.h;
    expected.resize(pixels * 3);
    out.resize(pixels * 3);
    for (int u = 0; u < 256; ++u) {
      layout.build(u, frame, ys, vs);
      // The expected image is computed once per U and shared by the paths, so they are held to the
      // same bytes.
      for (size_t i = 0; i < pixels; ++i) (layout.rule8 ? Rule8 : Rule1616)(ys[i], u, vs[i], &expected[3 * i]);
      for (const auto& path : paths) {
        path.fn(layout.w, layout.h, frame.data(), out.data());
        if (out != expected) {
          // The first differing byte divided by 3 is its pixel, which gives the Y and V to report.
          // FAIL then leaves the test, so one wrong triple is shown and not millions.
          const size_t i =
              static_cast<size_t>(std::mismatch(out.begin(), out.end(), expected.begin()).first - out.begin()) / 3;
          FAIL() << layout.converter << " " << path.name << ": Y=" << int{ys[i]} << " U=" << u << " V=" << int{vs[i]}
                 << " gives " << int{out[3 * i]} << "," << int{out[3 * i + 1]} << "," << int{out[3 * i + 2]}
                 << ", rule gives " << int{expected[3 * i]} << "," << int{expected[3 * i + 1]} << ","
                 << int{expected[3 * i + 2]};
        }
      }
    }
  }
}

}  // namespace
