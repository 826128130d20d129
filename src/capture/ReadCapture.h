// Capture with one read() per frame.
#pragma once

#include "capture/FrameWait.h"
#include "run/RunSettings.h"

CaptureEnd capture_with_read(const RunSettings& settings);
