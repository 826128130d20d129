#include "capture/UserPtrCapture.h"

#include "stages/DeviceState.h"

bool capture_with_userptr(const RunSettings& /*settings*/)
{
  // Not built yet.
  return true;
}
