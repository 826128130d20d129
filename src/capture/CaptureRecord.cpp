#include "capture/CaptureRecord.h"

#include <cerrno>
#include <ctime>

#include "capture/CaptureSummary.h"

// The record of the capture is its summary (capture/CaptureSummary).

namespace {

// When the last VIDIOC_STREAMON returned: the capture's time runs from there,
// its settle pause included.
timespec stream_switched_on_at = {-1, 0};

}  // namespace

void stream_switched_on()
{
  clock_gettime(CLOCK_MONOTONIC, &stream_switched_on_at);
}

void capture_started(const RunSettings& settings, const CaptureStart& start)
{
  const bool streaming = start.memory != 0;
  summary_begin_capture(settings, streaming ? kSummaryStreaming : kSummaryRead);
  if (streaming && stream_switched_on_at.tv_sec >= 0) {
    summary_start_clock_at(static_cast<int64_t>(stream_switched_on_at.tv_sec) * 1000000000 +
                           stream_switched_on_at.tv_nsec);
  } else {
    summary_start_clock();
  }
  if (start.stream_error != 0) summary_end_early(kEndStreamOnRefused, start.stream_error);
}

void frame_captured(const RunSettings&, const CapturedFrame& frame)
{
  const int64_t timestamp_us = static_cast<int64_t>(frame.timestamp.tv_sec) * 1000000 + frame.timestamp.tv_usec;
  summary_add_frame({frame.sequence, timestamp_us, frame.flags, frame.bytesused, frame.written, frame.one_colour});
}

void capture_finished(const RunSettings&, const CaptureFinish& finish)
{
  stream_switched_on_at = {-1, 0};
  if (finish.end != kCaptureEndedEarly) return;
  // The end's error number tells the cause; a changed source has named its
  // own (SourceChange).
  switch (finish.error) {
    case ETIME:
      summary_end_early(kEndFrameTimedOut);
      break;
    case ENOBUFS:
      summary_end_early(kEndNoBufferQueued);
      break;
    case ENODEV:
      summary_end_early(kEndDeviceLost);
      break;
    case EIO:
      summary_end_early(kEndFatalStreamingError);
      break;
    default:
      break;
  }
}
