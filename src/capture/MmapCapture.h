// Memory-mapped streaming capture.
#pragma once

#include "run/RunSettings.h"

// Maps, queues, streams and saves `maxcount` frames. Returns false on a fatal
// failure; the device is then already closed.
bool capture_with_mmap(const RunSettings& settings);
