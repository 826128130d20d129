// A device that stops delivering frames, and one that is pulled out: waits
// end by the block rules or their time-out, and a device that is gone
// answers ENODEV to everything but munmap and close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "Client.h"
#include "vcam/vcam.h"

namespace {

using namespace vcam_test;
using Clock = std::chrono::steady_clock;

class LostDevice : public ::testing::Test {
 protected:
  void SetUp() override { vcam::reset(vcam::Profile::tv); }
  void TearDown() override { vcam::reset(vcam::Profile::webcam); }
};

// Streams by mmap with both buffers queued; returns the descriptor.
int StartStreaming()
{
  const int fd = OpenDevice();
  EXPECT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 2), 0);
  EXPECT_EQ(Queue(fd, V4L2_MEMORY_MMAP, 0), 0);
  EXPECT_EQ(Queue(fd, V4L2_MEMORY_MMAP, 1), 0);
  EXPECT_EQ(StreamOn(fd), 0);
  return fd;
}

struct Readiness {
  int result;
  short revents;  // as poll reports them (select: POLLIN for a readable descriptor)
};

const char* const kWaits[] = {"poll", "ppoll", "select", "pselect", "epoll"};

// Waits for input on fd with one of the poll-like calls (timeout_ms < 0:
// without time-out).
Readiness WaitForInput(const std::string& how, int fd, int timeout_ms)
{
  const timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
  const timespec* bounded = timeout_ms < 0 ? nullptr : &ts;
  if (how == "poll" || how == "ppoll") {
    pollfd p{fd, POLLIN, 0};
    const int r = how == "poll" ? poll(&p, 1, timeout_ms) : ppoll(&p, 1, bounded, nullptr);
    return {r, p.revents};
  }
  if (how == "select" || how == "pselect") {
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(fd, &rd);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000L};
    const int r = how == "select" ? select(fd + 1, &rd, nullptr, nullptr, timeout_ms < 0 ? nullptr : &tv)
                                  : pselect(fd + 1, &rd, nullptr, nullptr, bounded, nullptr);
    return {r, static_cast<short>(FD_ISSET(fd, &rd) ? POLLIN : 0)};
  }
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  epoll_event watch{};
  watch.events = EPOLLIN;
  EXPECT_EQ(epoll_ctl(ep, EPOLL_CTL_ADD, fd, &watch), 0);
  epoll_event got{};
  const int r = epoll_wait(ep, &got, 1, timeout_ms);
  close(ep);
  const short revents =
      static_cast<short>(((got.events & EPOLLIN) ? POLLIN : 0) | ((got.events & EPOLLERR) ? POLLERR : 0) |
                         ((got.events & EPOLLHUP) ? POLLHUP : 0));
  return {r, r > 0 ? revents : short{0}};
}

double SecondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(LostDevice, StalledFramesNeverBecomeReady)
{
  const int fd = StartStreaming();
  vcam::set_frames_stalled(true);
  // Bounded waits end with nothing ready; in fast mode without sleeping
  // (a ten-second time-out that was slept would show).
  for (const char* how : kWaits) {
    const auto start = Clock::now();
    const Readiness r = WaitForInput(how, fd, 10000);
    EXPECT_EQ(r.result, 0) << how;
    EXPECT_EQ(r.revents, 0) << how;
    EXPECT_LT(SecondsSince(start), 5.0) << how;
  }
  EXPECT_TRUE(TraceHasInOrder({"poll -> 0", "ppoll -> 0", "select -> 0", "pselect -> 0"}));
  // DQBUF waits under the block rules, or answers EAGAIN without blocking.
  v4l2_buffer b{};
  ASSERT_EQ(fcntl(fd, F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), EAGAIN);
  ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);
  vcam::set_block_limit(20, vcam::BlockEnd::interrupt);
  EXPECT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), EINTR);
  EXPECT_TRUE(TraceHasInOrder({"block VIDIOC_DQBUF", "ioctl VIDIOC_DQBUF type=1 memory=1 -> -1 EINTR"}));
  // Frames resume.
  vcam::set_frames_stalled(false);
  EXPECT_EQ(WaitForInput("poll", fd, 0).result, 1);
  ASSERT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), 0);
  EXPECT_EQ(b.sequence, 0u);
  close(fd);

  // read() the same way.
  const int reader = OpenDevice(O_RDWR | O_NONBLOCK);
  vcam::set_frames_stalled(true);
  std::vector<uint8_t> frame(4096);
  EXPECT_EQ(read(reader, frame.data(), frame.size()), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(WaitForInput("select", reader, 10).result, 0);
  ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
  EXPECT_EQ(read(reader, frame.data(), frame.size()), -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_TRUE(TraceHasInOrder({"block read", "read count=4096 -> -1 EINTR"}));

  // In real time the time-out is really waited for.
  vcam::set_fast_mode(false);
  const auto start = Clock::now();
  EXPECT_EQ(WaitForInput("poll", reader, 60).result, 0);
  EXPECT_GE(SecondsSince(start), 0.06);
  close(reader);
}

TEST_F(LostDevice, AnUnpluggedDeviceAnswersENODEVButLetsGo)
{
  const int fd = StartStreaming();
  v4l2_buffer q{};
  q.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  q.memory = V4L2_MEMORY_MMAP;
  ASSERT_EQ(Request(fd, VIDIOC_QUERYBUF, &q), 0);
  void* map = mmap(nullptr, q.length, PROT_READ, MAP_SHARED, fd, q.m.offset);
  ASSERT_NE(map, MAP_FAILED);
  v4l2_buffer b{};
  ASSERT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), 0);

  vcam::unplug();
  v4l2_capability cap{};
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  int input = 0;
  EXPECT_EQ(Request(fd, VIDIOC_QUERYCAP, &cap), ENODEV);
  EXPECT_EQ(Request(fd, VIDIOC_G_FMT, &f), ENODEV);
  EXPECT_EQ(Request(fd, VIDIOC_G_INPUT, &input), ENODEV);
  EXPECT_EQ(Request(fd, VIDIOC_QBUF, &b), ENODEV);
  EXPECT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), ENODEV);
  EXPECT_EQ(StreamOff(fd), ENODEV);
  EXPECT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 0), ENODEV);
  std::vector<uint8_t> frame(4096);
  EXPECT_EQ(read(fd, frame.data(), frame.size()), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(mmap(nullptr, q.length, PROT_READ, MAP_SHARED, fd, q.m.offset), MAP_FAILED);
  EXPECT_EQ(errno, ENODEV);
  // Every wait, even one without time-out, reports the error at once.
  for (const char* how : kWaits) {
    const Readiness r = WaitForInput(how, fd, -1);
    EXPECT_EQ(r.result, 1) << how;
    const short want = std::string(how).find("select") != std::string::npos ? POLLIN : POLLERR | POLLHUP;
    EXPECT_EQ(r.revents, want) << how;
  }
  // The mapping still reads, and the client can let go of everything.
  EXPECT_EQ(static_cast<volatile uint8_t*>(map)[0], static_cast<volatile uint8_t*>(map)[0]);
  EXPECT_EQ(munmap(map, q.length), 0);
  EXPECT_EQ(close(fd), 0);
  EXPECT_EQ(open("/dev/video0", O_RDWR), -1);  // the node is gone
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(TraceHasInOrder({"ioctl VIDIOC_QUERYCAP -> -1 ENODEV", "ioctl VIDIOC_DQBUF type=1 memory=1 -> -1 ENODEV",
                               "read count=4096 -> -1 ENODEV",
                               "mmap length=" + std::to_string(q.length) + " offset=0 -> -1 ENODEV", "poll -> 1",
                               "munmap length=" + std::to_string(q.length) + " -> 0", "close -> 0",
                               "open /dev/video0 rdwr -> -1 ENOENT"}));
}

TEST_F(LostDevice, UnplugAtTheNthCallFailsThatCallAlready)
{
  // The second DQBUF of a stream.
  vcam::unplug_at(VIDIOC_DQBUF, 2);
  int fd = StartStreaming();
  v4l2_buffer b{};
  ASSERT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), 0);
  ASSERT_EQ(Request(fd, VIDIOC_QBUF, &b), 0);
  EXPECT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), ENODEV);
  EXPECT_EQ(Request(fd, VIDIOC_QBUF, &b), ENODEV);
  EXPECT_EQ(close(fd), 0);

  // The third read().
  vcam::reset(vcam::Profile::tv);
  vcam::unplug_at(vcam::Call::read, 3);
  fd = OpenDevice();
  const v4l2_format f = SetFormat(fd, V4L2_PIX_FMT_GREY, 64, 32);
  std::vector<uint8_t> frame(f.fmt.pix.sizeimage);
  EXPECT_EQ(read(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  EXPECT_EQ(read(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  EXPECT_EQ(read(fd, frame.data(), frame.size()), -1);
  EXPECT_EQ(errno, ENODEV);
  v4l2_format now = f;
  EXPECT_EQ(Request(fd, VIDIOC_G_FMT, &now), ENODEV);
  EXPECT_EQ(close(fd), 0);
}

TEST_F(LostDevice, PollingAStreamWithNothingEverQueuedReportsAnErrorAtOnce)
{
  // Every QBUF refused, STREAMON accepted: no frame can come.
  const int fd = OpenDevice();
  ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 2), 0);
  vcam::fail_request(VIDIOC_QBUF, EIO);
  EXPECT_EQ(Queue(fd, V4L2_MEMORY_MMAP, 0), EIO);
  ASSERT_EQ(StreamOn(fd), 0);
  for (const char* how : kWaits) {
    const Readiness r = WaitForInput(how, fd, -1);
    EXPECT_EQ(r.result, 1) << how;
    EXPECT_EQ(r.revents, std::string(how).find("select") != std::string::npos ? POLLIN : POLLERR) << how;
  }
  // Once a buffer has been queued the stream waits for frames as usual,
  // even when the client holds every buffer again.
  vcam::fail_request(VIDIOC_QBUF, 0);
  ASSERT_EQ(Queue(fd, V4L2_MEMORY_MMAP, 0), 0);
  EXPECT_EQ(WaitForInput("poll", fd, 0).revents, POLLIN);
  v4l2_buffer b{};
  ASSERT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), 0);
  EXPECT_EQ(WaitForInput("poll", fd, 0).result, 0);
  // STREAMOFF starts the wait for a first buffer again.
  ASSERT_EQ(StreamOff(fd), 0);
  ASSERT_EQ(StreamOn(fd), 0);
  EXPECT_EQ(WaitForInput("poll", fd, -1).revents, POLLERR);
  close(fd);
}

}  // namespace
