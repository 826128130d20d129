#include "stages/Priority.h"

#include "stages/DeviceState.h"

void show_priority(const RunSettings& /*settings*/)
{
  // Not built yet.
}

void choose_priority(const RunSettings& /*settings*/)
{
  // Not built yet.
}
