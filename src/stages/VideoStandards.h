// Video standards: sensed, current and chosen.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>

#include "base/RunSettings.h"

void show_sensed_video_standard(const RunSettings& settings);
void show_current_video_standard(const RunSettings& settings);
void choose_video_standard(const RunSettings& settings);

// Lists the device's standards that share a bit with `std_set`, one line each.
void print_video_standards(v4l2_std_id std_set);
