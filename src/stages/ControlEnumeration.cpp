#include "stages/ControlEnumeration.h"

#include "stages/DeviceState.h"

void enum_standard_controls(const RunSettings& /*settings*/)
{
  // Not built yet.
}

void enum_specific_controls(const RunSettings& /*settings*/)
{
  // Not built yet.
}

void print_control_info()
{
  // Not built yet.
}
