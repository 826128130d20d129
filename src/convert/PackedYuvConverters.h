// Converters of packed YUV frames ("YUYV", "UYVY", "Y41P") by the 8-bit YUV
// rule. Forms as in RgbGreyConverters.h: X, X_bounded, X_C, X_SSE2, X_AVX2.
//
// YUYV and UYVY walk the frame as one run of height x floor(width / 2) pixel
// pairs, so rows of an odd width drift left and the image's last 3 x height
// bytes stay as handed over. Y41P converts floor(width x height / 4) groups of
// four pixels running on across row ends.
#pragma once

#include "convert/RgbGreyConverters.h"

VIDPROBE_DECLARE_CONVERTER(yuyv_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(uyvy_2_rgb24);
VIDPROBE_DECLARE_CONVERTER(yuv411_2_rgb24);
