// Multi-planar capture on the camera's multi-planar profile: the buffer
// records sent (type, plane array, lengths), one buffer per plane, each
// plane's data offset, and the mapping and unmapping of every plane.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/RunSettings.h"
#include "capture/CaptureTestSupport.h"
#include "run/RunSequence.h"
#include "stages/DeviceState.h"
#include "support/StageSettings.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace {

// What the run printed before its capture summary.
std::string BeforeTheSummary(const std::string& out)
{
  return out.substr(0, out.find("Capture summary : "));
}

using capturetest::ReadPpmRaster;
using capturetest::ScratchDir;

// A code the dispatcher does not know: plane 0's bytes are copied as they are.
constexpr uint32_t kUnlistedFormat = v4l2_fourcc('Q', 'Q', 'Q', 'Q');
constexpr uint32_t kWidth = 16;
constexpr uint32_t kHeight = 8;
constexpr uint32_t kPlaneSizes[2] = {5000, 2600};  // the second plane's buffers take one page
constexpr uint32_t kDataOffset = 24;

// The raster a frame's file holds: plane 0 from its data offset on, where
// the camera puts the start of its filler for a layout it does not know.
std::vector<uint8_t> PlaneZeroRaster(uint32_t frame)
{
  std::vector<uint8_t> bytes =
      vcam::encode_frame(kUnlistedFormat, frame, kWidth, kHeight, kWidth, kPlaneSizes[0] + kPlaneSizes[1]);
  bytes.resize(size_t{kWidth} * kHeight * 3);
  return bytes;
}

struct SentBuffer {
  unsigned long request;
  v4l2_buffer buffer;
  v4l2_plane planes[VIDEO_MAX_PLANES];
  bool plane_array_is_the_devices;
  bool user_memory_zero;  // every byte of every plane's buffer was zero when queued
};

// The buffer records as the program sent them, before the camera answers.
struct Recorder {
  std::vector<SentBuffer> sent;
  std::vector<int> stream_types;  // the arguments of STREAMON and STREAMOFF
  bool dequeued = false;

  void note(unsigned long request, void* arg)
  {
    if (request == VIDIOC_STREAMON || request == VIDIOC_STREAMOFF) {
      stream_types.push_back(*static_cast<int*>(arg));
      return;
    }
    if (request != VIDIOC_QUERYBUF && request != VIDIOC_QBUF && request != VIDIOC_DQBUF) return;
    const auto& b = *static_cast<const v4l2_buffer*>(arg);
    SentBuffer s{};
    s.request = request;
    s.buffer = b;
    s.plane_array_is_the_devices = b.m.planes == device.v_planes;
    if (s.plane_array_is_the_devices) std::memcpy(s.planes, b.m.planes, sizeof s.planes);
    s.user_memory_zero = true;
    if (request == VIDIOC_QBUF && b.memory == V4L2_MEMORY_USERPTR && s.plane_array_is_the_devices && !dequeued) {
      for (uint32_t p = 0; p < 2; ++p) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the user pointer the program queued
        const auto* data = reinterpret_cast<const uint8_t*>(s.planes[p].m.userptr);
        for (uint32_t i = 0; data != nullptr && i < s.planes[p].length; ++i) {
          s.user_memory_zero = s.user_memory_zero && data[i] == 0;
        }
      }
    }
    dequeued = dequeued || request == VIDIOC_DQBUF;
    sent.push_back(s);
  }
};

struct PlanarRun {
  int status;
  std::string out;
  std::vector<SentBuffer> sent;
  std::vector<int> stream_types;
};

// A run on a camera whose current format is a two-plane format of an
// unlisted code, each plane's data behind a data offset, its buffer records
// answering mapping offsets that are not its own; a dequeue answers
// `dequeue_length` planes and a query `query_length`.
PlanarRun RunPlanar(int memorytype, uint32_t maxcount, uint32_t dequeue_length = 2, uint32_t format_planes = 2,
                    uint32_t query_length = 2)
{
  vcam::reset(vcam::Profile::multiplanar);
  ResetDeviceState();
  // The format the stages would leave for a two-plane format.
  v4l2_pix_format_mplane& mp = device.v_fmt.fmt.pix_mp;
  device.v_fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  mp.width = kWidth;
  mp.height = kHeight;
  mp.pixelformat = kUnlistedFormat;
  mp.num_planes = static_cast<uint8_t>(format_planes);
  for (uint32_t p = 0; p < 2; ++p) {
    mp.plane_fmt[p].bytesperline = kWidth;
    mp.plane_fmt[p].sizeimage = kPlaneSizes[p];
  }
  vcam::Model& m = vcam::model();
  m.format = device.v_fmt;
  for (uint32_t p = 0; p < 2; ++p) m.data_offset[p] = kDataOffset;
  vcam::FrameFaults& faults = vcam::frame_faults();
  faults.foreign_offsets = vcam::ForeignOffsets{0x40000000U, 0x100000U, 0x10000U};
  faults.dqbuf_planes = dequeue_length;
  faults.querybuf_planes = query_length;

  RunSettings s = testsupport::EveryStageOff();
  s.buffertype = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  s.memorytype = memorytype;
  s.nbframes = 2;
  s.maxcount = maxcount;
  s.frametimeout = 0;

  Recorder recorder;
  vcam::set_ioctl_hook([&recorder](unsigned long request, void* arg) -> std::optional<int> {
    recorder.note(request, arg);
    return std::nullopt;
  });
  testsupport::StdoutCapture capture;
  PlanarRun run;
  run.status = RunVidprobe(s);
  run.out = capture.finish();
  vcam::set_ioctl_hook({});
  run.sent = recorder.sent;
  run.stream_types = recorder.stream_types;
  return run;
}

// Every record that carries a buffer carries the multi-planar type and the
// device's plane array: all of it in the records the program fills, and as
// the dequeue left it (the driver's plane count) when a buffer is queued again.
void ExpectPlanarRecords(const PlanarRun& run, uint32_t memory)
{
  EXPECT_EQ(run.stream_types,
            (std::vector<int>{V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE, V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE}));
  const std::vector<SentBuffer>& sent = run.sent;
  ASSERT_FALSE(sent.empty());
  bool dequeued = false;
  for (const SentBuffer& s : sent) {
    EXPECT_EQ(s.buffer.type, uint32_t{V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE});
    EXPECT_EQ(s.buffer.memory, memory);
    EXPECT_TRUE(s.plane_array_is_the_devices);
    const bool requeue = s.request == VIDIOC_QBUF && dequeued;
    if (!requeue) {
      EXPECT_EQ(s.buffer.length, uint32_t{VIDEO_MAX_PLANES});
    }
    dequeued = dequeued || s.request == VIDIOC_DQBUF;
  }
}

TEST(MultiPlanarCapture, UserPointersGetOneZeroFilledBufferPerPlaneAndFramesHonourTheDataOffset)
{
  ScratchDir dir;
  const PlanarRun run = RunPlanar(V4L2_MEMORY_USERPTR, 3);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(BeforeTheSummary(run.out), "Video user buffers allocated : 2. \n");
  // The bytes used of every plane, less its data offset, fill the image size.
  EXPECT_NE(run.out.find("Frames shorter than the image size : 0. \n"), std::string::npos) << run.out;
  ExpectPlanarRecords(run, V4L2_MEMORY_USERPTR);

  const size_t page = static_cast<size_t>(getpagesize());
  std::vector<unsigned long> addresses;
  for (const SentBuffer& s : run.sent) {
    if (s.request != VIDIOC_QBUF || addresses.size() >= 4) continue;
    EXPECT_TRUE(s.user_memory_zero) << "buffer " << s.buffer.index;
    for (uint32_t p = 0; p < 2; ++p) {
      EXPECT_EQ(s.planes[p].length, (kPlaneSizes[p] + page - 1) / page * page) << "plane " << p;
      EXPECT_EQ(s.planes[p].m.userptr % page, 0U);
      addresses.push_back(s.planes[p].m.userptr);
    }
    for (uint32_t p = 2; p < VIDEO_MAX_PLANES; ++p) EXPECT_EQ(s.planes[p].m.userptr, 0U);
  }
  ASSERT_EQ(addresses.size(), 4U);
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(std::unique(addresses.begin(), addresses.end()), addresses.end()) << "planes share a buffer";

  // Plane 0 of each frame, from its data offset on, is what the pass-through
  // copies: bytes used less the offset.
  ASSERT_EQ(dir.files(), capturetest::FrameNames(3));
  for (uint32_t k = 0; k < 3; ++k) {
    const std::vector<uint8_t> raster = ReadPpmRaster(dir.path() / capturetest::FrameNames(3)[k], kWidth, kHeight);
    ASSERT_EQ(raster.size(), size_t{kWidth} * kHeight * 3);
    const std::vector<uint8_t> want = PlaneZeroRaster(k);
    for (size_t i = 0; i < raster.size(); ++i) {
      ASSERT_EQ(raster[i], want[i]) << "frame " << k << " byte " << i;
    }
  }
}

// A dequeue whose plane count is not the format's (none, fewer, more than a
// buffer can have) changes nothing: the frame is read from the planes the
// program set up, never from plane records past the array.
TEST(MultiPlanarCapture, ADequeueWithAnotherPlaneCountStillGivesTheFrame)
{
  for (const uint32_t planes : {0U, 1U, 200U}) {
    ScratchDir dir;
    const PlanarRun run = RunPlanar(V4L2_MEMORY_USERPTR, 2, planes);
    EXPECT_EQ(run.status, 0) << planes;
    ASSERT_EQ(dir.files(), capturetest::FrameNames(2)) << planes;
    const std::vector<uint8_t> raster = ReadPpmRaster(dir.path() / "00000001.ppm", kWidth, kHeight);
    EXPECT_EQ(raster, PlaneZeroRaster(1)) << planes;
  }
}

TEST(MultiPlanarCapture, EveryPlaneIsMappedByItsOwnOffsetAndUnmappedAtTheEnd)
{
  ScratchDir dir;
  const PlanarRun run = RunPlanar(V4L2_MEMORY_MMAP, 2);
  // The camera answers offsets that are not its own: each plane's mapping fails
  // and warns, no frame is read from the buffers (each dequeued one warns,
  // naming its first plane that failed), and at the end each of the four
  // planes is unmapped (and warns) as a failed single-planar mapping is.
  // No frame was saved: status 1.
  EXPECT_EQ(run.status, 1);
  const std::string mmap_warning = "mmap() warning : Invalid argument. \n";
  const std::string munmap_warning = "munmap() warning : Invalid argument. \n";
  std::string want = "Video device buffers allocated : 2. \n";
  for (int i = 0; i < 4; ++i) want += mmap_warning;
  want += "capture warning : buffer 0 cannot be read: the mapping of its plane 0 failed. \n";
  want += "capture warning : buffer 1 cannot be read: the mapping of its plane 0 failed. \n";
  for (int i = 0; i < 4; ++i) want += munmap_warning;
  EXPECT_EQ(BeforeTheSummary(run.out), want);
  ExpectPlanarRecords(run, V4L2_MEMORY_MMAP);
  EXPECT_TRUE(dir.files().empty());

  std::string trace;
  for (const vcam::TraceEntry& e : vcam::trace()) {
    if (e.text.rfind("mmap ", 0) == 0 || e.text.rfind("munmap ", 0) == 0) trace += e.text + "\n";
  }
  EXPECT_NE(trace.find("mmap length=5000 offset=1073741824 -> -1"), std::string::npos) << trace;
  EXPECT_NE(trace.find("mmap length=2600 offset=1073807360 -> -1"), std::string::npos) << trace;
  EXPECT_NE(trace.find("mmap length=5000 offset=1074790400 -> -1"), std::string::npos) << trace;
  EXPECT_NE(trace.find("mmap length=2600 offset=1074855936 -> -1"), std::string::npos) << trace;
}

// A format of more planes than a buffer can hold, or than the driver set a
// buffer up with, is refused at set-up with one warning: nothing is queued,
// no frame is lost in silence, and the run ends with status 1.
TEST(MultiPlanarCapture, AFormatOfMorePlanesThanTheBuffersIsRefusedAtSetUp)
{
  for (const uint32_t planes : {9U, 255U}) {
    for (const int memory : {V4L2_MEMORY_MMAP, V4L2_MEMORY_USERPTR}) {
      ScratchDir dir;
      const PlanarRun run = RunPlanar(memory, 3, 2, planes);
      EXPECT_EQ(run.status, 1) << planes;
      EXPECT_EQ(run.out,
                "capture warning : the format has " + std::to_string(planes) + " planes, a buffer holds 8 at most. \n");
      for (const SentBuffer& sent : run.sent) EXPECT_NE(sent.request, VIDIOC_QBUF) << planes;
      EXPECT_TRUE(dir.files().empty());
    }
  }
  // The driver reports one plane for the buffers of a two-plane format: the
  // buffer set up so far is unmapped again (its failed mapping warns).
  ScratchDir dir;
  const PlanarRun run = RunPlanar(V4L2_MEMORY_MMAP, 3, 2, 2, 1);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Video device buffers allocated : 2. \n"
            "mmap() warning : Invalid argument. \n"
            "capture warning : the format has 2 planes, buffer 0 was set up with 1. \n"
            "munmap() warning : Invalid argument. \n");
  for (const SentBuffer& sent : run.sent) EXPECT_NE(sent.request, VIDIOC_QBUF);
  EXPECT_TRUE(run.stream_types.empty());
}

}  // namespace
