#include "base/StopSignal.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t stop_signal_number = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_stop[3];
struct sigaction previous_xfsz;

void record_stop(int signo)
{
  stop_signal_number = signo;
}

}  // namespace

void install_stop_signals()
{
  stop_signal_number = 0;
  struct sigaction action = {};
  action.sa_handler = record_stop;
  sigemptyset(&action.sa_mask);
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
}

int stop_signal()
{
  return stop_signal_number;
}
