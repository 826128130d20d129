#include "base/Console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void settle_pause()
{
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
