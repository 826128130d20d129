/*
 * Checks that the device writes its picture over the whole frame, and tries to enlarge the compose
 * rectangle when it does not. The rectangle in force is read first, then its bounds and default
 * for the report, and only a rectangle that falls short of the frame leads to a set request and a
 * second read. All requests share device.v_selection, so each answer is copied out before the next
 * request. The frame size comes from device.v_fmt, which the format stages must have filled by
 * then.
 */
#include "stages/ComposeRectangle.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "stages/DeviceState.h"
#include "stages/FormatRecord.h"

namespace {

// One selection target read into `device.v_selection`; false when refused.
bool read_selection(const RunSettings& settings, uint32_t target)
{
  // Cleared each time, as the structure still holds the previous answer and its reserved fields
  // must be zero.
  std::memset(&device.v_selection, 0, sizeof device.v_selection);
  device.v_selection.type = BufferType(settings);
  device.v_selection.target = target;
  return ioctl(device.fd, VIDIOC_G_SELECTION, &device.v_selection) != -1;
}

void print_rectangle(const char* name, const v4l2_rect& r)
{
  std::printf(", %s : (%d, %d) %u x %u", name, r.left, r.top, r.width, r.height);
}

// A larger rectangle passes, but one moved off the origin does not: 1920x1088 at (0, 0) covers a
// 1920x1080 frame, 1920x1080 at (0, 8) does not.
bool covers(const v4l2_rect& r, uint32_t width, uint32_t height)
{
  return r.left == 0 && r.top == 0 && r.width >= width && r.height >= height;
}

void print_partial_picture(const v4l2_rect& r, const ImageGeometry& frame)
{
  std::printf("The device cannot compose the whole frame : the picture covers only %u x %u of the %u x %u frame. \n",
              r.width, r.height, frame.width, frame.height);
}

}  // namespace

void check_compose_rectangle(const RunSettings& settings)
{
  if (!read_selection(settings, V4L2_SEL_TGT_COMPOSE)) return;
  // A copy, because the bounds and default reads below overwrite device.v_selection.
  const v4l2_rect in_force = device.v_selection.r;
  settle_pause();

  // Bounds and default are asked only of a device that composes; one that
  // refuses them shows the rectangle alone.
  v4l2_rect bounds{};
  v4l2_rect defrect{};
  const bool have_bounds = read_selection(settings, V4L2_SEL_TGT_COMPOSE_BOUNDS);
  if (have_bounds) bounds = device.v_selection.r;
  const bool have_default = read_selection(settings, V4L2_SEL_TGT_COMPOSE_DEFAULT);
  if (have_default) defrect = device.v_selection.r;
  settle_pause();

  std::printf("Video compose rectangle");
  if (have_bounds) print_rectangle("bounds", bounds);
  if (have_default) print_rectangle("default", defrect);
  print_rectangle("rectangle", in_force);
  std::printf(". \n");

  const ImageGeometry frame = format_geometry(device.v_fmt);
  if (covers(in_force, frame.width, frame.height)) return;

  std::memset(&device.v_selection, 0, sizeof device.v_selection);
  device.v_selection.type = BufferType(settings);
  device.v_selection.target = V4L2_SEL_TGT_COMPOSE;
  device.v_selection.r = {0, 0, frame.width, frame.height};
  const bool set = ioctl(device.fd, VIDIOC_S_SELECTION, &device.v_selection) != -1;
  settle_pause();
  if (!set) {
    // The device cannot compose: the picture stays where it is.
    print_partial_picture(in_force, frame);
    return;
  }

  // Stands in for the answer if the read-back is refused; it covers the frame by construction, so
  // the notice below then reports success.
  v4l2_rect used = {0, 0, frame.width, frame.height};
  if (read_selection(settings, V4L2_SEL_TGT_COMPOSE)) {
    used = device.v_selection.r;
  } else {
    print_warning("ioctl() VIDIOC_G_SELECTION");  // unverified: the requested rectangle is reported
  }
  // An accepted request is no proof of full cover, since a driver may adjust the rectangle to what
  // its hardware can do; the outcome is judged on the values read back.
  if (covers(used, frame.width, frame.height)) {
    std::printf("The compose rectangle did not cover the %u x %u frame : it is set to the whole frame. \n", frame.width,
                frame.height);
  } else {
    print_partial_picture(used, frame);
  }
  settle_pause();
  std::printf("Video compose rectangle used : (%d, %d) %u x %u. \n", used.left, used.top, used.width, used.height);
}
