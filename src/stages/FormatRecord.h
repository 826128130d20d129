// The members of a data format record that the format stages set, compare
// and print, read from the view its buffer type uses: `fmt.pix` for the
// single-planar types, `fmt.pix_mp` for the multi-planar ones.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>

// Whether a buffer type describes its frames with `fmt.pix_mp`.
inline bool multiplanar_type(uint32_t type)
{
  return type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE || type == V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE;
}

// Frame size, pixel format code and field order.
struct ImageGeometry {
  uint32_t width;
  uint32_t height;
  uint32_t pixelformat;
  uint32_t field;
};

// The geometry in the view of `fmt.type`.
inline ImageGeometry format_geometry(const v4l2_format& fmt)
{
  if (multiplanar_type(fmt.type)) {
    const v4l2_pix_format_mplane& mp = fmt.fmt.pix_mp;
    return {mp.width, mp.height, mp.pixelformat, mp.field};
  }
  const v4l2_pix_format& pix = fmt.fmt.pix;
  return {pix.width, pix.height, pix.pixelformat, pix.field};
}

// Writes the geometry into the view of `fmt.type` (set the type first); the
// field order only when `with_field`. Every other member keeps its value.
inline void set_format_geometry(v4l2_format& fmt, const ImageGeometry& geometry, bool with_field)
{
  if (multiplanar_type(fmt.type)) {
    v4l2_pix_format_mplane& mp = fmt.fmt.pix_mp;
    mp.width = geometry.width;
    mp.height = geometry.height;
    mp.pixelformat = geometry.pixelformat;
    if (with_field) {
      mp.field = geometry.field;
    }
  } else {
    v4l2_pix_format& pix = fmt.fmt.pix;
    pix.width = geometry.width;
    pix.height = geometry.height;
    pix.pixelformat = geometry.pixelformat;
    if (with_field) {
      pix.field = geometry.field;
    }
  }
}

// Whether a driver's answer keeps the requested geometry. A requested field
// order of 0 (V4L2_FIELD_ANY) leaves the order to the driver: any answer
// matches it.
inline bool geometry_matches(const ImageGeometry& answer, const ImageGeometry& request)
{
  return answer.width == request.width && answer.height == request.height &&
         answer.pixelformat == request.pixelformat &&
         (request.field == V4L2_FIELD_ANY || answer.field == request.field);
}
