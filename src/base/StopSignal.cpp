#include "base/StopSignal.h"

#include <limits.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

volatile std::sig_atomic_t stop_signal_number = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_stop[3];
struct sigaction previous_xfsz;

// The file removed before an abrupt end, valid while abrupt_path_set is 1.
char abrupt_path[PATH_MAX];
volatile std::sig_atomic_t abrupt_path_set = 0;

// The first stop signal is recorded and honoured by the run; a second one
// while that goes on ends the process at once (a run stuck in a call that
// does not return), with the first signal's status.
void record_stop(int signo)
{
  const int first = stop_signal_number;
  if (first == 0) {
    stop_signal_number = signo;
    return;
  }
  if (abrupt_path_set) unlink(abrupt_path);
  _exit(128 + first);
}

}  // namespace

void install_stop_signals()
{
  stop_signal_number = 0;
  struct sigaction action = {};
  action.sa_handler = record_stop;
  // One handler at a time: a second signal finds the first one recorded.
  sigemptyset(&action.sa_mask);
  for (const int signo : kStopSignals) sigaddset(&action.sa_mask, signo);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns EINTR
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &action, &previous_stop[i]);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previous_xfsz);
}

void restore_stop_signals()
{
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &previous_stop[i], nullptr);
  sigaction(SIGXFSZ, &previous_xfsz, nullptr);
  stop_signal_number = 0;
  abrupt_path_set = 0;
}

int stop_signal()
{
  return stop_signal_number;
}

void remove_at_abrupt_stop(const char* path)
{
  abrupt_path_set = 0;
  const size_t length = path == nullptr ? sizeof abrupt_path : std::strlen(path);
  if (length >= sizeof abrupt_path) return;
  std::memcpy(abrupt_path, path, length + 1);
  abrupt_path_set = 1;
}
