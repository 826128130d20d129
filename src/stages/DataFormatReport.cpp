#include "stages/DataFormatReport.h"

#include "stages/DeviceState.h"

void show_current_video_data_format(const RunSettings& /*settings*/)
{
  // Not built yet.
}

void print_video_format()
{
  // Not built yet.
}
