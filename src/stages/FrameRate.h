// Frame periods and intervals shown as rates.
#pragma once

#include <cstdint>

// The whole-number rate in hertz of a period of numerator/denominator seconds:
// denominator / numerator truncated toward zero, as the signed value it is
// printed as. A zero numerator has no finite rate and gives 0; a quotient
// beyond the signed 32-bit range gives INT_MAX, never a wrapped negative rate.
int frame_rate_from_period(uint32_t numerator, uint32_t denominator);
