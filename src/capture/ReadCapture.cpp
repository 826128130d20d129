#include "capture/ReadCapture.h"

#include "stages/DeviceState.h"

bool capture_with_read(const RunSettings& /*settings*/)
{
  // Not built yet.
  return true;
}
