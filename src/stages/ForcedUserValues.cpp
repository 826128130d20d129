#include "stages/ForcedUserValues.h"

#include "stages/DeviceState.h"

void force_user_values(const RunSettings& /*settings*/)
{
  // Not built yet.
}
