// The skeleton every streaming method shares: the buffer request, the pool,
// the queueing, the stream switch, the loop that waits, dequeues, saves and
// queues frames again, and the teardown. A method adds its row (StreamingMethod.h).
#pragma once

#include "base/RunSettings.h"
#include "capture/FrameWait.h"
#include "capture/StreamingMethod.h"

// The buffer request that every streaming capture opens with, and its settle
// pause.
void request_capture_buffers(const RunSettings& settings);

// Issues VIDIOC_QBUF with `device.v_buf` (again after an interruption),
// warning on failure. True when the buffer is queued.
bool queue_buffer();

// Sets `device.buffertypearg` to the buffer type in use, issues `request`
// (VIDIOC_STREAMON or VIDIOC_STREAMOFF, warning as `call` on failure) and
// takes the settle pause. Returns 0 when the request succeeded, else its
// error number.
int switch_stream(const RunSettings& settings, unsigned long request, const char* call);

// Captures with `method`: makes the pool (a failed allocation closes the
// device: fatal), prepares and queues every buffer, starts the stream, saves
// `maxcount` frames, stops the stream and releases the buffers.
//
// The loop waits for a frame (when streaming), dequeues the filled buffer,
// saves it as the next frame file and queues it again as the dequeue left it.
// The capture ends early when the wait times out, when the driver holds no
// buffer (no wait at all then), or when the device is gone (ENODEV); and
// quietly when a stop signal arrives.
CaptureEnd capture_streaming(const RunSettings& settings, const StreamingMethod& method);
