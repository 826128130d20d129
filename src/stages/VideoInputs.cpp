#include "stages/VideoInputs.h"

#include "stages/DeviceState.h"

void show_current_video_input(const RunSettings& /*settings*/)
{
  // Not built yet.
}

void enum_video_inputs(const RunSettings& /*settings*/)
{
  // Not built yet.
}

void choose_video_input(const RunSettings& /*settings*/)
{
  // Not built yet.
}
