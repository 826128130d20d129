// The one harness of the device stage tests: a fresh virtual camera on a
// zeroed device state, the stage run with its output captured, and what it
// sent: the requests and pauses in order with their results, and a copy of
// every request record as the stage sent it. Settings come from
// testsupport::EveryStageOff(), with the stages under test switched on.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/RunSettings.h"
#include "stages/DeviceState.h"
#include "support/StageSettings.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace stagetest {

// A fresh virtual camera of `profile` on a zeroed device state. The test may
// edit vcam::model() before it opens the device.
inline void Fresh(vcam::Profile profile)
{
  ResetDeviceState();
  vcam::reset(profile);
}

// Opens the virtual device into `device.fd` and clears the trace of the open.
inline void OpenVirtualDevice()
{
  device.fd = open("/dev/video0", O_RDWR);
  EXPECT_GE(device.fd, 0) << "the virtual camera did not open";
  vcam::clear_trace();
}

// A fresh camera of `profile`, opened: for tests that call the stage
// themselves and read the trace with Steps().
inline void OpenDevice(vcam::Profile profile = vcam::Profile::webcam)
{
  Fresh(profile);
  OpenVirtualDevice();
}

// One trace entry in the compact form the tests compare.
inline std::string CompactCall(const std::string& text)
{
  if (text == "usleep 100000") return "pause";
  if (text.rfind("ioctl ", 0) != 0) return text;
  const size_t name_end = text.find(' ', 6);
  std::string name = text.substr(6, name_end - 6);
  const size_t arrow = text.find("-> ");
  if (arrow == std::string::npos) return name;
  const std::string answer = text.substr(arrow + 3);
  if (answer.rfind("-1", 0) == 0) {
    const size_t errname_end = answer.find(' ', 3);
    return name + " -> " + answer.substr(0, errname_end);
  }
  return name + " -> " + answer.substr(0, answer.find(' '));
}

// The requests and pauses in order, one word each: the request's V4L2 name
// for an ioctl, "pause" for a settle pause, the call's name otherwise.
inline std::vector<std::string> Steps()
{
  std::vector<std::string> steps;
  for (const vcam::TraceEntry& entry : vcam::trace()) {
    const std::string call = CompactCall(entry.text);
    steps.push_back(call.substr(0, call.find(' ')));
  }
  return steps;
}

// A request record as it left the program, before the driver touched it.
struct SentRecord {
  unsigned long request = 0;
  std::vector<unsigned char> bytes;

  template <typename T>
  T as() const
  {
    T value{};
    std::memcpy(&value, bytes.data(), std::min(sizeof value, bytes.size()));
    return value;
  }
};

struct StageResult {
  std::string out;                 // everything printed
  std::vector<std::string> calls;  // "VIDIOC_X -> 0", "VIDIOC_X -> -1 EINVAL", "pause"
  std::vector<SentRecord> sent;    // every ioctl that reached the driver, in order

  // The records sent with one request, in order.
  std::vector<SentRecord> sent_with(unsigned long request) const
  {
    std::vector<SentRecord> matching;
    for (const SentRecord& record : sent) {
      if (record.request == request) matching.push_back(record);
    }
    return matching;
  }
};

// The bytes of a record cleared to zero and then filled by `fill`: what a
// stage that clears its record before filling it sends.
template <typename T, typename Fill>
std::vector<unsigned char> ClearedRecord(Fill fill)
{
  T record;
  std::memset(&record, 0, sizeof record);
  fill(record);
  std::vector<unsigned char> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// A driver behaviour layered over the profile: return a result to answer the
// request yourself (set errno for -1), std::nullopt to let the camera answer.
using Behaviour = std::function<std::optional<int>(unsigned long request, void* arg)>;

// Opens the device, runs `stage` with `behaviour` installed, closes the device.
inline StageResult Run(const std::function<void()>& stage, const Behaviour& behaviour = {})
{
  StageResult result;
  OpenVirtualDevice();
  vcam::set_ioctl_hook([&result, &behaviour](unsigned long request, void* arg) -> std::optional<int> {
    SentRecord record;
    record.request = request;
    const auto* bytes = static_cast<const unsigned char*>(arg);
    record.bytes.assign(bytes, bytes + _IOC_SIZE(request));
    result.sent.push_back(std::move(record));
    return behaviour ? behaviour(request, arg) : std::nullopt;
  });
  {
    testsupport::StdoutCapture capture;
    stage();
    result.out = capture.finish();
  }
  for (const vcam::TraceEntry& entry : vcam::trace()) result.calls.push_back(CompactCall(entry.text));
  vcam::set_ioctl_hook({});
  close(device.fd);
  return result;
}

// Answers one request with a failure.
inline std::optional<int> Refuse(int err)
{
  errno = err;
  return -1;
}

// A driver whose VIDIOC_ENUMSTD answers from `list` and fails with `end_error`
// past its end; every other request goes to the camera.
inline Behaviour ServeStandards(std::vector<v4l2_standard> list, int end_error = EINVAL)
{
  return [list = std::move(list), end_error](unsigned long request, void* arg) -> std::optional<int> {
    if (request != VIDIOC_ENUMSTD) return std::nullopt;
    auto* std = static_cast<v4l2_standard*>(arg);
    if (std->index >= list.size()) return Refuse(end_error);
    const uint32_t index = std->index;
    *std = list[index];
    std->index = index;
    return 0;
  };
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

// ---- a multi-planar capture device ----------------------------------------

// A format record of the multi-planar type: `pixelformat` at width x height
// with the planes of that code (YUYV one, NM12 two, YM12 three), each line
// padded by `padding` bytes, progressive, sRGB: the record a multi-planar
// driver answers, written out for the tests to compare.
inline v4l2_format MplaneFormat(uint32_t pixelformat, uint32_t width, uint32_t height, uint32_t padding = 0)
{
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  v4l2_pix_format_mplane& mp = fmt.fmt.pix_mp;
  mp.width = width;
  mp.height = height;
  mp.pixelformat = pixelformat;
  mp.field = V4L2_FIELD_NONE;
  mp.colorspace = V4L2_COLORSPACE_SRGB;
  auto plane = [&mp](uint32_t bytesperline, uint32_t lines) {
    mp.plane_fmt[mp.num_planes].bytesperline = bytesperline;
    mp.plane_fmt[mp.num_planes].sizeimage = bytesperline * lines;
    ++mp.num_planes;
  };
  switch (pixelformat) {
    case V4L2_PIX_FMT_NV12M:
      plane(width + padding, height);
      plane(width + padding, height / 2);
      break;
    case V4L2_PIX_FMT_YUV420M:
      plane(width + padding, height);
      plane(width / 2 + padding, height / 2);
      plane(width / 2 + padding, height / 2);
      break;
    default:
      plane(width * 2 + padding, height);
      break;
  }
  return fmt;
}

// The camera's multi-planar profile as a device whose DMA engine takes
// widths in multiples of 16: TRY_FMT and S_FMT round the width down to a
// multiple of 16 and the height to an even number (at least 16 each), give
// the strides of the code whatever bytes per line are asked for, rows
// unpadded (the planes of MplaneFormat); `current` is the current format.
// Call before the device is opened; the test may edit vcam::model() further.
inline void FreshMultiplanar(const v4l2_format& current)
{
  Fresh(vcam::Profile::multiplanar);
  vcam::Model& m = vcam::model();
  for (vcam::Format& f : m.formats) {
    for (vcam::FrameSize& size : f.sizes) size.stepwise.step_width = 16;
  }
  m.adjust.round_sizes_down = true;
  m.adjust.honour_bytesperline = false;
  m.adjust.row_alignment = 0;
  m.format = current;
}

// Settings for a multi-planar run: every stage off, the multi-planar type.
inline RunSettings MultiplanarSettings()
{
  RunSettings s = testsupport::EveryStageOff();
  s.buffertype = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  return s;
}

}  // namespace stagetest
