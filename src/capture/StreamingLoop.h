// What both streaming capture methods share: the buffer request they open
// with, the buffer record, the stream switch and the loop that dequeues, saves
// and queues frames again.
#pragma once

#include <linux/videodev2.h>

#include "base/RunSettings.h"
#include "capture/FrameWait.h"
#include "stages/DeviceState.h"

// The buffer request shared by both streaming methods, and its settle pause.
void request_capture_buffers(const RunSettings& settings);

// How many entries of the buffer list each buffer takes: one per plane slot
// (VIDEO_MAX_PLANES) with multi-planar buffers, else one. Slots a buffer does
// not use stay zero.
uint32_t plane_slots(const RunSettings& settings);

// Zero-fills `device.v_buf` and sets its type and memory kind from the
// settings; with multi-planar buffers also the plane array (`device.v_planes`,
// zero-filled, all VIDEO_MAX_PLANES entries).
void clear_buffer_record(const RunSettings& settings);

// Issues VIDIOC_QBUF with `device.v_buf` (again after an interruption),
// warning on failure. True when the buffer is queued.
bool queue_buffer();

// Sets `device.buffertypearg` to the buffer type in use, issues `request`
// (VIDIOC_STREAMON or VIDIOC_STREAMOFF, warning as `call` on failure) and
// takes the settle pause. True when the request succeeded.
bool switch_stream(const RunSettings& settings, unsigned long request, const char* call);

// The entry of the buffer list that a dequeued buffer names (its first plane
// slot), or null when nothing may be read from it (any plane of it).
using FindReadableBuffer = const buffer_t* (*)(const v4l2_buffer& dequeued, const RunSettings& settings);

// For `maxcount` frames: wait for a frame (when streaming), dequeue the filled
// buffer, save it as the next frame file and queue it again as the dequeue
// left it.
// `streaming` says STREAMON succeeded and `queued` how many buffers the driver
// holds. The capture ends early when the wait times out, when the driver holds
// no buffer (no wait at all then), or when the device is gone (ENODEV); and
// quietly when a stop signal arrives.
CaptureEnd capture_streamed_frames(const RunSettings& settings, FindReadableBuffer find_readable_buffer, bool streaming,
                                   uint32_t queued);
