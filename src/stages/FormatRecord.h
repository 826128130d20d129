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

// The geometry of either image view: both name the four members alike.
template <typename PixFormat>
ImageGeometry view_geometry(const PixFormat& view)
{
  return {view.width, view.height, view.pixelformat, view.field};
}

template <typename PixFormat>
void set_view_geometry(PixFormat& view, const ImageGeometry& geometry, bool with_field)
{
  view.width = geometry.width;
  view.height = geometry.height;
  view.pixelformat = geometry.pixelformat;
  if (with_field) {
    view.field = geometry.field;
  }
}

// The geometry in the view of `fmt.type`.
inline ImageGeometry format_geometry(const v4l2_format& fmt)
{
  return multiplanar_type(fmt.type) ? view_geometry(fmt.fmt.pix_mp) : view_geometry(fmt.fmt.pix);
}

// Writes the geometry into the view of `fmt.type` (set the type first); the
// field order only when `with_field`. Every other member keeps its value.
inline void set_format_geometry(v4l2_format& fmt, const ImageGeometry& geometry, bool with_field)
{
  if (multiplanar_type(fmt.type)) {
    set_view_geometry(fmt.fmt.pix_mp, geometry, with_field);
  } else {
    set_view_geometry(fmt.fmt.pix, geometry, with_field);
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
