#include "stages/VideoStandards.h"

#include "stages/DeviceState.h"

void show_sensed_video_standard(const RunSettings& /*settings*/)
{
  // Not built yet.
}

void show_current_video_standard(const RunSettings& /*settings*/)
{
  // Not built yet.
}

void choose_video_standard(const RunSettings& /*settings*/)
{
  // Not built yet.
}

void print_video_standards(v4l2_std_id /*std_set*/)
{
  // Not built yet.
}
