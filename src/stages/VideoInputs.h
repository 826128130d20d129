// Video inputs: the current one, the list, and the choice with its signal status.
#pragma once

#include "base/RunSettings.h"

void show_current_video_input(const RunSettings& settings);
void enum_video_inputs(const RunSettings& settings);
void choose_video_input(const RunSettings& settings);
