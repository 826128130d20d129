/*
 * Defines the one shared device record and small helpers around it.
 */
#include "stages/DeviceState.h"

#include <unistd.h>

#include <cstring>

#include "base/RunSettings.h"

DeviceState device;

uInt FourCCChars(uint32_t code)
{
  uInt u;
  u.v = code;
  for (int i = 0; i < 4; ++i) {
    // Shifting gives the same order on any host: 0x56595559 becomes 'Y', 'U', 'Y', 'V'.
    u.c[i] = static_cast<unsigned char>(code >> (8 * i));
  }
  return u;
}

uint32_t BufferType(const RunSettings& settings)
{
  return device.chosen_buffertype != 0 ? device.chosen_buffertype : static_cast<uint32_t>(settings.buffertype);
}

void ResetDeviceState()
{
  std::memset(&device, 0, sizeof device);
}

void CleanUpWithoutMem()
{
  close(device.fd);
}
