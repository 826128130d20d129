// vivid_press CONTROL...: presses the named controls of the device on
// /dev/video0 (vivid's error-injection buttons), so that the run that follows
// meets the failure they arm. Prints what it pressed; exit status 1 when a
// control is missing (then every control name is listed) or refuses.
// An argument may hold several steps separated by '|': "NAME" presses a
// button, "NAME:VALUE" sets a control to that value, "input:N" selects input
// N (vivid's DV timings controls act on the current input). ('=' and ';'
// cannot be used: the run list and CMake take them.)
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
  std::vector<std::string> steps;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    size_t from = 0;
    for (size_t end; (end = arg.find('|', from)) != std::string::npos; from = end + 1) {
      steps.push_back(arg.substr(from, end - from));
    }
    steps.push_back(arg.substr(from));
  }
  for (const std::string& step : steps) {
    const size_t equals = step.rfind(':');
    const std::string name = step.substr(0, equals);
    const int value = equals == std::string::npos ? 1 : std::stoi(step.substr(equals + 1));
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
