// What the device is and can do, as one report line.
#pragma once

#include "base/RunSettings.h"

// Queries and prints the capabilities. Returns false when the query failed:
// the node is no V4L2 device and the run ends with status 1. On a device that
// offers only multi-planar capture, with the settings' single-planar type,
// sets `device.chosen_buffertype` to the multi-planar type and says so. On a
// node that offers no video capture at all, says what the node is and sets
// `device.not_capture_node`.
bool report_capabilities(const RunSettings& settings);
