// Probes for hosts on which a test's premise does not hold, so that the test
// can say so and skip instead of failing. User-mode emulators (qemu-user, as
// the aarch64 test run uses) are the usual case.
#pragma once

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace testsupport {

// Empty where /dev/null refuses a V4L2 request with ENOTTY, as the kernel
// does; otherwise why not (qemu-user answers requests it does not know with
// ENOSYS without asking the kernel).
inline std::string WhyNullDeviceIsNotPlainLinux()
{
  const int fd = open("/dev/null", O_RDWR);
  if (fd < 0) return "/dev/null cannot be opened";
  v4l2_capability cap{};
  const int result = ioctl(fd, VIDIOC_QUERYCAP, &cap);
  const int err = errno;
  close(fd);
  if (result == 0) return "/dev/null accepts VIDIOC_QUERYCAP here";
  if (err != ENOTTY) return "/dev/null answers VIDIOC_QUERYCAP with errno " + std::to_string(err) + ", not ENOTTY";
  return "";
}

}  // namespace testsupport
