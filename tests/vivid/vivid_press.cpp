// vivid_press CONTROL...: presses the named controls of the device on
// /dev/video0 (vivid's error-injection buttons), so that the run that follows
// meets the failure they arm. Prints what it pressed; exit status 1 when a
// control is missing (then every control name is listed) or refuses.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<v4l2_queryctrl> Controls(int fd)
{
  std::vector<v4l2_queryctrl> all;
  v4l2_queryctrl query{};
  query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  while (ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0) {
    all.push_back(query);
    query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  return all;
}

}  // namespace

int main(int argc, char** argv)
{
  const int fd = open("/dev/video0", O_RDWR);
  if (fd < 0) {
    std::printf("cannot open /dev/video0: %s\n", std::strerror(errno));
    return 1;
  }
  const std::vector<v4l2_queryctrl> controls = Controls(fd);
  int status = 0;
  for (int a = 1; a < argc; ++a) {
    const v4l2_queryctrl* found = nullptr;
    for (const v4l2_queryctrl& c : controls) {
      if (std::string(reinterpret_cast<const char*>(c.name)) == argv[a]) {
        found = &c;
      }
    }
    if (found == nullptr) {
      std::printf("no control \"%s\"; the device has:\n", argv[a]);
      for (const v4l2_queryctrl& c : controls) {
        std::printf("  0x%08x %s\n", c.id, reinterpret_cast<const char*>(c.name));
      }
      status = 1;
      continue;
    }
    v4l2_control press{};
    press.id = found->id;
    press.value = 1;
    if (ioctl(fd, VIDIOC_S_CTRL, &press) != 0) {
      std::printf("pressing \"%s\" failed: %s\n", argv[a], std::strerror(errno));
      status = 1;
    } else {
      std::printf("pressed \"%s\"\n", argv[a]);
    }
  }
  close(fd);
  return status;
}
