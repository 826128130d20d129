// The whole run: open, the device stages in their order, the capture, the close.
#pragma once

#include "base/RunSettings.h"

// Runs every enabled stage against `settings.szDevice` and returns the exit
// status: 0 after a clean close; 1 after a fatal failure, a capture the device
// cut short, or a write error on standard output; 128 + the signal number
// after SIGINT, SIGTERM or SIGHUP (the run stops cleanly).
int RunVidprobe(const RunSettings& settings);
