// The capture the settings choose: read(), or streaming with the method of
// the memory kind `memorytype` names.
#pragma once

#include "base/RunSettings.h"
#include "capture/FrameWait.h"

// With `bUseOptimizedCaptureLoop` 0, captures with read(); otherwise requests
// the buffers and streams with the method of `memorytype` (a memory kind no
// method has: the buffers were requested, nothing is captured).
CaptureEnd capture_frames(const RunSettings& settings);
