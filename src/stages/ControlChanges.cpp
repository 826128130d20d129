#include "stages/ControlChanges.h"

#include "stages/DeviceState.h"

void change_standard_controls(const RunSettings& /*settings*/)
{
  // Not built yet.
}

void set_control_value(uint32_t /*id*/, int32_t /*value*/)
{
  // Not built yet.
}
