#include "stages/DeviceState.h"

#include <unistd.h>

#include <cstring>

DeviceState device;

uInt FourCCChars(uint32_t code)
{
  uInt u;
  u.v = code;
  for (int i = 0; i < 4; ++i) {
    u.c[i] = static_cast<unsigned char>(code >> (8 * i));
  }
  return u;
}

void ResetDeviceState()
{
  std::memset(&device, 0, sizeof device);
}

void CleanUpWithoutMem()
{
  close(device.fd);
}
