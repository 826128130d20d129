// The standard and driver-specific controls with their values and ranges.
#pragma once

#include "base/RunSettings.h"

void enum_standard_controls(const RunSettings& settings);
void enum_specific_controls(const RunSettings& settings);

// Prints the line describing the control in `device.v_queryctrl`, and its menu.
void print_control_info();
