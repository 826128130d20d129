#include "run/StageTable.h"

#include "stages/CapabilityReport.h"
#include "stages/ComposeRectangle.h"
#include "stages/ControlChanges.h"
#include "stages/ControlEnumeration.h"
#include "stages/CropReset.h"
#include "stages/DataFormatReport.h"
#include "stages/DvTimings.h"
#include "stages/ForcedUserValues.h"
#include "stages/FormatChoice.h"
#include "stages/MediaPipeline.h"
#include "stages/Priority.h"
#include "stages/VideoInputs.h"
#include "stages/VideoOutputs.h"
#include "stages/VideoStandards.h"

namespace {

// A stage that never ends the run.
template <void (*stage)(const RunSettings&)>
bool goes_on(const RunSettings& settings)
{
  stage(settings);
  return true;
}

// A standard step: left out, with one line for them all, on an input that
// takes DV timings and no standards.
template <void (*step)(const RunSettings&)>
bool standard_step(const RunSettings& settings)
{
  if (!standard_step_left_out()) step(settings);
  return true;
}

}  // namespace

extern const StageEntry kStageTable[] = {
    {&RunSettings::bEnumCapabilities, report_capabilities},

    {&RunSettings::bEnableShowPriority, goes_on<show_priority>},
    {&RunSettings::bEnablePriorityChoice, goes_on<choose_priority>},

    {&RunSettings::bEnableShowCurrentVideoOutput, goes_on<show_current_video_output>},
    {&RunSettings::bEnumVideoOutputs, goes_on<enum_video_outputs>},
    {&RunSettings::bEnableVideoOutputChoice, goes_on<choose_video_output>},

    {&RunSettings::bEnableShowCurrentVideoInput, goes_on<show_current_video_input>},
    {&RunSettings::bEnumVideoInputs, goes_on<enum_video_inputs>},
    {&RunSettings::bEnableVideoInputChoice, goes_on<choose_video_input>},

    {&RunSettings::bEnableDvTimings, goes_on<report_dv_timings>},
    // The timings list runs inside the timings stage.
    {&RunSettings::bEnumDvTimings, nullptr},

    {&RunSettings::bEnableShowSensedVideoStandard, standard_step<show_sensed_video_standard>},
    {&RunSettings::bEnableShowCurrentVideoStandard, standard_step<show_current_video_standard>},
    {&RunSettings::bEnableVideoStandardChoice, standard_step<choose_video_standard>},

    {&RunSettings::bResetCrop, goes_on<reset_crop>},

    {&RunSettings::bEnableShowCurrentVideoDataFormat, goes_on<show_current_video_data_format>},
    // The format list runs inside the data format report, only when its
    // request succeeded.
    {&RunSettings::bEnumSupportedVideoDataFormats, nullptr},
    {&RunSettings::bEnableVideoDataFormatChoice, goes_on<choose_video_data_format>},
    {&RunSettings::bEnableVideoDataFormatChoice, goes_on<check_compose_rectangle>},

    {&RunSettings::bEnumStandardControls, goes_on<enum_standard_controls>},
    {&RunSettings::bEnumSpecificControls, goes_on<enum_specific_controls>},
    {&RunSettings::bEnableStandardControlsChanges, goes_on<change_standard_controls>},

    {&RunSettings::bForceUserValues, goes_on<force_user_values>},

    // After the format stages: the pipeline's report, then the node's format
    // matched to what feeds it.
    {&RunSettings::bEnableMediaPipeline, goes_on<report_media_pipeline>},
    {&RunSettings::bEnableMediaPipeline, goes_on<match_media_pipeline_format>},
};

extern const size_t kStageCount = sizeof kStageTable / sizeof kStageTable[0];
