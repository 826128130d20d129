// vivid_press CONTROL[:VALUE]...: presses the named controls of the device on
// /dev/video0 (vivid's error-injection buttons), so that the run that follows
// meets the failure they arm, or sets them to VALUE (vivid's stream controls:
// "Percentage of Dropped Buffers:20"). An argument may hold several steps
// separated by '|'; the step "input:N" selects input N (vivid's DV timings
// controls act on the current input). Prints what it did; exit status 1 when
// a control is missing (then every control name is listed) or refuses.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
  std::vector<std::string> steps;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    size_t from = 0;
    for (size_t bar; (bar = arg.find('|', from)) != std::string::npos; from = bar + 1) {
      steps.push_back(arg.substr(from, bar - from));
    }
    steps.push_back(arg.substr(from));
  }
  for (const std::string& step : steps) {
    std::string name = step;
    int value = 1;
    if (const size_t colon = name.rfind(':'); colon != std::string::npos) {
      value = std::atoi(name.c_str() + colon + 1);
      name.resize(colon);
    }
    if (name == "input") {
      int input = value;
      if (ioctl(fd, VIDIOC_S_INPUT, &input) != 0) {
        std::printf("selecting input %d failed: %s\n", value, std::strerror(errno));
        status = 1;
      } else {
        std::printf("selected input %d\n", value);
      }
      continue;
    }
    const v4l2_queryctrl* found = nullptr;
    for (const v4l2_queryctrl& c : controls) {
      if (std::string(reinterpret_cast<const char*>(c.name)) == name) {
        found = &c;
      }
    }
    if (found == nullptr) {
      std::printf("no control \"%s\"; the device has:\n", name.c_str());
      for (const v4l2_queryctrl& c : controls) {
        std::printf("  0x%08x %s\n", c.id, reinterpret_cast<const char*>(c.name));
      }
      status = 1;
      continue;
    }
    v4l2_control press{};
    press.id = found->id;
    press.value = value;
    if (ioctl(fd, VIDIOC_S_CTRL, &press) != 0) {
      std::printf("setting \"%s\" to %d failed: %s\n", name.c_str(), value, std::strerror(errno));
      status = 1;
    } else {
      std::printf("set \"%s\" to %d\n", name.c_str(), value);
    }
  }
  close(fd);
  return status;
}
