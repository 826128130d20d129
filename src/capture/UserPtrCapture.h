// User-pointer streaming capture into page-aligned buffers of the program's own.
#pragma once

#include "run/RunSettings.h"

// Returns false on a fatal failure; the device is then already closed.
bool capture_with_userptr(const RunSettings& settings);
