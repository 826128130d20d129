// The device record shared by the areas of the virtual camera (inputs,
// formats, controls, buffers and streaming), and the handlers of its
// requests. Inside the virtual camera only.
#pragma once

#include <fcntl.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "vcam/Internal.h"

namespace vcam::detail {

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::recursive_mutex>;

constexpr int kCallKinds = 8;

struct Fault {
  int err = 0;
  int nth = 0;
};

// One plane of a buffer (single-planar buffers have one).
struct BufferPlane {
  int memfd = -1;
  uint8_t* kmap = nullptr;  // the driver's own view of an MMAP plane
  unsigned long userptr = 0;
  uint32_t ulength = 0;
  uint32_t bytesused = 0;
};

struct Buffer {
  bool queued = false;
  BufferPlane planes[VIDEO_MAX_PLANES];
  uint32_t sequence = 0;
  uint32_t error = 0;
  timeval timestamp{};
  uint32_t frame = 0;
  int user_maps = 0;
};

struct Mapping {
  uintptr_t addr;
  size_t length;
  uint32_t index;
  uint32_t plane;
};

// Fields grouped by what they serve; there is one of it.
struct Device {  // NOLINT(clang-analyzer-optin.performance.Padding)
  std::recursive_mutex mu;
  std::condition_variable_any changed;
  Model model;
  FrameFaults faults;
  StreamFaults stream;
  std::string path = "/dev/video0";
#ifdef VCAM_PRELOAD
  bool fast = false;
  long block_ms = -1;  // a real driver waits for ever
#else
  bool fast = true;
  long block_ms = 5000;
#endif
  BlockEnd block_end = BlockEnd::abort;
  std::vector<int> fds;
  std::map<int, uint32_t> fd_priority;  // each descriptor's own priority
  struct Subscription {
    int fd;
    uint32_t type, id, flags;
  };
  std::vector<Subscription> subscriptions;
  std::map<int, std::deque<v4l2_event>> events;  // pending, per descriptor
  uint32_t event_sequence = 0;
  int owner = -1;  // the descriptor that allocated the buffers
  std::map<unsigned long, Fault> request_faults;
  std::map<unsigned long, int> request_calls;
  Fault call_faults[kCallKinds];
  int call_counts[kCallKinds] = {};
  IoctlHook hook;
  bool stalled = false;                          // frames never become ready
  bool unplugged = false;                        // the device is gone
  std::map<unsigned long, int> unplug_requests;  // unplugged before this call of a request
  int unplug_calls[kCallKinds] = {};

  uint32_t memory = 0;
  uint32_t count = 0;
  uint32_t planes = 1;                           // of each buffer
  uint32_t plane_length[VIDEO_MAX_PLANES] = {};  // of each plane, as REQBUFS set them
  uint64_t allocated_bytes = 0;
  std::map<uint32_t, Buffer> bufs;  // sparse: absurd counts cost nothing
  std::deque<uint32_t> queue;
  bool streaming = false;
  uint32_t sequence = 0;  // frames filled since STREAMON: the frame drawn
  // What the buffers handed out since STREAMON said (the stream faults).
  uint32_t next_sequence = 0;
  int64_t paced_base_us = 0;
  int64_t last_timestamp_us = 0;
  uint32_t handed_out = 0;
  bool queue_error = false;  // videobuf2's queue error state
  // Nothing queued since REQBUFS or STREAMOFF: videobuf2 answers poll with
  // POLLERR then, as no frame can come.
  bool waiting_for_buffers = false;
  Clock::time_point next_frame;
  std::vector<Mapping> maps;

  bool reading = false;
  int read_owner = -1;  // the descriptor whose read() or poll started reading
  std::vector<uint8_t> read_frame;
  size_t read_pos = 0;
  uint32_t read_sequence = 0;

  FrameCache frame_cache;
  std::vector<uint8_t> zero_frame;
  std::vector<uint8_t> jpeg_frame;    // the last MJPG/JPEG frame made (FrameBytes)
  std::vector<uint8_t> filler_frame;  // the last filler through every plane (FrameBytes)

  uint32_t delivered = 0;
  // Descriptors of the media graph's nodes: -1 for /dev/media0, else the
  // sub-device index (Media.cpp).
  std::map<int, int> media_fds;
  int dqbuf_calls = 0;
  int read_calls = 0;
};

// The one device, made on first use (the preload library reads its
// environment then).
Device& Dev();

inline bool IsOpen(const Device& d, int fd)
{
  return std::find(d.fds.begin(), d.fds.end(), fd) != d.fds.end();
}

inline bool Busy(const Device& d)
{
  return d.count > 0 || d.streaming || d.reading;
}

inline bool Nonblocking(int fd)
{
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK);
}

// A call's result as the trace shows it: the value, or -1 and the errno's name.
std::string Result(int result, int err);
void Unplug(Device& d);
// Counts a call (unplugging the device first when this is the call
// scheduled for it); true, with err, when the call must fail: the device is
// gone, or a fault is scripted for it.
bool TakeCallFault(Device& d, Call call, int& err);

// ---- buffers (Buffers.cpp) ---------------------------------------------------

uint64_t PageAlign(uint64_t n);
// Frees every buffer; mappings the client still holds stay valid (orphaned).
void FreeBuffers(Device& d);
// The offset that QUERYBUF reports and mmap takes for a buffer's plane.
uint32_t OffsetOf(const Device& d, uint32_t index, uint32_t plane);
// The record QUERYBUF, QBUF and DQBUF answer for a buffer (the client's
// plane array pointer kept).
void DescribeBuffer(const Device& d, uint32_t index, BufferRecord& r);
// The bytes of one frame of the current format, at most `room` of them
// for frames too large to draw (valid until the next call).
std::span<const uint8_t> FrameBytes(Device& d, uint32_t frame, uint64_t room);
// Fills the next frame into a buffer that leaves the queue.
void FillBuffer(Device& d, uint32_t index);
// EINVAL for another buffer type, EBUSY for a descriptor that does not own
// the queue.
int CheckQueueRequest(const Device& d, int fd, uint32_t type);

// The current format as frames are laid out: the same for single- and
// multi-planar formats.
struct FrameFormat {
  uint32_t pixfmt, width, height, field;
  uint32_t bytesperline;  // of the first plane
  uint32_t sizeimage;     // of all planes together
  uint32_t planes;        // buffer planes (1 for single-planar types)
  uint32_t plane_size[VIDEO_MAX_PLANES];
};
FrameFormat CurrentFormat(const Model& m);

inline bool IsCapture(uint32_t type)
{
  return type == V4L2_BUF_TYPE_VIDEO_CAPTURE || type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
}

inline bool Multiplanar(uint32_t type)
{
  return type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE || type == V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE;
}

// ---- request handlers --------------------------------------------------------

// What a handler gets besides the record: the device (locked), the lock
// (for waits) and the descriptor and request it came by.
struct RequestContext {
  Device& d;
  Lock& lock;
  int fd;
  unsigned long request;
};

// Each answers 0 or an errno; the record is copied back on success only.
// Inputs, outputs, standards, crop, tuners (Inputs.cpp).
int EnumInput(RequestContext& c, v4l2_input& r);
int GetInput(RequestContext& c, int& index);
int SetInput(RequestContext& c, int& index);
int EnumOutput(RequestContext& c, v4l2_output& r);
int GetOutput(RequestContext& c, int& index);
int SetOutput(RequestContext& c, int& index);
int EnumStd(RequestContext& c, v4l2_standard& r);
int GetStd(RequestContext& c, v4l2_std_id& id);
int SetStd(RequestContext& c, v4l2_std_id& id);
int QueryStd(RequestContext& c, v4l2_std_id& id);
int CropCap(RequestContext& c, v4l2_cropcap& r);
int GetCrop(RequestContext& c, v4l2_crop& r);
int SetCrop(RequestContext& c, v4l2_crop& r);
int GetSelection(RequestContext& c, v4l2_selection& r);
int SetSelection(RequestContext& c, v4l2_selection& r);
// DV timings, EDID and source changes (DvTimings.cpp).
int DvTimingsCap(RequestContext& c, v4l2_dv_timings_cap& r);
int EnumDvTimings(RequestContext& c, v4l2_enum_dv_timings& r);
int GetDvTimings(RequestContext& c, v4l2_dv_timings& r);
int SetDvTimings(RequestContext& c, v4l2_dv_timings& r);
int QueryDvTimings(RequestContext& c, v4l2_dv_timings& r);
int GetEdid(RequestContext& c, v4l2_edid& r);
// The source switches to `to` (width 0: the signal is lost); subscribers get the event.
void SourceChanged(Device& d, const v4l2_dv_timings& to);
// After each delivered frame: the scripted source change, when it is due.
void FrameDelivered(Device& d);
// The media graph (Media.cpp): EPIPE when an enabled link joins pads of other
// formats or the node's format is not what feeds it; the pixel format a bus
// code stands for on the node (0: none).
int ValidatePipeline(const Model& m);
uint32_t PixelFormatOfBusCode(uint32_t code);
int GetTuner(RequestContext& c, v4l2_tuner& r);
int SetTuner(RequestContext& c, v4l2_tuner& r);
int GetModulator(RequestContext& c, v4l2_modulator& r);
int EnumFreqBands(RequestContext& c, v4l2_frequency_band& r);
int Frequency(RequestContext& c, v4l2_frequency& r);  // G_ and S_FREQUENCY
// Formats, sizes and frame intervals (Formats.cpp).
int EnumFormat(RequestContext& c, v4l2_fmtdesc& r);
int GetFormat(RequestContext& c, v4l2_format& r);
int SetFormat(RequestContext& c, v4l2_format& r);  // S_ and TRY_FMT
int EnumFrameSizes(RequestContext& c, v4l2_frmsizeenum& r);
int EnumFrameIntervals(RequestContext& c, v4l2_frmivalenum& r);
int StreamParm(RequestContext& c, v4l2_streamparm& r);  // G_ and S_PARM
// Controls and events (Controls.cpp).
int QueryControl(RequestContext& c, v4l2_queryctrl& r);
int QueryExtControl(RequestContext& c, v4l2_query_ext_ctrl& r);
int QueryMenu(RequestContext& c, v4l2_querymenu& r);
int GetControl(RequestContext& c, v4l2_control& r);
int SetControl(RequestContext& c, v4l2_control& r);
int ExtControls(RequestContext& c, v4l2_ext_controls& r);  // G_, S_ and TRY_EXT_CTRLS
int SubscribeEvent(RequestContext& c, v4l2_event_subscription& r);
int UnsubscribeEvent(RequestContext& c, v4l2_event_subscription& r);
int DequeueEvent(RequestContext& c, v4l2_event& r);
// Buffers and streaming (Streaming.cpp).
int RequestBuffers(RequestContext& c, v4l2_requestbuffers& r);
int QueryBuffer(RequestContext& c, BufferRecord& r);
int QueueBuffer(RequestContext& c, BufferRecord& r);
int DequeueBuffer(RequestContext& c, BufferRecord& r);
int StreamOn(RequestContext& c, int& type);
int StreamOff(RequestContext& c, int& type);
// The device itself (Device.cpp).
int QueryCap(RequestContext& c, v4l2_capability& r);
int GetPriority(RequestContext& c, uint32_t& priority);
int SetPriority(RequestContext& c, uint32_t& priority);

}  // namespace vcam::detail
