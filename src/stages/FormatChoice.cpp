#include "stages/FormatChoice.h"

#include "stages/DeviceState.h"

void choose_video_data_format(const RunSettings& /*settings*/)
{
  // Not built yet.
}
