#include "stages/CropReset.h"

#include "stages/DeviceState.h"

void reset_crop(const RunSettings& /*settings*/)
{
  // Not built yet.
}
