// Converters of frames whose pixels are already RGB or grey, and the red-blue
// swap of a finished RGB24 image.
//
// Every converter comes in these forms:
//   X(width, height, src, dst)          fastest path the CPU supports
//   X_bounded(..., src, srclen, dst)    as X on the frame zero-padded to the
//                                       size X reads; nothing read past srclen
//   X_C                                 scalar definition
//   X_SSE2, X_AVX2                      optimised paths (x86; AVX2 only where
//                                       the CPU has it), byte-identical to X_C
#pragma once

#include <cstddef>
#include <cstdint>

#define VIDPROBE_DECLARE_CONVERTER(name)                                                       \
  void name(int width, int height, const uint8_t* src, uint8_t* dst);                          \
  void name##_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst); \
  void name##_C(int width, int height, const uint8_t* src, uint8_t* dst);                      \
  void name##_SSE2(int width, int height, const uint8_t* src, uint8_t* dst);                   \
  void name##_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)

VIDPROBE_DECLARE_CONVERTER(rgb555_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(rgb565_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(rgb32_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(bgr32_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(rgb24_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(bgr24_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(grey8_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(grey16_2_rgb24);

// Exchanges bytes 0 and 2 of every pixel of a width x height RGB24 image, in
// place. An image of zero pixels (or a negative size) is left untouched.
void SwapRedBluePPM(uint8_t* ppmimgdata, int width, int height);
void SwapRedBluePPM_C(uint8_t* ppmimgdata, int width, int height);
void SwapRedBluePPM_SSE2(uint8_t* ppmimgdata, int width, int height);
void SwapRedBluePPM_AVX2(uint8_t* ppmimgdata, int width, int height);
