#include "run/RunSequence.h"

#include <fcntl.h>
#include <unistd.h>

#include "capture/MmapCapture.h"
#include "capture/ReadCapture.h"
#include "capture/StreamingLoop.h"
#include "capture/UserPtrCapture.h"
#include "run/Console.h"
#include "stages/CapabilityReport.h"
#include "stages/ControlChanges.h"
#include "stages/ControlEnumeration.h"
#include "stages/CropReset.h"
#include "stages/DataFormatReport.h"
#include "stages/DeviceState.h"
#include "stages/ForcedUserValues.h"
#include "stages/FormatChoice.h"
#include "stages/Priority.h"
#include "stages/VideoInputs.h"
#include "stages/VideoOutputs.h"
#include "stages/VideoStandards.h"

namespace {

// The capture method the settings choose. Returns false on a fatal failure.
bool capture_frames(const RunSettings& s)
{
  if (s.bUseOptimizedCaptureLoop == 0) {
    return capture_with_read(s);
  }
  request_capture_buffers(s);
  if (s.memorytype == V4L2_MEMORY_MMAP) {
    return capture_with_mmap(s);
  }
  if (s.memorytype == V4L2_MEMORY_USERPTR) {
    return capture_with_userptr(s);
  }
  return true;  // another memory kind: the buffers were requested, nothing is captured
}

}  // namespace

int RunVidprobe(const RunSettings& s)
{
  device.fd = open(s.szDevice, O_RDWR);
  if (device.fd == -1) {
    print_error("open()");
    return 1;
  }
  settle_pause();

  if (s.bEnumCapabilities && !report_capabilities(s)) {
    return 1;  // the device is left to the end of the process
  }

  if (s.bEnableShowPriority) show_priority(s);
  if (s.bEnablePriorityChoice) choose_priority(s);

  if (s.bEnableShowCurrentVideoOutput) show_current_video_output(s);
  if (s.bEnumVideoOutputs) enum_video_outputs(s);
  if (s.bEnableVideoOutputChoice) choose_video_output(s);

  if (s.bEnableShowCurrentVideoInput) show_current_video_input(s);
  if (s.bEnumVideoInputs) enum_video_inputs(s);
  if (s.bEnableVideoInputChoice) choose_video_input(s);

  if (s.bEnableShowSensedVideoStandard) show_sensed_video_standard(s);
  if (s.bEnableShowCurrentVideoStandard) show_current_video_standard(s);
  if (s.bEnableVideoStandardChoice) choose_video_standard(s);

  if (s.bResetCrop) reset_crop(s);

  // The format list runs inside this stage, only when its request succeeded.
  if (s.bEnableShowCurrentVideoDataFormat) show_current_video_data_format(s);
  if (s.bEnableVideoDataFormatChoice) choose_video_data_format(s);

  if (s.bEnumStandardControls) enum_standard_controls(s);
  if (s.bEnumSpecificControls) enum_specific_controls(s);
  if (s.bEnableStandardControlsChanges) change_standard_controls(s);

  if (s.bForceUserValues) force_user_values(s);

  if (!capture_frames(s)) {
    return 1;  // the capture has already closed the device
  }

  if (close(device.fd) == -1) {
    print_error("close()");
    return 1;
  }
  return 0;
}
