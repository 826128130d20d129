// The application's access priority: shown, then set and verified.
#pragma once

#include "base/RunSettings.h"

void show_priority(const RunSettings& settings);
void choose_priority(const RunSettings& settings);
