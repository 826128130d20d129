// Memory-mapped streaming capture, and the buffer request every streaming capture opens with.
#pragma once

#include "run/RunSettings.h"

// The buffer request shared by both streaming methods, and its settle pause.
void request_capture_buffers(const RunSettings& settings);

// Maps, queues, streams and saves `maxcount` frames. Returns false on a fatal
// failure; the device is then already closed.
bool capture_with_mmap(const RunSettings& settings);
