// The data format set from the settings and read back into `device.v_fmt`.
#pragma once

#include "base/RunSettings.h"

void choose_video_data_format(const RunSettings& settings);
