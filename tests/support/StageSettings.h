// Run settings for tests that exercise a few stages at a time.
#pragma once

#include "base/RunSettings.h"

namespace testsupport {

// This build's defaults with every device stage switched off (the capture
// stays as configured): a test switches on the steps it exercises.
inline RunSettings EveryStageOff()
{
  RunSettings s = DefaultRunSettings();
  s.bEnumCapabilities = 0;
  s.bEnableShowPriority = 0;
  s.bEnablePriorityChoice = 0;
  s.bEnableShowCurrentVideoOutput = 0;
  s.bEnumVideoOutputs = 0;
  s.bEnableVideoOutputChoice = 0;
  s.bEnableShowCurrentVideoInput = 0;
  s.bEnumVideoInputs = 0;
  s.bEnableVideoInputChoice = 0;
  s.bEnableDvTimings = 0;
  s.bEnableShowSensedVideoStandard = 0;
  s.bEnableShowCurrentVideoStandard = 0;
  s.bEnableVideoStandardChoice = 0;
  s.bResetCrop = 0;
  s.bEnableShowCurrentVideoDataFormat = 0;
  s.bEnumSupportedVideoDataFormats = 0;
  s.bEnableVideoDataFormatChoice = 0;
  s.bEnumStandardControls = 0;
  s.bEnumSpecificControls = 0;
  s.bEnableStandardControlsChanges = 0;
  s.bForceUserValues = 0;
  s.bEnableMediaPipeline = 0;
  return s;
}

}  // namespace testsupport
