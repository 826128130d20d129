// vivid_press CONTROL[:VALUE]...: presses the named controls of the device on
// /dev/video0 (vivid's error-injection buttons), so that the run that follows
// meets the failure they arm, or sets them to VALUE (vivid's stream controls:
// "Percentage of Dropped Buffers:20"). An argument may hold several steps
// separated by '|'; the step "input:N" selects input N (vivid's DV timings
// controls act on the current input), "subdev-size:ENTITY/PAD/WxH" and
// "subdev-code:ENTITY/PAD/CODE" set the size or the media bus code (in
// hexadecimal) of the active format of that pad of the sub-device named
// ENTITY, the rest kept, as media-ctl would (vimc's pipelines);
// "node-format:NODE/WxH/FOURCC" sets a video node's capture format. Prints what it did; exit status 1 when
// a control is missing (then every control name is listed) or refuses.
#include <fcntl.h>
#include <linux/v4l2-subdev.h>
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

// "ENTITY/PAD/WxH" (or with `code` "ENTITY/PAD/CODE"): finds the sub-device
// node whose sysfs name is ENTITY and sets that pad's active format to the
// size (or the code), keeping the rest.
bool SetSubdevFormat(const std::string& text, bool code)
{
  const size_t slash = text.find('/');
  const size_t slash2 = text.find('/', slash + 1);
  unsigned width = 0;
  unsigned height = 0;
  unsigned bus_code = 0;
  const char* value = slash2 == std::string::npos ? "" : text.c_str() + slash2 + 1;
  const bool parsed =
      code ? std::sscanf(value, "%x", &bus_code) == 1 : std::sscanf(value, "%ux%u", &width, &height) == 2;
  if (slash == std::string::npos || slash2 == std::string::npos || !parsed) {
    std::printf("bad sub-device size \"%s\"\n", text.c_str());
    return false;
  }
  const std::string entity = text.substr(0, slash);
  const unsigned pad = static_cast<unsigned>(std::atoi(text.c_str() + slash + 1));
  for (int n = 0; n < 64; ++n) {
    char path[96];
    std::snprintf(path, sizeof path, "/sys/class/video4linux/v4l-subdev%d/name", n);
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) continue;
    char name[128] = {};
    const bool read = std::fgets(name, sizeof name, f) != nullptr;
    std::fclose(f);
    if (!read) continue;
    name[std::strcspn(name, "\n")] = '\0';
    if (entity != name) continue;
    std::snprintf(path, sizeof path, "/dev/v4l-subdev%d", n);
    const int fd = open(path, O_RDWR);
    if (fd < 0) {
      std::printf("cannot open %s: %s\n", path, std::strerror(errno));
      return false;
    }
    v4l2_subdev_format format{};
    format.which = V4L2_SUBDEV_FORMAT_ACTIVE;
    format.pad = pad;
    bool ok = ioctl(fd, VIDIOC_SUBDEV_G_FMT, &format) == 0;
    if (code) {
      format.format.code = bus_code;
    } else {
      format.format.width = width;
      format.format.height = height;
    }
    ok = ok && ioctl(fd, VIDIOC_SUBDEV_S_FMT, &format) == 0;
    std::printf(ok ? "set %s pad %u to %ux%u code 0x%04x\n" : "setting %s pad %u to %ux%u code 0x%04x failed\n",
                entity.c_str(), pad, format.format.width, format.format.height, format.format.code);
    close(fd);
    return ok;
  }
  std::printf("no sub-device \"%s\"\n", entity.c_str());
  return false;
}

// "NODE/WxH/FOURCC": the capture format of another video node.
bool SetNodeFormat(const std::string& text)
{
  const size_t size_at = text.rfind('/', text.rfind('/') - 1);
  const size_t code_at = text.rfind('/');
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  unsigned width = 0;
  unsigned height = 0;
  if (size_at == std::string::npos || code_at - size_at < 2 || text.size() - code_at != 5 ||
      std::sscanf(text.c_str() + size_at + 1, "%ux%u", &width, &height) != 2) {
    std::printf("bad node format \"%s\"\n", text.c_str());
    return false;
  }
  const std::string node = text.substr(0, size_at);
  const char* c = text.c_str() + code_at + 1;
  const int fd = open(node.c_str(), O_RDWR);
  if (fd < 0) {
    std::printf("cannot open %s: %s\n", node.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = ioctl(fd, VIDIOC_G_FMT, &format) == 0;
  format.fmt.pix.width = width;
  format.fmt.pix.height = height;
  format.fmt.pix.pixelformat = v4l2_fourcc(c[0], c[1], c[2], c[3]);
  ok = ok && ioctl(fd, VIDIOC_S_FMT, &format) == 0;
  std::printf(ok ? "set %s to %ux%u %.4s\n" : "setting %s to %ux%u %.4s failed\n", node.c_str(), width, height, c);
  close(fd);
  return ok;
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
    if (step.rfind("node-format:", 0) == 0) {
      if (!SetNodeFormat(step.substr(12))) status = 1;
      continue;
    }
    if (step.rfind("subdev-size:", 0) == 0 || step.rfind("subdev-code:", 0) == 0) {
      if (!SetSubdevFormat(step.substr(12), step[7] == 'c')) status = 1;
      continue;
    }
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
