// Source changes during the capture: an HDMI source that switches its
// resolution or goes away ends the capture with its cause.
#pragma once

#include "base/RunSettings.h"

// On an input that takes DV timings, and on a node of a media pipeline,
// subscribes to the source change events (VIDIOC_SUBSCRIBE_EVENT,
// V4L2_EVENT_SOURCE_CHANGE) and, when that succeeds, sets
// `device.watch_source_change` so the frame wait watches them (a pipeline
// node that refuses says nothing). Sends nothing on any other device.
void subscribe_source_changes(const RunSettings& settings);

// Takes the pending events (VIDIOC_DQEVENT). True when one of them is a source
// change: its cause ("the source changed (…)" or "the signal was lost") is
// then in `device.capture_end_cause`, for the capture summary.
bool take_source_change();
