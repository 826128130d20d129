// User-pointer streaming capture into page-aligned buffers of the program's own.
#pragma once

#include "capture/FrameWait.h"
#include "run/RunSettings.h"

CaptureEnd capture_with_userptr(const RunSettings& settings);
