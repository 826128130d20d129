// Runs one device stage against the virtual camera and collects what it did:
// the text it printed, the requests and pauses in order with their results,
// and a copy of every request record as the stage sent it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/RunSettings.h"
#include "stages/DeviceState.h"
#include "support/StageSettings.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace devicestage {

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

// Settings with every device stage switched off: a test switches on the
// steps it exercises.
inline RunSettings StagesOff()
{
  return testsupport::EveryStageOff();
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

// A fresh virtual camera of `profile` on a zeroed device state. The test may
// edit vcam::model() before Run.
inline void Fresh(vcam::Profile profile)
{
  ResetDeviceState();
  vcam::reset(profile);
}

// Opens the device, runs `stage` with `behaviour` installed, closes the device.
inline StageResult Run(const std::function<void()>& stage, const Behaviour& behaviour = {})
{
  StageResult result;
  device.fd = open("/dev/video0", O_RDWR);
  EXPECT_GE(device.fd, 0) << "the virtual camera did not open";
  vcam::set_ioctl_hook([&result, &behaviour](unsigned long request, void* arg) -> std::optional<int> {
    SentRecord record;
    record.request = request;
    const auto* bytes = static_cast<const unsigned char*>(arg);
    record.bytes.assign(bytes, bytes + _IOC_SIZE(request));
    result.sent.push_back(std::move(record));
    return behaviour ? behaviour(request, arg) : std::nullopt;
  });
  vcam::clear_trace();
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

template <size_t N>
void SetText(__u8 (&field)[N], const std::string& text)
{
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

inline v4l2_standard Standard(v4l2_std_id id, const std::string& name, uint32_t numerator, uint32_t denominator,
                              uint32_t framelines)
{
  v4l2_standard std{};
  std.id = id;
  SetText(std.name, name);
  std.frameperiod = {numerator, denominator};
  std.framelines = framelines;
  return std;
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

}  // namespace devicestage
