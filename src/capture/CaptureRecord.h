// What every capture method reports as it goes, for a record of the capture:
// one call when the capture starts, one per frame the device hands over and
// one when the capture ends. read() and every streaming method call them
// alike. The record they keep is the capture summary (CaptureSummary).
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "base/RunSettings.h"
#include "capture/FrameWait.h"

// How the capture began. `memory` is the streaming memory kind (V4L2_MEMORY_*)
// or 0 for read(); `stream_error` the error number of a refused VIDIOC_STREAMON
// (0 when streaming, and always for read()); `queued` how many buffers the
// driver held at the start.
struct CaptureStart {
  uint32_t memory;
  int stream_error;
  uint32_t queued;
};

// One frame the device handed over: a dequeued buffer, or a successful read().
// For read(), `sequence` is the frame's number, `timestamp` and `flags` are
// zero and `bytesused` is what read() returned. With multi-planar buffers
// `bytesused` is the sum over the planes. `written` says the frame file was
// written complete; `image` and `image_size` are the frame converted to RGB24
// (null and 0 when it was not converted whole), valid during the call only.
struct CapturedFrame {
  uint32_t sequence;
  timeval timestamp;
  uint32_t flags;
  uint32_t bytesused;
  bool written;
  const uint8_t* image;
  size_t image_size;
  bool one_colour;  // the converted picture has every pixel equal (saved frames)
};

// How the capture ended: its end and the error number behind an early or a
// fatal end (ETIME for a wait that timed out, ENOBUFS for no buffer left with
// the driver, ENODEV for a lost device, EIO for a queue in its error state,
// read()'s error), 0 otherwise. A stop
// signal is read with stop_signal().
struct CaptureFinish {
  CaptureEnd end;
  int error;
};

// Right when VIDIOC_STREAMON returns (before its settle pause): the moment the
// capture's time starts from.
void stream_switched_on();

// After VIDIOC_STREAMON returned (whatever it answered), or before the first
// read().
void capture_started(const RunSettings& settings, const CaptureStart& start);

// Once per frame handed over by the device, after its frame file was written
// (or left out: a buffer that cannot be read).
void frame_captured(const RunSettings& settings, const CapturedFrame& frame);

// Once for every capture_started(), when the capture is torn down.
void capture_finished(const RunSettings& settings, const CaptureFinish& finish);
