// The settings written over the device state before capture, no request sent.
#pragma once

#include "base/RunSettings.h"

void force_user_values(const RunSettings& settings);
