// Video standards: sensed, current and chosen.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>

#include "run/RunSettings.h"

void show_sensed_video_standard(const RunSettings& settings);
void show_current_video_standard(const RunSettings& settings);
void choose_video_standard(const RunSettings& settings);

// Lists the device's standards that share a bit with `std_set`, one line each.
void print_video_standards(v4l2_std_id std_set);

// The whole-number rate in hertz of a period of numerator/denominator seconds:
// denominator / numerator truncated toward zero. A zero numerator gives 0 and a
// quotient beyond the signed 32-bit range gives INT_MAX.
int frame_rate_from_period(uint32_t numerator, uint32_t denominator);
