#include "capture/SourceChange.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "capture/CaptureSummary.h"
#include "stages/DeviceState.h"
#include "stages/DvTimings.h"

namespace {

// A few events at most are pending; the bound keeps a driver that never says
// "none left" from holding the wait.
constexpr int kMaxEventsTaken = 64;

// What the receiver sees now: its timings, or that the signal is gone.
void describe_new_source()
{
  v4l2_dv_timings now;
  std::memset(&now, 0, sizeof now);
  if (ioctl(device.fd, VIDIOC_QUERY_DV_TIMINGS, &now) == -1) {
    if (errno == ENOLINK || errno == ENOLCK || errno == ERANGE) {
      std::snprintf(device.capture_end_cause, sizeof device.capture_end_cause, "the signal was lost");
    } else {
      std::snprintf(device.capture_end_cause, sizeof device.capture_end_cause, "the source changed");
    }
    return;
  }
  const v4l2_bt_timings& bt = now.bt;
  std::snprintf(device.capture_end_cause, sizeof device.capture_end_cause,
                "the source changed (now %u x %u, %s, %.2f Hz)", bt.width, bt.height,
                bt.interlaced ? "interlaced" : "progressive", dv_timings_frame_rate(bt));
}

}  // namespace

void subscribe_source_changes(const RunSettings& /*settings*/)
{
  const bool timings = input_takes_dv_timings();
  if (!timings && device.media.found == 0) return;
  v4l2_event_subscription sub;
  std::memset(&sub, 0, sizeof sub);
  sub.type = V4L2_EVENT_SOURCE_CHANGE;
  sub.id = timings ? static_cast<uint32_t>(device.videoinputarg) : 0;
  // Many pipeline nodes send no such events: their refusal is no fault.
  if (ioctl(device.fd, VIDIOC_SUBSCRIBE_EVENT, &sub) == -1) {
    if (timings) print_warning("ioctl() VIDIOC_SUBSCRIBE_EVENT");
  } else {
    device.watch_source_change = 1;
  }
  settle_pause();
}

bool take_source_change()
{
  bool changed = false;
  uint32_t changes = 0;
  for (int i = 0; i < kMaxEventsTaken; ++i) {
    v4l2_event event;
    std::memset(&event, 0, sizeof event);
    if (ioctl(device.fd, VIDIOC_DQEVENT, &event) == -1) break;
    if (event.type == V4L2_EVENT_SOURCE_CHANGE) {
      changed = true;
      changes |= event.u.src_change.changes;
    }
    if (event.pending == 0) break;
  }
  if (!changed) return false;
  if (changes & V4L2_EVENT_SRC_CH_RESOLUTION) {
    describe_new_source();
  } else {
    std::snprintf(device.capture_end_cause, sizeof device.capture_end_cause, "the source changed");
  }
  summary_end_early(kEndSourceChanged);  // the summary names the cause
  return true;
}
