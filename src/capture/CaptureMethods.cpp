/*
 * Picks the capture path from the settings and hands control to it. Source changes are subscribed
 * to first, so both paths have them; read() then leaves before any buffer is requested.
 */
#include "capture/CaptureMethods.h"

#include "capture/ReadCapture.h"
#include "capture/SourceChange.h"
#include "capture/StreamingLoop.h"

// The streaming methods, one row each (defined in the method's own file).
extern const StreamingMethod kMmapStreaming;
extern const StreamingMethod kUserPtrStreaming;

namespace {

// A new streaming method needs its row declared above and listed here.
const StreamingMethod* const kStreamingMethods[] = {
    &kMmapStreaming,
    &kUserPtrStreaming,
};

}  // namespace

CaptureEnd capture_frames(const RunSettings& settings)
{
  subscribe_source_changes(settings);
  if (settings.bUseOptimizedCaptureLoop == 0) return capture_with_read(settings);
  request_capture_buffers(settings);
  for (const StreamingMethod* method : kStreamingMethods) {
    if (static_cast<uint32_t>(settings.memorytype) == method->memory) return capture_streaming(settings, *method);
  }
  return kCaptureComplete;
}
