/*
 * Prints the device's access priority, or sets one and prints what the read-back leaves. Both
 * stages work in device.v_prio, so a choice replaces the value shown before.
 */
#include "stages/Priority.h"

#include <sys/ioctl.h>

#include <cstdio>

#include "base/Console.h"
#include "stages/DeviceState.h"
#include "stages/SetThenVerify.h"

void show_priority(const RunSettings& /*settings*/)
{
  if (ioctl(device.fd, VIDIOC_G_PRIORITY, &device.v_prio) == -1) {
    print_warning("ioctl() VIDIOC_G_PRIORITY");
  } else {
    std::printf("Video device application current priority : %d. \n", static_cast<int>(device.v_prio));
  }
  settle_pause();
}

// The read-back starts from what the set left; unverified, the requested
// priority is reported as the one in use.
constexpr SetThenVerify kPriorityChoice = {
    .set_request = VIDIOC_S_PRIORITY,
    .set_call = "ioctl() VIDIOC_S_PRIORITY",
    .get_request = VIDIOC_G_PRIORITY,
    .get_call = "ioctl() VIDIOC_G_PRIORITY",
    .notice = "An unsupported or currently unavailable priority was specified. ",
    .read_back_from_zero = false,
    .unverified_keeps_request = true,
};

void choose_priority(const RunSettings& settings)
{
  device.v_prio = static_cast<uint32_t>(settings.priority);
  // The last line prints whatever this leaves in v_prio: with 3 asked for and 2 read back, the
  // notice appears and 2 is printed; if the read-back fails, 3 is.
  set_then_verify(kPriorityChoice, device.v_prio);

  std::printf("Priority used : %d. \n", static_cast<int>(device.v_prio));
}
