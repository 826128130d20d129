// The whole run: open, the device stages in their order, the capture, the close.
#pragma once

#include "run/RunSettings.h"

// Runs every enabled stage against `settings.szDevice` and returns the exit
// status: 0 after a clean close, 1 after a fatal failure.
int RunVidprobe(const RunSettings& settings);
