#include "convert/Conversions.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>

#include "convert/BayerDemosaic.h"
#include "convert/PackedYuvConverters.h"
#include "convert/PlanarYuvConverters.h"
#include "convert/RgbGreyConverters.h"
#include "convert/SonixDecoder.h"

namespace {

// Largest image the converters are given: every byte count a format reads
// (up to four bytes a pixel) must stay within the converters' signed 32-bit
// arithmetic. Larger images keep the caller's zero fill; the pass-through
// copy, which needs no such arithmetic, still applies to them.
constexpr uint64_t kMaxConvertedPixels = INT32_MAX / 4;

using BoundedConverter = void (*)(int, int, const uint8_t*, size_t, uint8_t*);

// Converter for a code, or nullptr for the codes copied through. Codes with no
// converter of their own show their leading bytes as grey levels.
BoundedConverter ConverterFor(uint32_t pixfmt)
{
  switch (pixfmt) {
    case V4L2_PIX_FMT_RGB555:
      return rgb555_2_rgb24_bounded;
    case V4L2_PIX_FMT_RGB565:
      return rgb565_2_rgb24_bounded;
    case V4L2_PIX_FMT_RGB32:
      return rgb32_2_rgb24_bounded;
    case V4L2_PIX_FMT_BGR32:
      return bgr32_2_rgb24_bounded;
    case V4L2_PIX_FMT_RGB24:
      return rgb24_2_rgb24_bounded;
    case V4L2_PIX_FMT_BGR24:
      return bgr24_2_rgb24_bounded;
    case V4L2_PIX_FMT_GREY:
      return grey8_2_rgb24_bounded;
    case V4L2_PIX_FMT_YUYV:
      return yuyv_2_rgb24_bounded;
    case V4L2_PIX_FMT_UYVY:
      return uyvy_2_rgb24_bounded;
    case V4L2_PIX_FMT_Y41P:
      return yuv411_2_rgb24_bounded;
    case V4L2_PIX_FMT_YUV420:
      return yuv420p_2_rgb24_bounded;
    case V4L2_PIX_FMT_YVU420:
      return yvu420p_2_rgb24_bounded;
    case V4L2_PIX_FMT_YUV411P:
      return yuv411p_2_rgb24_bounded;
    case V4L2_PIX_FMT_YUV410:
      return yuv410p_2_rgb24_bounded;
    case V4L2_PIX_FMT_YVU410:
      return yvu410p_2_rgb24_bounded;
    case V4L2_PIX_FMT_YUV422P:
      return yuv422p_2_rgb24_bounded;
    case V4L2_PIX_FMT_SBGGR8:
      return sbggr8_2_rgb24_bounded;
    case V4L2_PIX_FMT_SGBRG8:
      return sgbrg8_2_rgb24_bounded;

    case V4L2_PIX_FMT_RGB332:
    case V4L2_PIX_FMT_HI240:
    case V4L2_PIX_FMT_PAL8:
    case V4L2_PIX_FMT_Y10:
    case V4L2_PIX_FMT_Y16:
    case V4L2_PIX_FMT_YUV444:
    case V4L2_PIX_FMT_YUV555:
    case V4L2_PIX_FMT_YUV565:
    case V4L2_PIX_FMT_YUV32:
    case V4L2_PIX_FMT_YYUV:
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
    case V4L2_PIX_FMT_NV16:
    case V4L2_PIX_FMT_NV61:
    case V4L2_PIX_FMT_SGRBG8:
    case V4L2_PIX_FMT_SRGGB8:
    case V4L2_PIX_FMT_SBGGR10:
    case V4L2_PIX_FMT_SGBRG10:
    case V4L2_PIX_FMT_SGRBG10:
    case V4L2_PIX_FMT_SRGGB10:
    case V4L2_PIX_FMT_CPIA1:
    case V4L2_PIX_FMT_SPCA501:
    case V4L2_PIX_FMT_SPCA505:
    case V4L2_PIX_FMT_SPCA508:
    case V4L2_PIX_FMT_SN9C20X_I420:
      return grey8_2_rgb24_bounded;

    case V4L2_PIX_FMT_RGB444:
    case V4L2_PIX_FMT_RGB555X:
    case V4L2_PIX_FMT_RGB565X:
    case V4L2_PIX_FMT_SBGGR16:
      return grey16_2_rgb24_bounded;

    default:
      // Y04, Y06, HM12, BD10, MJPG, JPEG, dvsd, MPEG, WNVA, PWC1, PWC2, E625,
      // S561, P207, M310, SONX, 905C, O511, O518, S680, TM60 and every code
      // not listed: the pass-through copy.
      return nullptr;
  }
}

}  // namespace

// A frame shorter than its format needs is converted as if the missing bytes
// were 0 (the bounded converters read nothing past webcamimgsize), so the
// image stays fully defined and shows what did arrive; a full frame takes the
// fast path. The pass-through copy moves min(minbuffersize, image size, frame
// size) bytes, so it neither overreads the frame nor overruns the image.
void ConvertV4L2FormatToRGB24(const uint8_t* webcamimgdata, uint8_t* ppmimgdata, uint32_t width, uint32_t height,
                              uint32_t pixfmt, uint32_t minbuffersize, size_t webcamimgsize)
{
  const uint64_t pixels = uint64_t{width} * height;  // at most (2^32 - 1)^2: no overflow
  const bool convertible = width <= INT32_MAX && height <= INT32_MAX && pixels <= kMaxConvertedPixels;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);

  if (pixfmt == V4L2_PIX_FMT_SN9C10X) {
    if (convertible) sonix_2_rgb24(w, h, webcamimgdata, ppmimgdata, webcamimgsize);
    return;
  }

  if (const BoundedConverter convert = ConverterFor(pixfmt)) {
    if (!convertible) return;
    convert(w, h, webcamimgdata, webcamimgsize, ppmimgdata);
    // The GBRG demosaic leaves blue first.
    if (pixfmt == V4L2_PIX_FMT_SGBRG8) SwapRedBluePPM(ppmimgdata, w, h);
    return;
  }

  // pixels * 3 cannot overflow 64 bits (pixels < 2^64 / 3).
  const uint64_t imageBytes = pixels * 3;
  const uint64_t count = std::min<uint64_t>({minbuffersize, imageBytes, webcamimgsize});
  if (count) std::memcpy(ppmimgdata, webcamimgdata, static_cast<size_t>(count));
}

// Stride and planes are not yet honoured: plane 0 is converted as a packed frame.
void ConvertV4L2FramePlanesToRGB24(const FramePlane* planes, uint32_t num_planes, uint8_t* ppmimgdata,
                                   uint32_t width, uint32_t height, uint32_t pixfmt, uint32_t minbuffersize)
{
  if (num_planes == 0) return;
  ConvertV4L2FormatToRGB24(planes[0].data, ppmimgdata, width, height, pixfmt, minbuffersize, planes[0].length);
}
