// The current data format, with the supported formats listed inside it.
#pragma once

#include <cstdint>

#include "run/RunSettings.h"

void show_current_video_data_format(const RunSettings& settings);

// Prints the fragments that describe `device.v_fmt`, each beginning with ", ";
// the caller prints the leading text before them and the closing after them.
void print_video_format();

// The buffer type fragment for `type` (", video capture type"...), or nothing
// for types without one. Shared with the format list.
void print_buffer_type(uint32_t type);
