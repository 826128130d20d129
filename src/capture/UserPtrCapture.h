// User-pointer streaming capture into page-aligned buffers of the program's own.
#pragma once

#include "base/RunSettings.h"
#include "capture/FrameWait.h"

CaptureEnd capture_with_userptr(const RunSettings& settings);
