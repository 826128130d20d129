#include "run/RunSequence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "base/StopSignal.h"
#include "capture/CaptureMethods.h"
#include "capture/CaptureSummary.h"
#include "run/FailureHints.h"
#include "run/StageTable.h"
#include "stages/DeviceState.h"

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
  reset_capture_summary();
  device.fd = open(s.szDevice, O_RDWR);
  if (device.fd == -1) {
    print_error("open()");
    return 1;
  }
  settle_pause();

  // The capability report, first, runs whatever has come; once a stop signal
  // has come, no later stage runs.
  for (size_t i = 0; i < kStageCount; ++i) {
    if (i > 0 && stop_signal() != 0) break;
    const StageEntry& stage = kStageTable[i];
    if (stage.run == nullptr || s.*stage.enabled == 0) continue;
    if (!stage.run(s)) return 1;  // the device is left to the end of the process
  }

  // A stop signal during the stages leaves out the capture, and so does a
  // node that offers no video capture (the run then ends with status 1).
  const bool capture = stop_signal() == 0 && device.not_capture_node == 0;
  const CaptureEnd end = capture ? capture_frames(s) : kCaptureComplete;
  if (end == kCaptureFatal) {
    return 1;  // the capture has already closed the device
  }
  // The rate set on the device, for the summary: its one request, after the
  // capture's last one.
  if (capture_summary.active) {
    summary_ask_set_rate(device.fd, BufferType(s));
    if (stop_signal() != 0 && capture_summary.captured < capture_summary.asked) {
      summary_end_early(kEndStopSignal, stop_signal());
    }
  }

  const bool closed = close(device.fd) != -1;
  if (!closed) print_error("close()");
  print_capture_summary();
  if (stop_signal() != 0) return 128 + stop_signal();
  if (!closed) return 1;
  if (device.not_capture_node != 0) return 1;
  // A capture the device cut short (no frame in time, no buffer left with
  // the driver, the device gone), or one that did not save every frame it
  // asked for, is a failed run.
  if (end == kCaptureEndedEarly) return 1;
  return summary_all_saved() ? 0 : 1;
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
