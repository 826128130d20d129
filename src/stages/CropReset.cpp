#include "stages/CropReset.h"

#include <sys/ioctl.h>

#include <cstring>

#include "base/Console.h"
#include "stages/DeviceState.h"

void reset_crop(const RunSettings& settings)
{
  // Cropping takes the single-planar type for a multi-planar stream too: the
  // form the V4L2 documentation asks for, which every kernel since 4.13
  // accepts from either kind of driver (it converts the multi-planar form).
  const uint32_t buffertype = BufferType(settings);
  const uint32_t type =
      buffertype == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE ? uint32_t{V4L2_BUF_TYPE_VIDEO_CAPTURE} : buffertype;

  std::memset(&device.v_cropcap, 0, sizeof device.v_cropcap);
  device.v_cropcap.type = type;
  if (ioctl(device.fd, VIDIOC_CROPCAP, &device.v_cropcap) == -1) {
    // Without cropping capabilities there is no default to reset to.
    print_warning("ioctl() VIDIOC_CROPCAP");
  } else {
    settle_pause();

    const v4l2_rect& defrect = device.v_cropcap.defrect;
    std::memset(&device.v_crop, 0, sizeof device.v_crop);
    device.v_crop.type = type;
    device.v_crop.c = defrect;
    if (ioctl(device.fd, VIDIOC_S_CROP, &device.v_crop) == -1) {
      print_warning("ioctl() VIDIOC_S_CROP");
    }
    settle_pause();

    std::memset(&device.v_crop, 0, sizeof device.v_crop);
    device.v_crop.type = type;
    if (ioctl(device.fd, VIDIOC_G_CROP, &device.v_crop) == -1) {
      print_warning("ioctl() VIDIOC_G_CROP");
    } else {
      const v4l2_rect& c = device.v_crop.c;
      // Exact comparison: a driver that rounds the rectangle draws the notice.
      if (c.top != defrect.top || c.left != defrect.left || c.width != defrect.width || c.height != defrect.height) {
        print_notice("Cannot reset cropping settings. ");
      }
    }
    settle_pause();
  }
  settle_pause();
}
