// Video outputs: the current one, the list, and the choice.
#pragma once

#include "base/RunSettings.h"

void show_current_video_output(const RunSettings& settings);
void enum_video_outputs(const RunSettings& settings);
void choose_video_output(const RunSettings& settings);
