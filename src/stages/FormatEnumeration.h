// Supported formats, their frame sizes (listed or probed) and frame intervals.
#pragma once

#include "run/RunSettings.h"

void enum_video_data_formats(const RunSettings& settings);
