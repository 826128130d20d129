// Cropping reset to the device's default rectangle, and verified.
#pragma once

#include "base/RunSettings.h"

void reset_crop(const RunSettings& settings);
