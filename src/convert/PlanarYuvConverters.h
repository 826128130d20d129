// Converters of planar YUV frames: a luma plane followed by two chroma planes
// read strictly in sequence. "YU12", "YV12" and "411P" use the 16.16 YUV rule
// (through move420block and move411block), "YUV9", "YVU9" and "422P" the
// 8-bit rule. Forms as in RgbGreyConverters.h: X, X_bounded, X_C, X_SSE2, X_AVX2.
#pragma once

#include "convert/RgbGreyConverters.h"

VIDPROBE_DECLARE_CONVERTER(yuv420p_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(yvu420p_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(yuv411p_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(yuv410p_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(yvu410p_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(yuv422p_2_rgb24);

// A 2 x 2 block by the 16.16 rule (u, v less 128): yTL and yTR to the six
// bytes at rgb, yBL and yBR to the six bytes at rgb + 3 * rowPixels.
void move420block(int yTL, int yTR, int yBL, int yBR, int u, int v, int rowPixels, uint8_t* rgb);
// Four pixels of one row by the 16.16 rule, to the twelve bytes at rgb.
void move411block(int yTL, int yTR, int yBL, int yBR, int u, int v, uint8_t* rgb);
