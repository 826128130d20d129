// Digital video timings of an input that takes them (an HDMI, DVI or
// DisplayPort receiver): the receiver's range, the detected and current
// timings, the EDID, and applying the detected timings.
#pragma once

#include <linux/videodev2.h>

#include "base/RunSettings.h"

// Whether the input in use, as the input choice found it, takes DV timings;
// and whether it takes them and no standards.
bool input_takes_dv_timings();
bool input_takes_only_dv_timings();

// The timings stage: on an input that takes DV timings, reports the range
// (VIDIOC_DV_TIMINGS_CAP), on request the list (VIDIOC_ENUM_DV_TIMINGS), the
// detected timings (VIDIOC_QUERY_DV_TIMINGS, or why there are none), the
// timings in force (VIDIOC_G_DV_TIMINGS) and the EDID (VIDIOC_G_EDID); when
// detected timings differ from those in force, sets them and verifies them by
// read-back. On any other input it sends nothing and prints nothing.
void report_dv_timings(const RunSettings& settings);

// The standard stage's one line on an input that takes only DV timings.
void print_input_takes_no_standards();

// Whether a standard step is left out: on an input that takes only DV
// timings, true, and the first time in a run the line that says so is printed.
bool standard_step_left_out();

// Fragments describing timings: ", W x H, progressive|interlaced, R Hz, pixel
// clock : P Hz" (R the frame rate with two decimals).
void print_dv_timings(const v4l2_dv_timings& timings);

// The frame rate of BT.656/1120 timings, 0 when the totals or the clock are 0.
double dv_timings_frame_rate(const v4l2_bt_timings& bt);
