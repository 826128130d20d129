/*
 * Sends simple requests on the shared descriptor: one helper prints its answer or a warning, the
 * other leaves printing and pausing to its caller.
 */
#include "stages/DeviceQueries.h"

#include <sys/ioctl.h>

#include "base/StopSignal.h"
#include "stages/DeviceState.h"

void show_current_number(unsigned long request, const char* call, int& number, const char* line)
{
  number = 0;
  if (ioctl(device.fd, request, &number) == -1) {
    print_warning(call);
  } else {
    std::printf(line, static_cast<unsigned>(number));
  }
  settle_pause();
}

bool list_entry(unsigned long request, void* record)
{
  return stop_signal() == 0 && ioctl(device.fd, request, record) != -1;
}
