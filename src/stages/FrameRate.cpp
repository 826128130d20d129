/*
 * Turns a frame period into whole hertz by unsigned division, so 1001/30000 gives 29.
 */
#include "stages/FrameRate.h"

#include <climits>

int frame_rate_from_period(uint32_t numerator, uint32_t denominator)
{
  if (numerator == 0) {
    return 0;
  }
  const uint32_t quotient = denominator / numerator;
  return quotient > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(quotient);
}
