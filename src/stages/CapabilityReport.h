// What the device is and can do, as one report line.
#pragma once

#include "run/RunSettings.h"

// Queries and prints the capabilities. Returns false when the query failed:
// the node is no V4L2 device and the run ends with status 1.
bool report_capabilities(const RunSettings& settings);
