// The current data format, with the supported formats listed inside it.
#pragma once

#include "base/RunSettings.h"

void show_current_video_data_format(const RunSettings& settings);
