// Semi-planar YUV rows (a luma plane and one plane of interleaved chroma
// pairs): the scalar rows of the planar rules with the chroma read in pairs,
// and the walk that runs the level's row kernel with the scalar rows
// finishing each run. The kernels are in PlanarYuvConverters_sse2.cpp,
// _ssse3.cpp, _avx2.cpp and _neon.cpp.
#include "convert/ConverterKernels.h"
#include "convert/YuvRules.h"

namespace {

// kRows rows sharing `count` chroma pairs, each pair covering kShare pixels
// of every row: the 16.16 rule of 4:2:0 planar, or the 8-bit rule of 4:2:2
// and (one pixel a pair) 4:4:4.
template <bool kVFirst, bool kRule8, int kRows, size_t kShare = 2>
void SemiRowsRef(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out, size_t outStride, size_t count)
{
  for (size_t c = 0; c < count; ++c, y += kShare, out += 3 * kShare) {
    const int32_t u = uv[2 * c + (kVFirst ? 1 : 0)] - 128;
    const int32_t v = uv[2 * c + (kVFirst ? 0 : 1)] - 128;
    const ChromaTerms t = kRule8 ? Yuv8Terms(u, v) : Yuv1616Terms(u, v);
    for (size_t r = 0; r < kRows; ++r) {
      for (size_t p = 0; p < kShare; ++p) {
        if constexpr (kRule8) {
          Yuv8Pixel(y[r * yStride + p], t, out + r * outStride + 3 * p);
        } else {
          Yuv1616Pixel(y[r * yStride + p], t, out + r * outStride + 3 * p);
        }
      }
    }
  }
}

struct SemiLayout {
  int rows;      // luma rows a chroma row serves
  size_t share;  // pixels of a row a chroma pair serves
  void (*ref)(const uint8_t*, size_t, const uint8_t*, uint8_t*, size_t, size_t);
  LevelKernels<SemiPlanarRowsKernel> kernels;
};

// clang-format off
constexpr SemiLayout kLayouts[] = {
    {2, 2, SemiRowsRef<false, false, 2>, VIDPROBE_LEVEL_KERNELS_SSSE3(SemiPlanarRowsKernelFn, nv12_rows)},
    {2, 2, SemiRowsRef<true, false, 2>, VIDPROBE_LEVEL_KERNELS_SSSE3(SemiPlanarRowsKernelFn, nv21_rows)},
    {1, 2, SemiRowsRef<false, true, 1>, VIDPROBE_LEVEL_KERNELS_SSSE3(SemiPlanarRowsKernelFn, nv16_rows)},
    {1, 2, SemiRowsRef<true, true, 1>, VIDPROBE_LEVEL_KERNELS_SSSE3(SemiPlanarRowsKernelFn, nv61_rows)},
    {1, 1, SemiRowsRef<false, true, 1, 1>, VIDPROBE_LEVEL_KERNELS_UP_TO_SSSE3(SemiPlanarRowsKernelFn, nv24_rows)},
    {1, 1, SemiRowsRef<true, true, 1, 1>, VIDPROBE_LEVEL_KERNELS_UP_TO_SSSE3(SemiPlanarRowsKernelFn, nv42_rows)},
};
// clang-format on

}  // namespace

void semiplanar_rows_2_rgb24(SimdLevel level, int layout, int width, int height, const uint8_t* y, size_t yStride,
                             const uint8_t* uv, size_t uvStride, uint8_t* dst)
{
  if (width < 1 || height < 1 || layout < kSemiNv12 || layout > kSemiNv42) return;
  const SemiLayout& l = kLayouts[layout];
  const size_t count = static_cast<size_t>(width) / l.share;
  const size_t outStride = size_t{3} * static_cast<size_t>(width);
  const SemiPlanarRowsKernel kernel = KernelAt(l.kernels, RunnableLevel(level));
  const size_t runs = static_cast<size_t>(height) / static_cast<size_t>(l.rows);
  for (size_t r = 0; r < runs; ++r) {
    const uint8_t* yr = y + r * l.rows * yStride;
    const uint8_t* uvr = uv + r * uvStride;
    uint8_t* out = dst + r * l.rows * outStride;
    const size_t done = kernel ? kernel(yr, yStride, uvr, out, outStride, count) : 0;
    l.ref(yr + l.share * done, yStride, uvr + 2 * done, out + 3 * l.share * done, outStride, count - done);
  }
}
