#include "base/Console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/StopSignal.h"

namespace {

ErrorLine g_last_error_line{nullptr, 0};

}  // namespace

void settle_pause()
{
  // Once a stop signal has come the run is ending: no pause holds it up (a
  // signal during the pause ends the sleep).
  if (stop_signal() != 0) return;
  usleep(kSettlePauseMicroseconds);
}

void print_warning(const char* call)
{
  const int err = errno;
  // A call that the stop signal itself interrupted did not fail: the run is
  // ending, and says nothing of it.
  if (err == EINTR && stop_signal() != 0) return;
  std::printf("%s warning : %s. \n", call, std::strerror(err));
}

void print_error(const char* call)
{
  const int err = errno;
  g_last_error_line = {call, err};
  std::printf("%s error : %s. \n", call, std::strerror(err));
}

void print_notice(const char* sentence)
{
  std::printf("%s\n", sentence);
}

ErrorLine last_error_line()
{
  return g_last_error_line;
}

void clear_error_line()
{
  g_last_error_line = {nullptr, 0};
}
