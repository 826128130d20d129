// A small V4L2 client for the virtual camera's own tests: one call per
// request, answering 0 or the errno it failed with.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "vcam/Internal.h"
#include "vcam/vcam.h"

namespace vcam_test {

// The result of one request: 0 or the errno it failed with.
template <typename T>
int Request(int fd, unsigned long request, T* record)
{
  errno = 0;
  return ioctl(fd, request, record) == 0 ? 0 : errno;
}

inline int OpenDevice(int flags = O_RDWR)
{
  int fd = open("/dev/video0", flags);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  return fd;
}

inline v4l2_format SetFormat(int fd, uint32_t pixfmt, uint32_t w, uint32_t h,
                             uint32_t type = V4L2_BUF_TYPE_VIDEO_CAPTURE)
{
  v4l2_format f = vcam::format_request(type, w, h, pixfmt);
  EXPECT_EQ(Request(fd, VIDIOC_S_FMT, &f), 0);
  return f;
}

inline int RequestBuffers(int fd, uint32_t memory, uint32_t count, uint32_t* granted = nullptr,
                          uint32_t type = V4L2_BUF_TYPE_VIDEO_CAPTURE)
{
  v4l2_requestbuffers r{};
  r.type = type;
  r.memory = memory;
  r.count = count;
  int err = Request(fd, VIDIOC_REQBUFS, &r);
  if (granted) *granted = r.count;
  return err;
}

inline int Queue(int fd, uint32_t memory, uint32_t index, void* userptr = nullptr, uint32_t length = 0)
{
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = memory;
  b.index = index;
  b.m.userptr = reinterpret_cast<unsigned long>(userptr);
  b.length = length;
  return Request(fd, VIDIOC_QBUF, &b);
}

inline int Dequeue(int fd, uint32_t memory, v4l2_buffer& b)
{
  b = v4l2_buffer{};
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = memory;
  return Request(fd, VIDIOC_DQBUF, &b);
}

inline int StreamOn(int fd, int type = V4L2_BUF_TYPE_VIDEO_CAPTURE)
{
  return Request(fd, VIDIOC_STREAMON, &type);
}

inline int StreamOff(int fd, int type = V4L2_BUF_TYPE_VIDEO_CAPTURE)
{
  return Request(fd, VIDIOC_STREAMOFF, &type);
}

// Whether the trace holds these lines in this order (other lines between).
inline bool TraceHasInOrder(const std::vector<std::string>& wanted)
{
  size_t next = 0;
  for (const vcam::TraceEntry& e : vcam::trace())
    if (next < wanted.size() && e.text == wanted[next]) ++next;
  return next == wanted.size();
}

}  // namespace vcam_test
