// The device stages in the order the run sequence runs them, each with the
// setting that switches it on.
#pragma once

#include <cstddef>

#include "base/RunSettings.h"

struct StageEntry {
  // The switch: the stage runs when this setting is not 0.
  int RunSettings::*enabled;
  // The stage; false ends the run (with status 1, the device left to the end
  // of the process). Null for a stage that runs inside the one before it, by
  // that stage's own choice: the row only names its switch.
  bool (*run)(const RunSettings& settings);
};

extern const StageEntry kStageTable[];
extern const size_t kStageCount;
