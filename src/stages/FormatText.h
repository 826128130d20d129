// The text of a data format: the fragments that describe a format record, and
// the buffer type fragment shared with the format list.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>

// Prints the fragments that describe `device.v_fmt`, each beginning with ", ";
// the caller prints the leading text before them and the closing after them.
void print_video_format();

// The buffer type fragment for `type` (", video capture type"...), or nothing
// for types without one.
void print_buffer_type(uint32_t type);

// The planes of a multi-planar format: their number, then each plane's bytes
// per line and size.
void print_planes(const v4l2_pix_format_mplane& mp);
