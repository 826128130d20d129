// The virtual camera's pattern in every format of the table, through the
// program's conversion: each code the table converts has an encoder of the
// camera's own (whose layout model is written apart from the converters, so
// that each checks the other), and its frame shows the camera's colour bars
// in colour, or in grey for the grey codes.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "convert/Conversions.h"
#include "convert/PixelFormats.h"
#include "vcam/Internal.h"
#include "vcam/vcam.h"

namespace {

struct Rgb {
  int r, g, b;
};

const Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

// Codes the camera has no encoder for on purpose: palettes it does not
// know, vendor and compressed streams.
bool Encoded(const PixelFormatInfo& f)
{
  if (f.route == kCopy || f.family == kFamilyVendor || f.family == kFamilyCompressed) return false;
  return f.code != V4L2_PIX_FMT_HI240 && f.code != V4L2_PIX_FMT_PAL8;
}

std::vector<uint8_t> Converted(const PixelFormatInfo& f, uint32_t w, uint32_t h)
{
  const std::vector<uint8_t> frame = vcam::encode_frame(f.code, 2, w, h);
  std::vector<FramePlane> planes;
  if (f.buffers == kBufferPerPlane) {
    const vcam::detail::PlaneLayout l = vcam::detail::plane_layout(f.code, w, h, 0);
    for (uint32_t p = 0; p < l.count; ++p) {
      const uint64_t end = p + 1 < l.count ? l.offset[p + 1] : l.size;
      planes.push_back({frame.data() + l.offset[p], static_cast<size_t>(end - l.offset[p]), l.stride[p]});
    }
  } else {
    planes.push_back({frame.data(), frame.size(), 0});
  }
  std::vector<uint8_t> image(size_t{w} * h * 3, 0);
  ConvertV4L2FramePlanesToRGB24(planes.data(), static_cast<uint32_t>(planes.size()), image.data(), w, h, f.code, 0);
  return image;
}

TEST(VirtualCameraFormats, EveryConvertedCodeShowsTheBars)
{
  const uint32_t w = 128, h = 64;
  for (size_t i = 0; i < kPixelFormatCount; ++i) {
    const PixelFormatInfo& f = kPixelFormats[i];
    if (!Encoded(f)) continue;
    ASSERT_TRUE(vcam::has_encoder(f.code)) << f.name << ": the camera cannot draw it";
    // RGB4 keeps its documented byte order (R, G, B first), which the camera,
    // like vivid, reads the other way.
    if (f.code == V4L2_PIX_FMT_RGB32) continue;
    // Y41P keeps its established reading (groups of four pixels in six
    // bytes), not the camera's eight pixels in twelve.
    if (f.code == V4L2_PIX_FMT_Y41P) continue;
    const std::vector<uint8_t> image = Converted(f, w, h);
    // Limited-range YUV from the camera, full range in the program.
    // Fields are widened by shifting them up, so 255 comes back as 240 from
    // four bits, and as 192 from the two bits of RGB332's blue.
    const bool yuv = f.family == kFamilyYuvPacked || f.family == kFamilyYuvPlanar || f.family == kFamilyYuvSemiPlanar;
    int tolerance = yuv ? 40 : 16;
    if (f.bits < 8) tolerance += 16;
    if (f.code == V4L2_PIX_FMT_RGB332) tolerance = 64;
    const uint32_t y = h - 6;  // below the counter and the square
    for (int bar = 0; bar < 8; ++bar) {
      const uint32_t x = static_cast<uint32_t>(bar) * w / 8 + w / 16;
      const uint8_t* p = &image[(size_t{y} * w + x) * 3];
      Rgb want = kBars[bar];
      if (f.shows == kShowsGrey) {
        const int grey = (77 * want.r + 150 * want.g + 29 * want.b + 128) >> 8;
        want = {grey, grey, grey};
      }
      const int worst = std::max({std::abs(p[0] - want.r), std::abs(p[1] - want.g), std::abs(p[2] - want.b)});
      EXPECT_LE(worst, tolerance) << f.name << " bar " << bar << ": (" << int{p[0]} << ", " << int{p[1]} << ", "
                                  << int{p[2]} << ")";
    }
  }
}

}  // namespace
