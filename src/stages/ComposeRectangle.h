// The compose rectangle: where in the frame the device puts the picture.
#pragma once

#include "base/RunSettings.h"

// Reads the compose rectangle once, after the format choice. A device that
// refuses the read sees nothing more and nothing is printed. One that answers
// gets its bounds, default and rectangle reported; when the rectangle does not
// cover the format's size it is set to the whole frame and verified by
// read-back, with a notice, or one line says how much of the frame the
// picture covers when the device cannot compose.
void check_compose_rectangle(const RunSettings& settings);
