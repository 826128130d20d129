// Capture with one read() per frame.
#pragma once

#include "run/RunSettings.h"

// Returns false on a fatal failure; the device is then already closed.
bool capture_with_read(const RunSettings& settings);
