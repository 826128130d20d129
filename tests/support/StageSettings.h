// Run settings for tests that exercise a few stages at a time.
#pragma once

#include "base/RunSettings.h"
#include "run/StageTable.h"

namespace testsupport {

// This build's defaults with every device stage of the run sequence's table
// switched off (the capture stays as configured): a test switches on the
// steps it exercises.
inline RunSettings EveryStageOff()
{
  RunSettings s = DefaultRunSettings();
  for (size_t i = 0; i < kStageCount; ++i) s.*kStageTable[i].enabled = 0;
  return s;
}

}  // namespace testsupport
