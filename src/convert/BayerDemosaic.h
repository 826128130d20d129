// 8-bit Bayer mosaics ("BA81" BGGR and "GBRG") demosaiced by bilinear
// interpolation into three bytes a pixel.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads width x height bytes of a BGGR mosaic and writes width x height pixels
// as R, G, B.
void sbggr8_2_rgb24(int width, int height, const uint8_t* src, uint8_t* dst);

// Reads width x height bytes of a GBRG mosaic and writes width x height pixels
// as B, G, R (the caller swaps red and blue afterwards).
void sgbrg8_2_rgb24(int width, int height, const uint8_t* src, uint8_t* dst);

// The same conversions for a frame of only `srclen` bytes: the result is what
// the plain form gives on the frame zero-padded to width x height bytes, and
// nothing at or past src + srclen is read.
void sbggr8_2_rgb24_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst);
void sgbrg8_2_rgb24_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst);

// The implementations behind the functions above, selectable for tests and
// benchmarks. Every path gives the same bytes as kBayerPathPixel.
enum BayerPath : int {
  kBayerPathPixel = 0,   // every pixel by the rule table, neighbours fetched one by one
  kBayerPathScalar = 1,  // row by row, plain C++ for the interior
  kBayerPathSse2 = 2,
  kBayerPathAvx2 = 3,
  kBayerPathBest = 4,  // the fastest the CPU runs (what the functions above use)
};
enum BayerPattern : int {
  kBayerBggr = 0,  // even rows B G B G ..., odd rows G R G R ..., written R, G, B
  kBayerGbrg = 1,  // even rows G B G B ..., odd rows R G R G ..., written B, G, R
};

bool bayer_path_available(int path);
void bayer8_2_rgb24_path(int path, int pattern, int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst);

// Row kernels for the interior of a row: pixels x0 <= x < x1 (x0 odd, x1 <= width - 1)
// from the rows above, at and below, written to `dst` (the row's first pixel).
// `kind` 0: even columns take (diagonal, cross, own) and odd columns (vertical,
// own, horizontal) as output bytes 0, 1, 2; `kind` 1: even columns (horizontal,
// own, vertical) and odd columns (own, cross, diagonal).
void bayer_row_interior_scalar(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* dst,
                               int x0, int x1);
void bayer_row_interior_sse2(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* dst,
                             int x0, int x1);
void bayer_row_interior_avx2(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* dst,
                             int x0, int x1);
