#include "stages/ControlEnumeration.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "base/StopSignal.h"
#include "stages/DeviceState.h"

namespace {

// The fixed range of standard ids tried: V4L2_CID_BRIGHTNESS to
// V4L2_CID_CHROMA_GAIN (V4L2_CID_BASE + 36), whatever the header defines.
constexpr uint32_t kFirstStandardControl = 0x980900;
constexpr uint32_t kLastStandardControl = 0x980924;
constexpr uint32_t kFirstPrivateControl = 0x08000000;  // V4L2_CID_PRIVATE_BASE

// The entries of a menu control from its minimum to its maximum; an index the
// driver rejects is left out.
void list_menu_items(const v4l2_queryctrl& ctrl)
{
  v4l2_querymenu& menu = device.v_querymenu;
  std::memset(&menu, 0, sizeof menu);
  menu.id = ctrl.id;
  menu.index = static_cast<uint32_t>(ctrl.minimum);
  // A range of up to 2^32 entries: a stop signal ends the walk.
  while (static_cast<int32_t>(menu.index) <= ctrl.maximum && stop_signal() == 0) {
    menu.id = ctrl.id;
    if (ioctl(device.fd, VIDIOC_QUERYMENU, &menu) == 0) {
      std::printf("          [%u] %.*s\n", menu.index, static_cast<int>(sizeof menu.name),
                  reinterpret_cast<const char*>(menu.name));
    }
    // A maximum of INT32_MAX would wrap the index back to the bottom and never
    // end: the walk stops once the maximum itself has been asked.
    if (static_cast<int32_t>(menu.index) == ctrl.maximum) {
      break;
    }
    menu.index += 1;
  }
}

}  // namespace

void print_control_info()
{
  const v4l2_queryctrl& ctrl = device.v_queryctrl;
  if (ctrl.flags & V4L2_CTRL_FLAG_DISABLED) {
    return;
  }
  std::printf("     Control number : %u, name : %.*s", ctrl.id, static_cast<int>(sizeof ctrl.name),
              reinterpret_cast<const char*>(ctrl.name));

  std::memset(&device.v_ctrl, 0, sizeof device.v_ctrl);
  device.v_ctrl.id = ctrl.id;
  if (ioctl(device.fd, VIDIOC_G_CTRL, &device.v_ctrl) == 0) {
    std::printf(", value : %d", device.v_ctrl.value);
  }

  switch (ctrl.type) {
    case V4L2_CTRL_TYPE_INTEGER:
      std::printf(", type : integer, default value : %d, range : {%d:%d:%d}\n", ctrl.default_value, ctrl.minimum,
                  ctrl.step, ctrl.maximum);
      break;
    case V4L2_CTRL_TYPE_BOOLEAN:
      std::printf(", type : boolean, default value : %d\n", ctrl.default_value);
      break;
    case V4L2_CTRL_TYPE_MENU:
      std::printf(", type : menu, default value : %d, menu items : \n", ctrl.default_value);
      list_menu_items(ctrl);
      break;
    default:
      std::printf("\n");
      break;
  }
}

void enum_standard_controls(const RunSettings& /*settings*/)
{
  std::printf("Video device standard controls : \n");
  v4l2_queryctrl& ctrl = device.v_queryctrl;
  std::memset(&ctrl, 0, sizeof ctrl);
  ctrl.id = kFirstStandardControl;
  // Every id of the range is tried; one the driver rejects is skipped.
  while (ctrl.id <= kLastStandardControl && stop_signal() == 0) {
    if (ioctl(device.fd, VIDIOC_QUERYCTRL, &ctrl) == 0) {
      print_control_info();
    }
    ctrl.id += 1;
  }
  settle_pause();
  std::printf("\n");
}

void enum_specific_controls(const RunSettings& /*settings*/)
{
  std::printf("Video device specific controls : \n");
  v4l2_queryctrl& ctrl = device.v_queryctrl;
  std::memset(&ctrl, 0, sizeof ctrl);
  ctrl.id = kFirstPrivateControl;
  // A driver that answers every id would never end the walk: a stop signal does.
  bool answered = false;
  while (stop_signal() == 0 && (answered = ioctl(device.fd, VIDIOC_QUERYCTRL, &ctrl) == 0)) {
    print_control_info();
    ctrl.id += 1;
  }
  // EINVAL is the driver's way of saying there are no more private controls.
  if (!answered && stop_signal() == 0 && errno != EINVAL) {
    print_warning("ioctl() VIDIOC_QUERYCTRL");
  }
  settle_pause();
  std::printf("\n");
}
