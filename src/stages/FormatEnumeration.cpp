#include "stages/FormatEnumeration.h"

#include "stages/DeviceState.h"

void enum_video_data_formats(const RunSettings& /*settings*/)
{
  // Not built yet.
}
