#include "run/RunSequence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "base/StopSignal.h"
#include "capture/CaptureMethods.h"
#include "run/FailureHints.h"
#include "stages/CapabilityReport.h"
#include "stages/ComposeRectangle.h"
#include "stages/ControlChanges.h"
#include "stages/ControlEnumeration.h"
#include "stages/CropReset.h"
#include "stages/DataFormatReport.h"
#include "stages/DeviceState.h"
#include "stages/DvTimings.h"
#include "stages/ForcedUserValues.h"
#include "stages/FormatChoice.h"
#include "stages/MediaPipeline.h"
#include "stages/Priority.h"
#include "stages/VideoInputs.h"
#include "stages/VideoOutputs.h"
#include "stages/VideoStandards.h"

namespace {

// Standard descriptors closed at start are opened on /dev/null, so that the
// device never becomes descriptor 0, 1 or 2 (the report would go into it).
void open_missing_standard_descriptors()
{
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR);
    if (opened != -1 && opened != fd) close(opened);
  }
}

// Flushes standard output; a write error found there (a full device or disk)
// makes a clean run's status 1, with one line on standard error. (A closed
// pipe keeps its usual SIGPIPE.)
int flush_standard_output(int status)
{
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  const int err = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "fflush() error : %s. \n", std::strerror(err));
  std::clearerr(stdout);
  return status == 0 ? 1 : status;
}

int run_sequence(const RunSettings& s)
{
  device.fd = open(s.szDevice, O_RDWR);
  if (device.fd == -1) {
    print_error("open()");
    return 1;
  }
  settle_pause();

  if (s.bEnumCapabilities && !report_capabilities(s)) {
    return 1;  // the device is left to the end of the process
  }

  if (s.bEnableShowPriority) show_priority(s);
  if (s.bEnablePriorityChoice) choose_priority(s);

  if (s.bEnableShowCurrentVideoOutput) show_current_video_output(s);
  if (s.bEnumVideoOutputs) enum_video_outputs(s);
  if (s.bEnableVideoOutputChoice) choose_video_output(s);

  if (s.bEnableShowCurrentVideoInput) show_current_video_input(s);
  if (s.bEnumVideoInputs) enum_video_inputs(s);
  if (s.bEnableVideoInputChoice) choose_video_input(s);

  if (s.bEnableDvTimings) report_dv_timings(s);

  // An input that takes DV timings and no standards gets no standard request.
  const bool standard_steps =
      s.bEnableShowSensedVideoStandard || s.bEnableShowCurrentVideoStandard || s.bEnableVideoStandardChoice;
  if (standard_steps && input_takes_only_dv_timings()) {
    print_input_takes_no_standards();
  } else {
    if (s.bEnableShowSensedVideoStandard) show_sensed_video_standard(s);
    if (s.bEnableShowCurrentVideoStandard) show_current_video_standard(s);
    if (s.bEnableVideoStandardChoice) choose_video_standard(s);
  }

  if (s.bResetCrop) reset_crop(s);

  // The format list runs inside this stage, only when its request succeeded.
  if (s.bEnableShowCurrentVideoDataFormat) show_current_video_data_format(s);
  if (s.bEnableVideoDataFormatChoice) {
    choose_video_data_format(s);
    check_compose_rectangle(s);
  }

  if (s.bEnumStandardControls) enum_standard_controls(s);
  if (s.bEnumSpecificControls) enum_specific_controls(s);
  if (s.bEnableStandardControlsChanges) change_standard_controls(s);

  if (s.bForceUserValues) force_user_values(s);

  if (s.bEnableMediaPipeline) {
    report_media_pipeline(s);
    match_media_pipeline_format(s);
  }

  // A stop signal during the stages leaves out the capture, and so does a
  // node that offers no video capture (the run then ends with status 1).
  const bool capture = stop_signal() == 0 && device.not_capture_node == 0;
  const CaptureEnd end = capture ? capture_frames(s) : kCaptureComplete;
  if (end == kCaptureFatal) {
    return 1;  // the capture has already closed the device
  }

  const bool closed = close(device.fd) != -1;
  if (!closed) print_error("close()");
  if (stop_signal() != 0) return 128 + stop_signal();
  if (!closed) return 1;
  if (device.not_capture_node != 0) return 1;
  // A capture the device cut short (no frame in time, no buffer left with
  // the driver, the device gone) is a failed run.
  return end == kCaptureEndedEarly ? 1 : 0;
}

}  // namespace

int RunVidprobe(const RunSettings& s)
{
  install_stop_signals();
  open_missing_standard_descriptors();
  clear_error_line();
  const int status = flush_standard_output(run_sequence(s));
  // After the report, so that the hint follows the error line it explains.
  print_failure_hint(s, last_error_line());
  restore_stop_signals();
  return status;
}
