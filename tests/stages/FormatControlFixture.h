// Shared setup for the format and control stage tests: a fresh virtual camera
// with the device open, settings made by the test, and a compact view of the
// requests the stage sent.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstring>
#include <string>
#include <vector>

#include "run/RunSettings.h"
#include "stages/DeviceState.h"
#include "support/StageSettings.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace stagetest {

// Every stage switch off: a test turns on what it exercises.
inline RunSettings QuietSettings()
{
  RunSettings s = testsupport::EveryStageOff();
  s.bEnumAllSupportedVideoInputsStandards = 0;
  return s;
}

// Opens the virtual device of `profile` on a zeroed device state and clears
// the trace of the open.
inline void OpenDevice(vcam::Profile profile = vcam::Profile::webcam)
{
  ResetDeviceState();
  vcam::reset(profile);
  device.fd = open("/dev/video0", O_RDWR);
  ASSERT_GE(device.fd, 0);
  vcam::clear_trace();
}

// The requests and pauses in order, one word each: the request's V4L2 name
// for an ioctl, "pause" for a settle pause, the call's name otherwise.
inline std::vector<std::string> Steps()
{
  std::vector<std::string> steps;
  for (const vcam::TraceEntry& entry : vcam::trace()) {
    const std::string& t = entry.text;
    if (t.rfind("ioctl ", 0) == 0) {
      steps.push_back(t.substr(6, t.find(' ', 6) - 6));
    } else if (t == "usleep 100000") {
      steps.push_back("pause");
    } else {
      steps.push_back(t.substr(0, t.find(' ')));
    }
  }
  return steps;
}

// Whole format records compared member by member: the type and every byte
// of the union, padding left out.
inline bool SameFormat(const v4l2_format& a, const v4l2_format& b)
{
  return a.type == b.type && std::memcmp(a.fmt.raw_data, b.fmt.raw_data, sizeof a.fmt.raw_data) == 0;
}

inline size_t Count(const std::vector<std::string>& steps, const std::string& name)
{
  size_t n = 0;
  for (const std::string& s : steps) n += s == name ? 1 : 0;
  return n;
}

template <size_t N>
void SetText(__u8 (&field)[N], const char* text)
{
  std::memset(field, 0, N);
  std::strncpy(reinterpret_cast<char*>(field), text, N);
}

inline vcam::Format MakeFormat(uint32_t pixelformat, const char* description, uint32_t flags = 0)
{
  vcam::Format f;
  f.desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.desc.pixelformat = pixelformat;
  f.desc.flags = flags;
  SetText(f.desc.description, description);
  return f;
}

inline vcam::FrameSize Discrete(uint32_t w, uint32_t h, std::vector<v4l2_fract> intervals = {})
{
  vcam::FrameSize size;
  size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
  size.discrete = {w, h};
  size.intervals = std::move(intervals);
  return size;
}

inline vcam::FrameSize Ranged(uint32_t type, v4l2_frmsize_stepwise range)
{
  vcam::FrameSize size;
  size.type = type;
  size.stepwise = range;
  return size;
}

inline vcam::Control MakeControl(uint32_t id, uint32_t type, const char* name, int32_t min, int32_t max, int32_t step,
                                 int32_t def, int32_t value)
{
  vcam::Control c;
  c.query.id = id;
  c.query.type = type;
  SetText(c.query.name, name);
  c.query.minimum = min;
  c.query.maximum = max;
  c.query.step = step;
  c.query.default_value = def;
  c.value = value;
  return c;
}

}  // namespace stagetest
