// What every capture method does with a frame the device handed over: the
// frame file of its number, the pass-through byte count, and the report of
// the frame to the capture record.
#pragma once

#include <cstdint>

#include "base/RunSettings.h"
#include "capture/CaptureRecord.h"
#include "capture/FrameLayout.h"
#include "convert/Conversions.h"

// The byte count of the pass-through copy: `minbuffersize` when set, else the
// method's own count for the frame.
uint32_t pass_through_bytes(const RunSettings& settings, uint32_t method_bytes);

// Converts frame number `count` (its planes) and writes it as "<count>.ppm"
// (eight digits), then reports it to the capture record with what `frame`
// says of it (the saving fills in `written` and the image).
void save_frame(const RunSettings& settings, uint32_t count, const FrameLayout& layout, const FramePlane* planes,
                uint32_t num_planes, uint32_t method_bytes, CapturedFrame& frame);
