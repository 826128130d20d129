// The frame the capture works with, as the format stages left it in `v_fmt`:
// single-planar (fmt.pix) or multi-planar (fmt.pix_mp), by the buffer type in
// use.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>

#include "base/RunSettings.h"

struct FrameLayout {
  uint32_t width;
  uint32_t height;
  uint32_t pixelformat;
  uint32_t field;       // V4L2_FIELD_*, as the format stages left it
  uint32_t num_planes;  // 1 for single-planar; 1 to VIDEO_MAX_PLANES otherwise
  uint32_t bytesperline[VIDEO_MAX_PLANES];
  uint32_t sizeimage[VIDEO_MAX_PLANES];  // each plane's image size
};

// True when the run captures with multi-planar buffers.
bool multiplanar_capture(const RunSettings& settings);

FrameLayout frame_layout(const RunSettings& settings);

// The whole image size: the sum of the planes' sizes (in 64 bits: planes of
// a multi-planar format may add up past 32 bits).
uint64_t frame_size(const FrameLayout& layout);
