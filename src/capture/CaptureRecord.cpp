#include "capture/CaptureRecord.h"

// Nothing is recorded yet: the calls are where a record of the capture hooks in.

void capture_started(const RunSettings&, const CaptureStart&) {}

void frame_captured(const RunSettings&, const CapturedFrame&) {}

void capture_finished(const RunSettings&, const CaptureFinish&) {}
