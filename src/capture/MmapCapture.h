// Memory-mapped streaming capture.
#pragma once

#include "base/RunSettings.h"
#include "capture/FrameWait.h"

// Maps, queues, streams and saves `maxcount` frames, then tears down.
CaptureEnd capture_with_mmap(const RunSettings& settings);
