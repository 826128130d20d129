// Media controller pipelines: the media device a video node belongs to, the
// entities, links and sub-device pad formats upstream of it, and the node's
// format matched to what feeds it. Sub-devices are only read, never set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/RunSettings.h"

// Finds the media device whose topology names this video node (by its device
// number) and reports it and the pipeline upstream of the node, when that
// pipeline holds sub-devices or the node has V4L2_CAP_IO_MC. The node itself
// sees no request; other nodes print nothing (one with V4L2_CAP_IO_MC whose
// media device is not found gets one line saying so).
void report_media_pipeline(const RunSettings& settings);

// After the format stages: when the format in force differs from what the
// pad feeding the node gives, a notice names both and the node's format is
// set to the pad's size and the pixel format of its bus code (an unknown code
// leaves the format as it is), verified by read-back.
void match_media_pipeline_format(const RunSettings& settings);

// The first link of the pipeline whose two ends disagree, in words (for a
// refused STREAMON, EPIPE); false when none does or there is no pipeline.
bool describe_media_mismatch(char* text, size_t size);

// The V4L2 pixel format of a media bus code on a capture node, 0 for a code
// not in the table; the bus code's name ("RGB888_1X24"), or nullptr.
uint32_t pixel_format_of_bus_code(uint32_t code);
const char* bus_code_name(uint32_t code);
