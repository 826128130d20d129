// Capture with one read() per frame.
#pragma once

#include "base/RunSettings.h"
#include "capture/FrameWait.h"

CaptureEnd capture_with_read(const RunSettings& settings);
