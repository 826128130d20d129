// Memory-mapped streaming capture.
#pragma once

#include "capture/FrameWait.h"
#include "run/RunSettings.h"

// Maps, queues, streams and saves `maxcount` frames, then tears down.
CaptureEnd capture_with_mmap(const RunSettings& settings);
