// The demosaic's paths as its tests name them: the pixel-by-pixel definition,
// each instruction-set level, and the level in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/Converters.h"

enum BayerPath : int {
  kBayerPathPixel = 0,   // every pixel by the rule table
  kBayerPathScalar = 1,  // row by row, plain C++ for the interior
  kBayerPathSse2 = 2,
  kBayerPathSsse3 = 3,
  kBayerPathAvx2 = 4,
  kBayerPathBest = 5,  // the level in use
};

inline bool BayerPathRuns(int path)
{
  switch (path) {
    case kBayerPathSse2:
      return CpuSimdLevel() >= kSimdSse2;
    case kBayerPathSsse3:
      return CpuSimdLevel() >= kSimdSsse3;
    case kBayerPathAvx2:
      return CpuSimdLevel() >= kSimdAvx2;
    default:
      return path >= kBayerPathPixel && path <= kBayerPathBest;
  }
}

inline void RunBayerPath(int path, int pattern, int w, int h, const uint8_t* src, size_t srclen, uint8_t* dst)
{
  const size_t stride = w > 0 ? static_cast<size_t>(w) : 0;
  switch (path) {
    case kBayerPathPixel:
      bayer8_2_rgb24_by_pixel(pattern, w, h, src, srclen, dst);
      return;
    case kBayerPathScalar:
      bayer8_2_rgb24_at(kSimdScalar, pattern, w, h, src, stride, srclen, dst);
      return;
    case kBayerPathSse2:
      bayer8_2_rgb24_at(kSimdSse2, pattern, w, h, src, stride, srclen, dst);
      return;
    case kBayerPathSsse3:
      bayer8_2_rgb24_at(kSimdSsse3, pattern, w, h, src, stride, srclen, dst);
      return;
    case kBayerPathAvx2:
      bayer8_2_rgb24_at(kSimdAvx2, pattern, w, h, src, stride, srclen, dst);
      return;
    default:
      bayer8_2_rgb24_at(SimdLevelInUse(), pattern, w, h, src, stride, srclen, dst);
      return;
  }
}
