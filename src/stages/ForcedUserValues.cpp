#include "stages/ForcedUserValues.h"

#include <cstdio>

#include "stages/DeviceState.h"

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
  fmt.fmt.pix.width = static_cast<uint32_t>(s.width);
  fmt.fmt.pix.height = static_cast<uint32_t>(s.height);
  fmt.fmt.pix.pixelformat = PixelFormatFromFourCC(s.szFourCC);
  fmt.fmt.pix.field = static_cast<uint32_t>(s.field);
  // Four bytes per pixel whatever the format, wrapping as 32-bit unsigned.
  fmt.fmt.pix.sizeimage = fmt.fmt.pix.width * fmt.fmt.pix.height * 4u;

  const uInt fourcc = FourCCChars(fmt.fmt.pix.pixelformat);
  std::printf(
      "Because you selected to force user parameters instead of driver values, the following values will be used "
      "\npriority : %d, video output number : %d, video input number : %d, standard identifier : %llu, format type "
      "identifier : %d, width : %u, height : %u, FOURCC identifier : %u, FOURCC code : %c%c%c%c, field identifier : "
      "%d, image size : %u. \n\n",
      static_cast<int>(device.v_prio), device.videooutputarg, device.videoinputarg,
      static_cast<unsigned long long>(device.v_std_id), static_cast<int>(fmt.type), fmt.fmt.pix.width,
      fmt.fmt.pix.height, fmt.fmt.pix.pixelformat, fourcc.c[0], fourcc.c[1], fourcc.c[2], fourcc.c[3], s.field,
      fmt.fmt.pix.sizeimage);
}
