/*
 * Turns a V4L2 format record into text fragments on stdout, within a line that the caller opens
 * and closes. print_video_format reads the shared `device.v_fmt`, prints its buffer type first and
 * then describes the union member that goes with that type: image, planes or overlay window. Both
 * image views pass through print_image_block, so single-planar and multi-planar formats read
 * alike, and the multi-planar one adds its planes afterwards. The names come from tables indexed
 * by the V4L2 value. The record is not changed here, so it has to be filled before the call.
 */
#include "stages/FormatText.h"

#include <cstdio>

#include "stages/DeviceState.h"
#include "stages/FlagText.h"

namespace {

// Indexed by the value; the last entry answers every value past the table.
constexpr const char* kBufferTypeFragments[] = {
    "",                                  // 0
    ", video capture type",              // V4L2_BUF_TYPE_VIDEO_CAPTURE
    ", video output type",               // V4L2_BUF_TYPE_VIDEO_OUTPUT
    ", video overlay type",              // V4L2_BUF_TYPE_VIDEO_OVERLAY
    ", VBI capture type",                // V4L2_BUF_TYPE_VBI_CAPTURE
    ", VBI output type",                 // V4L2_BUF_TYPE_VBI_OUTPUT
    ", sliced VBI capture type",         // V4L2_BUF_TYPE_SLICED_VBI_CAPTURE
    ", sliced VBI output type",          // V4L2_BUF_TYPE_SLICED_VBI_OUTPUT
    ", video output overlay type",       // V4L2_BUF_TYPE_VIDEO_OUTPUT_OVERLAY
    ", video capture multiplanar type",  // V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE
};
// Tested before the table lookup, so a driver's own type, 128 or above, is not used as an index.
constexpr uint32_t kFirstCustomBufferType = 128;  // V4L2_BUF_TYPE_PRIVATE

// The position is the V4L2 value, so the entries must keep the enum's order: value 8 finds SRGB.
// An entry put in the middle would mislabel those after it.
constexpr const char* kColorSpaceFragments[] = {
    ", color space : unknown",             // 0
    ", color space : NTSC/PAL SMPTE170M",  // V4L2_COLORSPACE_SMPTE170M
    ", color space : HDTV SMPTE240M",      // V4L2_COLORSPACE_SMPTE240M
    ", color space : HDTV REC709",         // V4L2_COLORSPACE_REC709
    ", color space : BT878",               // V4L2_COLORSPACE_BT878
    ", color space : M/NTSC",              // V4L2_COLORSPACE_470_SYSTEM_M
    ", color space : PAL and SECAM BG",    // V4L2_COLORSPACE_470_SYSTEM_BG
    ", color space : JPEG",                // V4L2_COLORSPACE_JPEG
    ", color space : SRGB",                // V4L2_COLORSPACE_SRGB
};
constexpr const char* kUnknownColorSpace = ", color space : unknown";

// Ten entries for the values 0 to 9. The INTERLACED, SEQ_TB and SEQ_BT texts are two adjacent
// literals joined into one entry; a comma between the halves would shift the later names by one.
constexpr const char* kFieldFragments[] = {
    ", field : unknown field order",  // V4L2_FIELD_ANY
    ", field : progressive format",   // V4L2_FIELD_NONE
    ", field : top field only",       // V4L2_FIELD_TOP
    ", field : bottom field only",    // V4L2_FIELD_BOTTOM
    ", field : images contain both fields interleaved line by line (M/NTSC transmits the bottom field first, all "
    "other standards the top field first)",  // V4L2_FIELD_INTERLACED
    ", field : images contain both fields the top field lines stored first immediately followed by the bottom field "
    "lines (the older one first in memory)",  // V4L2_FIELD_SEQ_TB
    ", field : images contain both fields the bottom field lines stored first immediately followed by the top field "
    "lines (the older one first in memory)",                                               // V4L2_FIELD_SEQ_BT
    ", field : 2 fields of a frame are passed in separate buffers (the older one first)",  // V4L2_FIELD_ALTERNATE
    ", field : images contain both fields interleaved line by line top field first (top field transmitted first)",
    // V4L2_FIELD_INTERLACED_TB
    ", field : images contain both fields interleaved line by line top field first (bottom field transmitted first)",
    // V4L2_FIELD_INTERLACED_BT
};
constexpr const char* kUnknownField = ", field : unknown";

// The image fragment, then the colour space and field fragments.
void print_image_block(uint32_t width, uint32_t height, uint32_t pixelformat, uint32_t bytesperline, uint64_t sizeimage,
                       uint32_t colorspace, uint32_t field)
{
  // The code is shown as a number and as characters: 1448695129 is YUYV.
  const uInt fourcc = FourCCChars(pixelformat);
  // uint64_t is `unsigned long` on some targets and `unsigned long long` on others; the cast makes
  // the size match %llu on both.
  std::printf(
      ", image width : %u, image height : %u, FOURCC identifier : %u, FOURCC code : %c%c%c%c, bytes per line : %u, "
      "image size : %llu bytes, color space identifier : %d",
      width, height, pixelformat, fourcc.c[0], fourcc.c[1], fourcc.c[2], fourcc.c[3], bytesperline,
      static_cast<unsigned long long>(sizeimage), static_cast<int>(colorspace));
  std::fputs(value_text(kColorSpaceFragments, colorspace, kUnknownColorSpace), stdout);
  std::printf(", field identifier : %d", static_cast<int>(field));
  std::fputs(value_text(kFieldFragments, field, kUnknownField), stdout);
}

// The planes a record describes, never more than its plane table holds (a
// driver may answer a larger count).
uint32_t listed_planes(const v4l2_pix_format_mplane& mp)
{
  // With a table of 8 planes, a count of 3 gives 3 and a count of 12 gives 8.
  return mp.num_planes < VIDEO_MAX_PLANES ? mp.num_planes : VIDEO_MAX_PLANES;
}

}  // namespace

void print_buffer_type(uint32_t type)
{
  if (type >= kFirstCustomBufferType) {
    std::fputs(", custom type", stdout);
  } else {
    std::fputs(value_text(kBufferTypeFragments, type, ""), stdout);
  }
}

void print_planes(const v4l2_pix_format_mplane& mp)
{
  // The count is printed as the driver gave it, while the loop stops at the table's end: a count
  // of 12 prints 12, then planes 0 to 7.
  std::printf(", planes : %u", static_cast<unsigned>(mp.num_planes));
  for (uint32_t i = 0; i < listed_planes(mp); ++i) {
    std::printf(", plane %u : %u bytes per line, %u bytes", i, mp.plane_fmt[i].bytesperline, mp.plane_fmt[i].sizeimage);
  }
}

void print_video_format()
{
  const v4l2_format& fmt = device.v_fmt;
  print_buffer_type(fmt.type);

  // `fmt.fmt` is a union, so the type decides which member holds meaningful data. A type that none
  // of these three tests names gets its buffer type fragment alone.
  if (fmt.type == V4L2_BUF_TYPE_VIDEO_CAPTURE || fmt.type == V4L2_BUF_TYPE_VIDEO_OUTPUT) {
    const v4l2_pix_format& pix = fmt.fmt.pix;
    print_image_block(pix.width, pix.height, pix.pixelformat, pix.bytesperline, pix.sizeimage, pix.colorspace,
                      pix.field);
  }

  if (fmt.type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE) {
    const v4l2_pix_format_mplane& mp = fmt.fmt.pix_mp;
    // The frame's size is that of all its planes together.
    uint64_t sizeimage = 0;
    // Added up in 64 bits, since several 32-bit plane sizes may pass 4 GiB together. Planes of
    // 307200 and 153600 bytes give 460800.
    for (uint32_t i = 0; i < listed_planes(mp); ++i) {
      sizeimage += mp.plane_fmt[i].sizeimage;
    }
    // The line length shown here is that of plane 0; print_planes then gives each listed plane its
    // own.
    print_image_block(mp.width, mp.height, mp.pixelformat, mp.plane_fmt[0].bytesperline, sizeimage, mp.colorspace,
                      mp.field);
    print_planes(mp);
  }

  if (fmt.type == V4L2_BUF_TYPE_VIDEO_OVERLAY || fmt.type == V4L2_BUF_TYPE_VIDEO_OUTPUT_OVERLAY) {
    const v4l2_window& win = fmt.fmt.win;
    std::printf(
        ", window x coordinate : %u, y coordinate : %u, width : %u, height : %u, pixel value for the chroma key : %u",
        static_cast<uint32_t>(win.w.left), static_cast<uint32_t>(win.w.top), win.w.width, win.w.height, win.chromakey);
  }
}
