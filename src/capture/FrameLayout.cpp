/*
 * Flattens the driver's format record in `device.v_fmt` into one per-plane layout, so that callers
 * loop over planes alike for both buffer kinds.
 */
#include "capture/FrameLayout.h"

#include "stages/DeviceState.h"

bool multiplanar_capture(const RunSettings& settings)
{
  return BufferType(settings) == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
}

FrameLayout frame_layout(const RunSettings& settings)
{
  // Zeroed first, so plane entries from `num_planes` up stay 0.
  FrameLayout layout = {};
  if (!multiplanar_capture(settings)) {
    // `fmt` is a union: `pix` and `pix_mp` overlay the same bytes, so the buffer type must choose
    // the member before a field is read.
    const v4l2_pix_format& pix = device.v_fmt.fmt.pix;
    layout.width = pix.width;
    layout.height = pix.height;
    layout.pixelformat = pix.pixelformat;
    layout.field = pix.field;
    layout.num_planes = 1;
    layout.bytesperline[0] = pix.bytesperline;
    layout.sizeimage[0] = pix.sizeimage;
    return layout;
  }
  const v4l2_pix_format_mplane& pix = device.v_fmt.fmt.pix_mp;
  layout.width = pix.width;
  layout.height = pix.height;
  layout.pixelformat = pix.pixelformat;
  layout.field = pix.field;
  // A driver's plane count outside 1..VIDEO_MAX_PLANES is brought inside it:
  // no plane record past the array is read.
  layout.num_planes = pix.num_planes == 0 ? 1 : pix.num_planes > VIDEO_MAX_PLANES ? VIDEO_MAX_PLANES : pix.num_planes;
  for (uint32_t p = 0; p < layout.num_planes; ++p) {
    layout.bytesperline[p] = pix.plane_fmt[p].bytesperline;
    layout.sizeimage[p] = pix.plane_fmt[p].sizeimage;
  }
  return layout;
}

uint64_t frame_size(const FrameLayout& layout)
{
  // Two planes of 3,000,000,000 bytes give 6,000,000,000 here; a 32-bit sum would wrap to
  // 1,705,032,704.
  uint64_t size = 0;
  for (uint32_t p = 0; p < layout.num_planes; ++p) size += layout.sizeimage[p];
  return size;
}
