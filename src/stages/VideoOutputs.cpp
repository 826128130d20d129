#include "stages/VideoOutputs.h"

#include "stages/DeviceState.h"

void show_current_video_output(const RunSettings& /*settings*/)
{
  // Not built yet.
}

void enum_video_outputs(const RunSettings& /*settings*/)
{
  // Not built yet.
}

void choose_video_output(const RunSettings& /*settings*/)
{
  // Not built yet.
}
