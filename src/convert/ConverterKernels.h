// The vector kernels behind the converters (x86 and aarch64), as the family files
// see them. A kernel converts whole blocks and returns how much it did; the
// family's scalar definition finishes the rest, so every remainder and every
// architecture without kernels goes through the same scalar code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/Converters.h"

// `n` units (pixels, pixel pairs or Y41P groups) from src to dst, one run
// with no gaps; returns the units done.
using BlockKernelFn = size_t(const uint8_t* src, uint8_t* dst, size_t n);
using BlockKernel = BlockKernelFn*;

// Planar rows: a run of rows (luma `yStride`, image `outStride` bytes apart)
// sharing `count` chroma samples of u and v; returns the samples done.
using PlanarRowsKernelFn = size_t(const uint8_t* y, size_t yStride, const uint8_t* u, const uint8_t* v, uint8_t* out,
                                  size_t outStride, size_t count);
using PlanarRowsKernel = PlanarRowsKernelFn*;

// Semi-planar rows: as PlanarRowsKernelFn, the `count` chroma samples of the
// run one interleaved row at uv (byte pairs U, V; V, U for NV21 and NV61).
using SemiPlanarRowsKernelFn = size_t(const uint8_t* y, size_t yStride, const uint8_t* uv, uint8_t* out,
                                      size_t outStride, size_t count);
using SemiPlanarRowsKernel = SemiPlanarRowsKernelFn*;

// Interior of one Bayer row (see bayer_row_interior_scalar); complete, with
// its own remainder.
using BayerRowKernelFn = void(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* dst,
                              int x0, int x1);
using BayerRowKernel = BayerRowKernelFn*;

// One kernel per vector level; nullptr where the level has none.
template <class Kernel>
struct LevelKernels {
  Kernel sse2;
  Kernel ssse3;  // nullptr: the SSE2 kernel serves
  Kernel avx2;
  Kernel neon = nullptr;
};

// The kernel of `level` (already limited to what the CPU runs), or nullptr
// for the scalar definition.
template <class Kernel>
Kernel KernelAt(const LevelKernels<Kernel>& k, SimdLevel level)
{
#if VIDPROBE_ARM64
  return level >= kSimdNeon ? k.neon : nullptr;
#else
  if (level >= kSimdAvx2 && k.avx2) return k.avx2;
  if (level >= kSimdSsse3 && k.ssse3) return k.ssse3;
  if (level >= kSimdSse2) return k.sse2;
  return nullptr;
#endif
}

// The level to run when asked for `level`: never above the CPU's.
inline SimdLevel RunnableLevel(SimdLevel level)
{
  const SimdLevel cpu = CpuSimdLevel();
  return level < cpu ? level : cpu;
}

// `fn` is the kernel's function type; the kernels of `name` are name_SSE2,
// name_AVX2 and, for the families that have one, name_SSSE3, defined only on
// x86, and name_NEON, defined only on aarch64. A family whose SSSE3 kernel
// is also the fastest at AVX2 has no name_AVX2 (..._UP_TO_SSSE3).
#define VIDPROBE_DECLARE_KERNELS(fn, name) \
  fn name##_SSE2;                          \
  fn name##_SSSE3;                         \
  fn name##_AVX2;                          \
  fn name##_NEON
// A type and a braced list cannot take the parentheses the check asks for.
// clang-format off
#if VIDPROBE_X86
#define VIDPROBE_LEVEL_KERNELS(fn, name) LevelKernels<fn*>{name##_SSE2, nullptr, name##_AVX2}  // NOLINT(bugprone-macro-parentheses)
#define VIDPROBE_LEVEL_KERNELS_SSSE3(fn, name) LevelKernels<fn*>{name##_SSE2, name##_SSSE3, name##_AVX2}  // NOLINT(bugprone-macro-parentheses)
#define VIDPROBE_LEVEL_KERNELS_UP_TO_SSSE3(fn, name) LevelKernels<fn*>{name##_SSE2, name##_SSSE3, nullptr}  // NOLINT(bugprone-macro-parentheses)
#elif VIDPROBE_ARM64
#define VIDPROBE_LEVEL_KERNELS(fn, name) LevelKernels<fn*>{nullptr, nullptr, nullptr, name##_NEON}  // NOLINT(bugprone-macro-parentheses)
#define VIDPROBE_LEVEL_KERNELS_SSSE3(fn, name) LevelKernels<fn*>{nullptr, nullptr, nullptr, name##_NEON}  // NOLINT(bugprone-macro-parentheses)
#define VIDPROBE_LEVEL_KERNELS_UP_TO_SSSE3(fn, name) LevelKernels<fn*>{nullptr, nullptr, nullptr, name##_NEON}  // NOLINT(bugprone-macro-parentheses)
#else
#define VIDPROBE_LEVEL_KERNELS(fn, name) LevelKernels<fn*>{nullptr, nullptr, nullptr}  // NOLINT(bugprone-macro-parentheses)
#define VIDPROBE_LEVEL_KERNELS_SSSE3(fn, name) LevelKernels<fn*>{nullptr, nullptr, nullptr}  // NOLINT(bugprone-macro-parentheses)
#define VIDPROBE_LEVEL_KERNELS_UP_TO_SSSE3(fn, name) LevelKernels<fn*>{nullptr, nullptr, nullptr}  // NOLINT(bugprone-macro-parentheses)
#endif
// clang-format on

// RgbGreyConverters_sse2.cpp, _ssse3.cpp (rgb555, rgb565, rgb32, bgr32,
// bgr24, grey8, grey16), _avx2.cpp, _neon.cpp. bgr24 and the swap may work in
// place (src == dst).
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, rgb555_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, rgb565_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, rgb32_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, bgr32_blocks);
// The same files: pixels X, R, G, B (xrgb32) and X, B, G, R (xbgr32) in memory.
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, xrgb32_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, xbgr32_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, bgr24_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, grey8_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, grey16_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, swap_blocks);

// PackedYuvConverters_sse2.cpp, _ssse3.cpp (yuyv, uyvy, yvyu, vyuy),
// _avx2.cpp, _neon.cpp. yvyu and vyuy are yuyv and uyvy with V before U.
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, yuyv_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, uyvy_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, yvyu_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, vyuy_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, y41p_blocks);

// SampleNarrowing_sse2.cpp, _ssse3.cpp (csi*), _avx2.cpp (msb*), _neon.cpp:
// deep samples to their 8 most significant bits. msbN: n little-endian words
// of N significant bits (bits N-8..N-1 of each; bits above N dropped) to n
// bytes. csiN: n MIPI CSI-2 packed groups (10-bit: 5 bytes, 4 samples; 12-bit:
// 3 bytes, 2 samples; 14-bit: 7 bytes, 4 samples) to their samples' high
// bytes, which lead each group.
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, msb10_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, msb12_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, msb14_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, msb16_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, csi10_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, csi12_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, csi14_blocks);
// The same files (_sse2, _avx2, _neon): n 16-bit words, their two bytes
// exchanged (swap16), or their low bytes (lsb16: the high bytes of
// big-endian samples).
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, swap16_blocks);
VIDPROBE_DECLARE_KERNELS(BlockKernelFn, lsb16_blocks);

// PlanarYuvConverters_sse2.cpp, _ssse3.cpp, _avx2.cpp, _neon.cpp: 4:2:0 (two rows), 4:1:1, 4:1:0
// (four rows), 4:2:2.
VIDPROBE_DECLARE_KERNELS(PlanarRowsKernelFn, yuv420_rows);
VIDPROBE_DECLARE_KERNELS(PlanarRowsKernelFn, yuv411p_rows);
VIDPROBE_DECLARE_KERNELS(PlanarRowsKernelFn, yuv410_rows);
VIDPROBE_DECLARE_KERNELS(PlanarRowsKernelFn, yuv422p_rows);
// The same files: the semi-planar 4:2:0 rows (two a run, the 16.16 rule of
// 4:2:0 planar) and 4:2:2 rows (one a run, the 8-bit rule of 4:2:2 planar).
VIDPROBE_DECLARE_KERNELS(SemiPlanarRowsKernelFn, nv12_rows);
VIDPROBE_DECLARE_KERNELS(SemiPlanarRowsKernelFn, nv21_rows);
VIDPROBE_DECLARE_KERNELS(SemiPlanarRowsKernelFn, nv16_rows);
VIDPROBE_DECLARE_KERNELS(SemiPlanarRowsKernelFn, nv61_rows);
// 4:4:4 rows (one a run, a chroma pair a pixel, the 8-bit rule per pixel);
// no AVX2 kernel of their own: the SSSE3 one serves.
VIDPROBE_DECLARE_KERNELS(SemiPlanarRowsKernelFn, nv24_rows);
VIDPROBE_DECLARE_KERNELS(SemiPlanarRowsKernelFn, nv42_rows);

// SemiPlanarYuvRows.cpp: the semi-planar frames through those kernels.
enum SemiPlanarLayout : int {
  kSemiNv12 = 0,  // 4:2:0, U first
  kSemiNv21 = 1,  // 4:2:0, V first
  kSemiNv16 = 2,  // 4:2:2, U first
  kSemiNv61 = 3,  // 4:2:2, V first
  kSemiNv24 = 4,  // 4:4:4, U first
  kSemiNv42 = 5,  // 4:4:4, V first
};
// A width x height frame of `layout`: luma rows yStride apart, one
// interleaved chroma row (uvStride apart) for every two luma rows (4:2:0) or
// every row (4:2:2, 4:4:4), to RGB24 rows of 3 x width bytes, by the rule of
// its planar counterpart (4:4:4: the 8-bit rule per pixel). Whole chroma
// blocks only: an odd last column at 4:2:0 and 4:2:2 (and at 4:2:0 an odd
// last row) is not written. `level` is lowered to what the CPU
// runs; kSimdScalar runs the scalar rule alone.
void semiplanar_rows_2_rgb24(SimdLevel level, int layout, int width, int height, const uint8_t* y, size_t yStride,
                             const uint8_t* uv, size_t uvStride, uint8_t* dst);

// BayerDemosaic.cpp (scalar), BayerDemosaic_sse2.cpp, _ssse3.cpp, _avx2.cpp,
// _neon.cpp.
// Pixels x0 <= x < x1 (x1 <= width - 1) of a row from the rows above, at and
// below, written to `dst` (the row's first pixel). `kind` 0: even columns
// take (diagonal, cross, own) and odd columns (vertical, own, horizontal) as
// output bytes 0, 1, 2; `kind` 1: even columns (horizontal, own, vertical)
// and odd columns (own, cross, diagonal). `kind` | kBayerKindExchange: the
// same with output bytes 0 and 2 exchanged.
constexpr int kBayerKindExchange = 2;
void bayer_row_interior_scalar(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* dst,
                               int x0, int x1);
VIDPROBE_DECLARE_KERNELS(BayerRowKernelFn, bayer_row_interior);
