#include "base/Console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/StopSignal.h"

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
  std::printf("%s warning : %s. \n", call, std::strerror(err));
}

void print_error(const char* call)
{
  const int err = errno;
  std::printf("%s error : %s. \n", call, std::strerror(err));
}

void print_notice(const char* sentence)
{
  std::printf("%s\n", sentence);
}
