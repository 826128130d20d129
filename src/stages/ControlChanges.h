// The seventeen image controls set, read back and reported.
#pragma once

#include <cstdint>

#include "base/RunSettings.h"

void change_standard_controls(const RunSettings& settings);

// Sets one control and verifies it.
void set_control_value(uint32_t id, int32_t value);
