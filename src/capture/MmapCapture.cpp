#include "capture/MmapCapture.h"

#include "stages/DeviceState.h"

void request_capture_buffers(const RunSettings& /*settings*/)
{
  // Not built yet.
}

bool capture_with_mmap(const RunSettings& /*settings*/)
{
  // Not built yet.
  return true;
}
