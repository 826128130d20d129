#include "stages/ForcedUserValues.h"

#include <cstdio>

#include "stages/DeviceState.h"
#include "stages/FormatRecord.h"
#include "stages/FormatText.h"

void force_user_values(const RunSettings& s)
{
  // Only the members below are replaced: bytesperline, colorspace and the
  // rest of the format keep what the earlier stages left.
  device.v_prio = static_cast<uint32_t>(s.priority);
  device.videooutputarg = s.videooutput;
  device.videoinputarg = s.videoinput;
  device.v_std_id = s.standard;
  v4l2_format& fmt = device.v_fmt;
  fmt.type = BufferType(s);
  set_format_geometry(fmt,
                      {static_cast<uint32_t>(s.width), static_cast<uint32_t>(s.height),
                       PixelFormatFromFourCC(s.szFourCC), static_cast<uint32_t>(s.field)},
                      true);
  const ImageGeometry forced = format_geometry(fmt);
  // Four bytes per pixel whatever the format, wrapping as 32-bit unsigned.
  const uint32_t sizeimage = forced.width * forced.height * 4u;
  if (multiplanar_type(fmt.type)) {
    // The size goes to plane 0. A record that holds no plane yet (no format
    // stage ran) gets that one plane, so that the capture has a plane to use.
    v4l2_pix_format_mplane& mp = fmt.fmt.pix_mp;
    mp.plane_fmt[0].sizeimage = sizeimage;
    if (mp.num_planes == 0) {
      mp.num_planes = 1;
    }
  } else {
    fmt.fmt.pix.sizeimage = sizeimage;
  }

  const uInt fourcc = FourCCChars(forced.pixelformat);
  std::printf(
      "Because you selected to force user parameters instead of driver values, the following values will be used "
      "\npriority : %d, video output number : %d, video input number : %d, standard identifier : %llu, format type "
      "identifier : %d, width : %u, height : %u, FOURCC identifier : %u, FOURCC code : %c%c%c%c, field identifier : "
      "%d, image size : %u",
      static_cast<int>(device.v_prio), device.videooutputarg, device.videoinputarg,
      static_cast<unsigned long long>(device.v_std_id), static_cast<int>(fmt.type), forced.width, forced.height,
      forced.pixelformat, fourcc.c[0], fourcc.c[1], fourcc.c[2], fourcc.c[3], s.field, sizeimage);
  if (multiplanar_type(fmt.type)) {
    print_planes(fmt.fmt.pix_mp);
  }
  std::printf(". \n\n");
}
