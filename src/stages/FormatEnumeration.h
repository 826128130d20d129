// Supported formats, their frame sizes (listed or probed) and frame intervals.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>

#include "base/RunSettings.h"

// Runs inside the current-format stage, after its report line; leaves
// `device.v_fmt` as it found it.
void enum_video_data_formats(const RunSettings& settings);

// Probes every size of the settings' grid for one pixel format with format
// requests and prints each size the driver keeps unchanged.
void probe_frame_sizes(const RunSettings& settings, uint32_t pixelformat);
