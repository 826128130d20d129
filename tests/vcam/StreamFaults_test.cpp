// The stream faults: what the buffers handed out say about the stream
// (sequence numbers, flags, timestamps, contents), the queue's error state and
// the frame interval G_PARM answers. (VCAM_FAULTS names them too: the capture
// tests run the program under the preload library with them.)
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client.h"

namespace {

using namespace vcam_test;

// One record for each dequeued buffer, filled before the buffer is queued again. The flags are
// kept raw, so a test masks out the bits it wants.
struct Handed {
  uint32_t sequence;
  uint32_t flags;
  int64_t us;
  bool zero;  // every byte of the frame is 0
};

// Streams `count` frames of 64x32 GREY through 2 mapped buffers and returns
// what each buffer said.
std::vector<Handed> Stream(uint32_t count)
{
  const int fd = OpenDevice();
  const v4l2_format f = SetFormat(fd, V4L2_PIX_FMT_GREY, 64, 32);
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
  // returning a vector can't do.
  EXPECT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 2), 0);
  std::vector<const uint8_t*> maps;
  for (uint32_t i = 0; i < 2; ++i) {
    v4l2_buffer q{};
    q.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    q.memory = V4L2_MEMORY_MMAP;
    q.index = i;
    EXPECT_EQ(Request(fd, VIDIOC_QUERYBUF, &q), 0);
    maps.push_back(static_cast<const uint8_t*>(mmap(nullptr, q.length, PROT_READ, MAP_SHARED, fd, q.m.offset)));
    EXPECT_EQ(Queue(fd, V4L2_MEMORY_MMAP, i), 0);
  }
  EXPECT_EQ(StreamOn(fd), 0);
  std::vector<Handed> handed;
  for (uint32_t n = 0; n < count; ++n) {
    v4l2_buffer b{};
    // A failed dequeue ends the run early, so the result can be shorter than `count`. Tests that
    // index into it assert the size first.
    if (Dequeue(fd, V4L2_MEMORY_MMAP, b) != 0) break;
    const uint8_t* data = maps[b.index];
    // Seconds are widened to 64 bits before the multiplication: 5 s and 40000 us give 5040000. The
    // contents are scanned now, while the program holds the buffer; once queued, it may be filled
    // again.
    handed.push_back({b.sequence, b.flags, int64_t{b.timestamp.tv_sec} * 1000000 + b.timestamp.tv_usec,
                      std::all_of(data, data + f.fmt.pix.sizeimage, [](uint8_t x) { return x == 0; })});
    // Queued again with the index DQBUF filled in, which lets two buffers serve any `count`.
    EXPECT_EQ(Request(fd, VIDIOC_QBUF, &b), 0);
  }
  StreamOff(fd);
  close(fd);
  return handed;
}

std::vector<uint32_t> Sequences(const std::vector<Handed>& handed)
{
  std::vector<uint32_t> out;
  for (const Handed& h : handed) out.push_back(h.sequence);
  return out;
}

// Each timestamp less the first one, in microseconds.
std::vector<int64_t> Offsets(const std::vector<Handed>& handed)
{
  std::vector<int64_t> out;
  // front() is reached only inside the loop, so an empty list gives an empty result.
  for (const Handed& h : handed) out.push_back(h.us - handed.front().us);
  return out;
}

class StreamFaults : public ::testing::Test {
 protected:
  // The tests leave their faults set and rely on this reset to begin without any.
  void SetUp() override { vcam::reset(vcam::Profile::tv); }
  void TearDown() override { vcam::reset(vcam::Profile::webcam); }
};

TEST_F(StreamFaults, SequenceNumbersStartWhereAskedSkipAndWrap)
{
  EXPECT_EQ(Sequences(Stream(4)), (std::vector<uint32_t>{0, 1, 2, 3}));
  // Each pair is a sequence number and how many numbers are skipped after it: after 1 skip 2 and
  // 3, after 4 skip 5.
  vcam::stream_faults().gaps = {{1, 2}, {4, 1}};
  EXPECT_EQ(Sequences(Stream(5)), (std::vector<uint32_t>{0, 1, 4, 6, 7}));
  vcam::stream_faults().gaps = {};
  // Two below 2^32, so the third frame wraps to 0.
  vcam::stream_faults().first_sequence = 4294967294U;
  EXPECT_EQ(Sequences(Stream(4)), (std::vector<uint32_t>{4294967294U, 4294967295U, 0, 1}));
  // Each STREAMON starts again from the first number.
  EXPECT_EQ(Sequences(Stream(1)), (std::vector<uint32_t>{4294967294U}));
}

TEST_F(StreamFaults, FlagsTellTheDamageAndTheTimestampKind)
{
  for (const Handed& h : Stream(2)) {
    // The mask drops the other flag bits, such as the buffer's state. Comparing the rest as a
    // whole also proves that ERROR is clear.
    EXPECT_EQ(h.flags & (V4L2_BUF_FLAG_TIMESTAMP_MASK | V4L2_BUF_FLAG_TSTAMP_SRC_MASK | V4L2_BUF_FLAG_ERROR),
              V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_EOF);
  }
  vcam::stream_faults().error_every = 3;
  vcam::stream_faults().timestamp_type = V4L2_BUF_FLAG_TIMESTAMP_COPY;
  vcam::stream_faults().timestamp_source = V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
  const std::vector<Handed> handed = Stream(6);
  ASSERT_EQ(handed.size(), 6U);
  for (size_t i = 0; i < handed.size(); ++i) {
    // Every third buffer is damaged, counted from 1, hence indexes 2 and 5. DQBUF still succeeds
    // for them.
    EXPECT_EQ((handed[i].flags & V4L2_BUF_FLAG_ERROR) != 0, i == 2 || i == 5) << i;
    EXPECT_EQ(handed[i].flags & V4L2_BUF_FLAG_TIMESTAMP_MASK, V4L2_BUF_FLAG_TIMESTAMP_COPY);
    EXPECT_EQ(handed[i].flags & V4L2_BUF_FLAG_TSTAMP_SRC_MASK, V4L2_BUF_FLAG_TSTAMP_SRC_SOE);
  }
}

TEST_F(StreamFaults, PacedTimestampsAndTheirFaults)
{
  // 1/25 s is 40000 us between frames.
  vcam::model().time_per_frame = {1, 25};
  vcam::StreamFaults& f = vcam::stream_faults();
  f.paced_timestamps = true;
  EXPECT_EQ(Offsets(Stream(4)), (std::vector<int64_t>{0, 40000, 80000, 120000}));
  // A skipped sequence number costs its interval, as a dropped frame does.
  f.gaps = {{1, 1}};
  // The third frame has sequence number 3, so it is stamped 3 * 40000.
  EXPECT_EQ(Offsets(Stream(3)), (std::vector<int64_t>{0, 40000, 120000}));
  f.gaps = {};
  f.jitter_us = 500;
  // Fits stamps that are in turn 500 us early and late: -500, 40500, 79500, 120500, less the first
  // one.
  EXPECT_EQ(Offsets(Stream(4)), (std::vector<int64_t>{0, 41000, 80000, 121000}));
  f.jitter_us = 0;
  f.backwards_every = 3;
  f.repeat_every = 4;
  // The third frame is stamped 1000 us before the second, the fourth repeats the third, and the
  // fifth is back on schedule at 4 * 40000.
  EXPECT_EQ(Offsets(Stream(5)), (std::vector<int64_t>{0, 40000, 39000, 39000, 160000}));
  f.zero_timestamps = true;
  // Checks the stamps themselves, since offsets would be 0 for any constant stamp.
  for (const Handed& h : Stream(2)) EXPECT_EQ(h.us, 0);
}

TEST_F(StreamFaults, FirstFramesAllZero)
{
  vcam::stream_faults().zero_frames = 2;
  const std::vector<Handed> handed = Stream(4);
  ASSERT_EQ(handed.size(), 4U);
  EXPECT_TRUE(handed[0].zero && handed[1].zero);
  EXPECT_FALSE(handed[2].zero || handed[3].zero);
  // read() gets them too.
  const int fd = OpenDevice();
  const v4l2_format f = SetFormat(fd, V4L2_PIX_FMT_GREY, 64, 32);
  // Filled with a nonzero byte, so zeros found later must come from read().
  std::vector<uint8_t> frame(f.fmt.pix.sizeimage, 0xee);
  ASSERT_EQ(read(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0));
  ASSERT_EQ(read(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  ASSERT_EQ(read(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  // Zero frames count as frames: the first real picture is number 2, not 0.
  EXPECT_EQ(frame, vcam::encode_frame(V4L2_PIX_FMT_GREY, 2, 64, 32));
  close(fd);
}

// As videobuf2 after vb2_queue_error: DQBUF and QBUF fail with EIO and poll
// answers POLLERR, until STREAMOFF.
TEST_F(StreamFaults, QueueInItsErrorStateUntilStreamOff)
{
  vcam::stream_faults().queue_error_after = 2;
  const int fd = OpenDevice();
  SetFormat(fd, V4L2_PIX_FMT_GREY, 64, 32);
  ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 3), 0);
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(Queue(fd, V4L2_MEMORY_MMAP, i), 0);
  ASSERT_EQ(StreamOn(fd), 0);
  v4l2_buffer b{};
  ASSERT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), 0);
  // The first dequeue leaves the queue working; the error state begins with the second.
  ASSERT_EQ(Request(fd, VIDIOC_QBUF, &b), 0);
  ASSERT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), 0);
  EXPECT_EQ(Request(fd, VIDIOC_QBUF, &b), EIO);
  pollfd p = {fd, POLLIN, 0};
  // With a timeout of 0 poll doesn't wait, and POLLERR is reported without being asked for in
  // `events`.
  EXPECT_EQ(poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents & POLLERR, POLLERR);
  EXPECT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), EIO);
  ASSERT_EQ(StreamOff(fd), 0);
  // STREAMOFF also hands all buffers back to the program, so buffer 0 can be queued anew.
  ASSERT_EQ(Queue(fd, V4L2_MEMORY_MMAP, 0), 0);
  close(fd);
}

TEST_F(StreamFaults, GetParmAnswersTheScriptedInterval)
{
  const int fd = OpenDevice();
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ASSERT_EQ(Request(fd, VIDIOC_G_PARM, &parm), 0);
  EXPECT_EQ(parm.parm.capture.capability, V4L2_CAP_TIMEPERFRAME);
  vcam::stream_faults().parm_timeperframe = v4l2_fract{1001, 30000};
  ASSERT_EQ(Request(fd, VIDIOC_G_PARM, &parm), 0);
  EXPECT_EQ(parm.parm.capture.timeperframe.numerator, 1001U);
  EXPECT_EQ(parm.parm.capture.timeperframe.denominator, 30000U);
  vcam::stream_faults().parm_timeperframe = v4l2_fract{0, 0};
  ASSERT_EQ(Request(fd, VIDIOC_G_PARM, &parm), 0);
  // A scripted 0/0 shows as a missing TIMEPERFRAME capability, so a caller must check that before
  // using the fraction.
  EXPECT_EQ(parm.parm.capture.capability, 0U);
  close(fd);
}

}  // namespace
