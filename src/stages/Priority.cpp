#include "stages/Priority.h"

#include <sys/ioctl.h>

#include <cstdio>

#include "base/Console.h"
#include "stages/DeviceState.h"

void show_priority(const RunSettings& /*settings*/)
{
  if (ioctl(device.fd, VIDIOC_G_PRIORITY, &device.v_prio) == -1) {
    print_warning("ioctl() VIDIOC_G_PRIORITY");
  } else {
    std::printf("Video device application current priority : %d. \n", static_cast<int>(device.v_prio));
  }
  settle_pause();
}

void choose_priority(const RunSettings& settings)
{
  device.v_prio = static_cast<uint32_t>(settings.priority);
  if (ioctl(device.fd, VIDIOC_S_PRIORITY, &device.v_prio) == -1) {
    print_warning("ioctl() VIDIOC_S_PRIORITY");
  }
  settle_pause();

  if (ioctl(device.fd, VIDIOC_G_PRIORITY, &device.v_prio) == -1) {
    print_warning("ioctl() VIDIOC_G_PRIORITY");
    // Unverified: the requested priority is reported as the one in use.
    device.v_prio = static_cast<uint32_t>(settings.priority);
  } else if (static_cast<int>(device.v_prio) != settings.priority) {
    print_notice("An unsupported or currently unavailable priority was specified. ");
  }
  settle_pause();

  std::printf("Priority used : %d. \n", static_cast<int>(device.v_prio));
}
