// The dispatcher: every code it knows lands in the image exactly as its
// converter (or the pass-through copy) puts it there, each code of the format
// table checked against a list written out here; unknown codes are copied;
// short frames, huge sizes and oversized copy counts stay in bounds.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <functional>

#include "ConvertTestSupport.h"
#include "convert/Conversions.h"
#include "convert/Converters.h"
#include "convert/PixelFormats.h"
#include "convert/SonixDecoder.h"

using namespace converttest;

namespace {

using Expect = std::function<void(int w, int h, const uint8_t* frame, size_t len, uint8_t* image)>;

// Adapts a converter that takes no frame length to the Expect signature. The length is dropped, so
// the converter reads whatever w and h call for, and the caller must pass a frame at least that
// long. The function pointer is captured by value and stays valid after Via returns.
Expect Via(Plain fn)
{
  return [fn](int w, int h, const uint8_t* frame, size_t, uint8_t* image) { fn(w, h, frame, image); };
}

// The tests check an Expect as a bool before calling it, and this one is false. Invoking it would
// throw std::bad_function_call, so new code that walks the routes needs the same check.
const Expect kCopy;  // empty: the pass-through copy

// One expected dispatch: a pixel format code and the function that writes the image it must give.
// An empty expect means the frame's bytes are copied unconverted.
struct Route {
  uint32_t code;
  Expect expect;
};

// Builds the expected route of each code by hand. Most rows name the _C form, so the dispatcher's
// image is held to the scalar result whichever path it takes. A new one-buffer code in the format
// table needs a row here too, or EveryTableCodeIsListed fails.
std::vector<Route> Routes()
{
  // The swap works in place on finished RGB pixels, so it has to follow the demosaic.
  const Expect gbrg = [](int w, int h, const uint8_t* f, size_t, uint8_t* img) {
    sgbrg8_2_rgb24(w, h, f, img);
    SwapRedBluePPM_C(img, w, h);
  };
  // The one route that uses the frame length. The decoder takes it as its last argument, after the
  // image, unlike the Expect order.
  const Expect sonix = [](int w, int h, const uint8_t* f, size_t len, uint8_t* img) {
    sonix_2_rgb24(w, h, f, img, len);
  };
  // Wraps a Bayer converter so that red and blue are exchanged in its output. This lets two sample
  // orders share one demosaic: the SRGGB rows use the sbggr converters with the swap, and the
  // SGBRG rows use the sgbrg converters with it, while SGRBG takes those same converters without
  // it.
  const auto swapped = [](Plain fn) -> Expect {
    return [fn](int w, int h, const uint8_t* f, size_t, uint8_t* img) {
      fn(w, h, f, img);
      SwapRedBluePPM_C(img, w, h);
    };
  };
  const Expect grey8 = Via(grey8_2_rgb24_C);
  const Expect grey16 = Via(grey16_2_rgb24_C);
  return {
      // Codes with a converter of their own.
      {V4L2_PIX_FMT_RGB555, Via(rgb555_2_rgb24_C)},
      {V4L2_PIX_FMT_RGB565, Via(rgb565_2_rgb24_C)},
      {V4L2_PIX_FMT_RGB32, Via(rgb32_2_rgb24_C)},
      {V4L2_PIX_FMT_BGR32, Via(bgr32_2_rgb24_C)},
      {V4L2_PIX_FMT_RGB24, Via(rgb24_2_rgb24_C)},
      {V4L2_PIX_FMT_BGR24, Via(bgr24_2_rgb24_C)},
      {V4L2_PIX_FMT_GREY, grey8},
      {V4L2_PIX_FMT_YUYV, Via(yuyv_2_rgb24_C)},
      {V4L2_PIX_FMT_UYVY, Via(uyvy_2_rgb24_C)},
      {V4L2_PIX_FMT_Y41P, Via(yuv411_2_rgb24_C)},
      {V4L2_PIX_FMT_YUV420, Via(yuv420p_2_rgb24_C)},
      {V4L2_PIX_FMT_YVU420, Via(yvu420p_2_rgb24_C)},
      {V4L2_PIX_FMT_YUV411P, Via(yuv411p_2_rgb24_C)},
      {V4L2_PIX_FMT_YUV410, Via(yuv410p_2_rgb24_C)},
      {V4L2_PIX_FMT_YVU410, Via(yvu410p_2_rgb24_C)},
      {V4L2_PIX_FMT_YUV422P, Via(yuv422p_2_rgb24_C)},
      {V4L2_PIX_FMT_SBGGR8, Via(sbggr8_2_rgb24)},  // no swap
      {V4L2_PIX_FMT_SGBRG8, gbrg},                 // demosaic, then red-blue swap
      {V4L2_PIX_FMT_SN9C10X, sonix},
      // Shown as 8-bit grey: palettes unknown, vendor lines, compressed.
      {V4L2_PIX_FMT_HI240, grey8},
      {V4L2_PIX_FMT_PAL8, grey8},
      {V4L2_PIX_FMT_CPIA1, grey8},
      {V4L2_PIX_FMT_SPCA501, grey8},
      {V4L2_PIX_FMT_SPCA505, grey8},
      {V4L2_PIX_FMT_SPCA508, grey8},
      {V4L2_PIX_FMT_SN9C20X_I420, grey8},
      // Codes that share a converter, or are their counterpart's converter
      // applied to their rewritten samples.
      {V4L2_PIX_FMT_RGB332, Via(rgb332_2_rgb24_C)},
      {V4L2_PIX_FMT_RGB444, Via(xrgb444_2_rgb24_C)},
      {V4L2_PIX_FMT_XRGB444, Via(xrgb444_2_rgb24_C)},
      {V4L2_PIX_FMT_ARGB444, Via(xrgb444_2_rgb24_C)},
      {V4L2_PIX_FMT_RGBX444, Via(rgbx444_2_rgb24_C)},
      {V4L2_PIX_FMT_RGBA444, Via(rgbx444_2_rgb24_C)},
      {V4L2_PIX_FMT_XBGR444, Via(xbgr444_2_rgb24_C)},
      {V4L2_PIX_FMT_ABGR444, Via(xbgr444_2_rgb24_C)},
      {V4L2_PIX_FMT_BGRX444, Via(bgrx444_2_rgb24_C)},
      {V4L2_PIX_FMT_BGRA444, Via(bgrx444_2_rgb24_C)},
      {V4L2_PIX_FMT_XRGB555, Via(rgb555_2_rgb24_C)},
      {V4L2_PIX_FMT_ARGB555, Via(rgb555_2_rgb24_C)},
      {V4L2_PIX_FMT_RGBX555, Via(rgbx555_2_rgb24_C)},
      {V4L2_PIX_FMT_RGBA555, Via(rgbx555_2_rgb24_C)},
      {V4L2_PIX_FMT_XBGR555, Via(xbgr555_2_rgb24_C)},
      {V4L2_PIX_FMT_ABGR555, Via(xbgr555_2_rgb24_C)},
      {V4L2_PIX_FMT_BGRX555, Via(bgrx555_2_rgb24_C)},
      {V4L2_PIX_FMT_BGRA555, Via(bgrx555_2_rgb24_C)},
      {V4L2_PIX_FMT_RGB555X, Via(rgb555x_2_rgb24_C)},
      {V4L2_PIX_FMT_XRGB555X, Via(rgb555x_2_rgb24_C)},
      {V4L2_PIX_FMT_ARGB555X, Via(rgb555x_2_rgb24_C)},
      {V4L2_PIX_FMT_RGB565X, Via(rgb565x_2_rgb24_C)},
      {V4L2_PIX_FMT_BGR666, Via(bgr666_2_rgb24_C)},
      {V4L2_PIX_FMT_XBGR32, Via(bgr32_2_rgb24_C)},
      {V4L2_PIX_FMT_ABGR32, Via(bgr32_2_rgb24_C)},
      {V4L2_PIX_FMT_RGBX32, Via(rgb32_2_rgb24_C)},
      {V4L2_PIX_FMT_RGBA32, Via(rgb32_2_rgb24_C)},
      {V4L2_PIX_FMT_XRGB32, Via(xrgb32_2_rgb24_C)},
      {V4L2_PIX_FMT_ARGB32, Via(xrgb32_2_rgb24_C)},
      {V4L2_PIX_FMT_BGRX32, Via(xbgr32_2_rgb24_C)},
      {V4L2_PIX_FMT_BGRA32, Via(xbgr32_2_rgb24_C)},
      {V4L2_PIX_FMT_HSV24, Via(hsv24_2_rgb24_C)},
      {V4L2_PIX_FMT_HSV32, Via(hsv32_2_rgb24_C)},
      {V4L2_PIX_FMT_Y10, Via(y10_2_rgb24_C)},
      {V4L2_PIX_FMT_Y12, Via(y12_2_rgb24_C)},
      {V4L2_PIX_FMT_Y14, Via(y14_2_rgb24_C)},
      {V4L2_PIX_FMT_Y16, grey16},
      {V4L2_PIX_FMT_Y16_BE, Via(y16be_2_rgb24_C)},
      {V4L2_PIX_FMT_Y10P, Via(y10p_2_rgb24_C)},
      {v4l2_fourcc('Y', '1', '2', 'P'), Via(y12p_2_rgb24_C)},
      {v4l2_fourcc('Y', '1', '4', 'P'), Via(y14p_2_rgb24_C)},
      {V4L2_PIX_FMT_Y10BPACK, Via(y10b_2_rgb24_C)},
      {V4L2_PIX_FMT_YVYU, Via(yvyu_2_rgb24_C)},
      {V4L2_PIX_FMT_VYUY, Via(vyuy_2_rgb24_C)},
      {V4L2_PIX_FMT_YYUV, Via(yyuv_2_rgb24_C)},
      {V4L2_PIX_FMT_YUV24, Via(yuv24_2_rgb24_C)},
      {V4L2_PIX_FMT_YUV444, Via(yuv444_2_rgb24_C)},
      {V4L2_PIX_FMT_YUV555, Via(yuv555_2_rgb24_C)},
      {V4L2_PIX_FMT_YUV565, Via(yuv565_2_rgb24_C)},
      {V4L2_PIX_FMT_YUV32, Via(ayuv32_2_rgb24_C)},
      {V4L2_PIX_FMT_AYUV32, Via(ayuv32_2_rgb24_C)},
      {V4L2_PIX_FMT_XYUV32, Via(ayuv32_2_rgb24_C)},
      {V4L2_PIX_FMT_VUYA32, Via(vuya32_2_rgb24_C)},
      {V4L2_PIX_FMT_VUYX32, Via(vuya32_2_rgb24_C)},
      {V4L2_PIX_FMT_YUVA32, Via(yuva32_2_rgb24_C)},
      {V4L2_PIX_FMT_YUVX32, Via(yuva32_2_rgb24_C)},
      {V4L2_PIX_FMT_NV12, Via(nv12_2_rgb24_C)},
      {V4L2_PIX_FMT_NV21, Via(nv21_2_rgb24_C)},
      {V4L2_PIX_FMT_NV16, Via(nv16_2_rgb24_C)},
      {V4L2_PIX_FMT_NV61, Via(nv61_2_rgb24_C)},
      {V4L2_PIX_FMT_NV24, Via(nv24_2_rgb24_C)},
      {V4L2_PIX_FMT_NV42, Via(nv42_2_rgb24_C)},
      {V4L2_PIX_FMT_P010, Via(p010_2_rgb24_C)},
      {V4L2_PIX_FMT_SGRBG8, Via(sgbrg8_2_rgb24_C)},  // the GBRG demosaic, no swap
      {V4L2_PIX_FMT_SRGGB8, swapped(sbggr8_2_rgb24_C)},
      {V4L2_PIX_FMT_SBGGR10, Via(sbggr10_2_rgb24_C)},
      {V4L2_PIX_FMT_SGBRG10, swapped(sgbrg10_2_rgb24_C)},
      {V4L2_PIX_FMT_SGRBG10, Via(sgbrg10_2_rgb24_C)},
      {V4L2_PIX_FMT_SRGGB10, swapped(sbggr10_2_rgb24_C)},
      {V4L2_PIX_FMT_SBGGR12, Via(sbggr12_2_rgb24_C)},
      {V4L2_PIX_FMT_SGBRG12, swapped(sgbrg12_2_rgb24_C)},
      {V4L2_PIX_FMT_SGRBG12, Via(sgbrg12_2_rgb24_C)},
      {V4L2_PIX_FMT_SRGGB12, swapped(sbggr12_2_rgb24_C)},
      {V4L2_PIX_FMT_SBGGR14, Via(sbggr14_2_rgb24_C)},
      {V4L2_PIX_FMT_SGBRG14, swapped(sgbrg14_2_rgb24_C)},
      {V4L2_PIX_FMT_SGRBG14, Via(sgbrg14_2_rgb24_C)},
      {V4L2_PIX_FMT_SRGGB14, swapped(sbggr14_2_rgb24_C)},
      {V4L2_PIX_FMT_SBGGR16, Via(sbggr16_2_rgb24_C)},
      {V4L2_PIX_FMT_SGBRG16, swapped(sgbrg16_2_rgb24_C)},
      {V4L2_PIX_FMT_SGRBG16, Via(sgbrg16_2_rgb24_C)},
      {V4L2_PIX_FMT_SRGGB16, swapped(sbggr16_2_rgb24_C)},
      {V4L2_PIX_FMT_SBGGR10P, Via(sbggr10p_2_rgb24_C)},
      {V4L2_PIX_FMT_SGBRG10P, swapped(sgbrg10p_2_rgb24_C)},
      {V4L2_PIX_FMT_SGRBG10P, Via(sgbrg10p_2_rgb24_C)},
      {V4L2_PIX_FMT_SRGGB10P, swapped(sbggr10p_2_rgb24_C)},
      {V4L2_PIX_FMT_SBGGR12P, Via(sbggr12p_2_rgb24_C)},
      {V4L2_PIX_FMT_SGBRG12P, swapped(sgbrg12p_2_rgb24_C)},
      {V4L2_PIX_FMT_SGRBG12P, Via(sgbrg12p_2_rgb24_C)},
      {V4L2_PIX_FMT_SRGGB12P, swapped(sbggr12p_2_rgb24_C)},
      {V4L2_PIX_FMT_SBGGR14P, Via(sbggr14p_2_rgb24_C)},
      {V4L2_PIX_FMT_SGBRG14P, swapped(sgbrg14p_2_rgb24_C)},
      {V4L2_PIX_FMT_SGRBG14P, Via(sgbrg14p_2_rgb24_C)},
      {V4L2_PIX_FMT_SRGGB14P, swapped(sbggr14p_2_rgb24_C)},
      // Pass-through copy.
      {V4L2_PIX_FMT_Y4, kCopy},
      {V4L2_PIX_FMT_Y6, kCopy},
      {V4L2_PIX_FMT_HM12, kCopy},
      {V4L2_PIX_FMT_SGRBG10DPCM8, kCopy},
      {V4L2_PIX_FMT_MJPEG, kCopy},
      {V4L2_PIX_FMT_JPEG, kCopy},
      {V4L2_PIX_FMT_DV, kCopy},
      {V4L2_PIX_FMT_MPEG, kCopy},
      {V4L2_PIX_FMT_WNVA, kCopy},
      {V4L2_PIX_FMT_PWC1, kCopy},
      {V4L2_PIX_FMT_PWC2, kCopy},
      {V4L2_PIX_FMT_ET61X251, kCopy},
      {V4L2_PIX_FMT_SPCA561, kCopy},
      {V4L2_PIX_FMT_PAC207, kCopy},
      {V4L2_PIX_FMT_MR97310A, kCopy},
      {V4L2_PIX_FMT_SN9C2028, kCopy},
      {V4L2_PIX_FMT_SQ905C, kCopy},
      {V4L2_PIX_FMT_OV511, kCopy},
      {V4L2_PIX_FMT_OV518, kCopy},
      {V4L2_PIX_FMT_STV0680, kCopy},
      {V4L2_PIX_FMT_TM6000, kCopy},
      // Not in the table.
      {v4l2_fourcc('D', 'V', 'S', 'D'), kCopy},
      {v4l2_fourcc('y', 'u', 'y', 'v'), kCopy},
      {0, kCopy},
      {0xFFFFFFFFu, kCopy},
  };
}

// Turns a code into its four characters for failure messages. The first character sits in the
// lowest byte, so byte i is reached by shifting right 8 * i bits. Code 0 gives four NUL
// characters, not an empty string.
std::string FourCC(uint32_t c)
{
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((c >> (8 * i)) & 0xFF);
  return s;
}

// What the dispatcher should leave in a zero-filled image.
std::vector<uint8_t> ExpectedImage(const Route& r, int w, int h, const std::vector<uint8_t>& frame, uint32_t count)
{
  // Zero-filled like the image in Dispatch, so bytes that neither side writes compare equal. An
  // 8x6 image is 144 bytes.
  std::vector<uint8_t> image(static_cast<size_t>(w) * h * 3, 0);
  // A converting route ignores count, so its expected image is the same for every count a test
  // passes.
  if (r.expect) {
    r.expect(w, h, frame.data(), frame.size(), image.data());
  } else {
    // The copy stops at the smallest of the three sizes. With a 144-byte image and a 192-byte
    // frame, count 100 copies 100 bytes and count 1000000 copies 144. The explicit size_t is
    // needed because count is a uint32_t.
    const size_t n = std::min<size_t>({count, image.size(), frame.size()});
    std::copy_n(frame.begin(), n, image.begin());
  }
  return image;
}

// Runs the dispatcher with the frame and the image each ending against a protected page, so a read
// or write past either end faults at once. The image has exactly w * h * 3 bytes, so w and h must
// be small and not negative.
std::vector<uint8_t> Dispatch(uint32_t code, int w, int h, const std::vector<uint8_t>& frame, uint32_t count)
{
  // For an empty frame the data pointer is the first byte of the protected page, so reading even
  // one byte faults.
  GuardedBuffer src(frame.size());
  src.Fill(frame);
  GuardedBuffer image(static_cast<size_t>(w) * h * 3);
  std::memset(image.data(), 0, image.size());
  ConvertV4L2FormatToRGB24(src.data(), image.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), code, count,
                           frame.size());
  return image.Contents();
}

TEST(Conversions, EveryCodeLandsAsItsRouteSays)
{
  const int w = 8, h = 6;
  // Four bytes a pixel, 192 in all, covers the 32-bit formats, the widest in the list. The
  // expected converters get no length and would overrun a shorter frame. The fixed seed makes
  // failures repeatable.
  const auto frame = RandomBytes(static_cast<size_t>(w) * h * 4, 42);
  for (const auto& r : Routes()) {
    // For copied codes these counts mean nothing copied, a cut inside the 144-byte image, and a
    // clip to the image size. For converted codes all three must give the same image.
    for (const uint32_t count : {0u, 100u, 1000000u}) {
      EXPECT_EQ(Dispatch(r.code, w, h, frame, count), ExpectedImage(r, w, h, frame, count))
          << "\"" << FourCC(r.code) << "\" with pass-through count " << count;
    }
  }
}

// The list above is written out independently of the format table: every
// code the table routes for one buffer must be in it.
TEST(Conversions, EveryTableCodeIsListed)
{
  const auto routes = Routes();
  for (size_t i = 0; i < kPixelFormatCount; ++i) {
    const PixelFormatInfo& f = kPixelFormats[i];
    // Formats spread over several buffers are skipped, since ConvertV4L2FormatToRGB24 takes a
    // single frame pointer.
    if (f.buffers != kOneBuffer) continue;
    // Checks presence only, and in one direction: the list may also hold codes the table lacks,
    // such as 0. Whether the route is right is for EveryCodeLandsAsItsRouteSays to show.
    const bool listed = std::any_of(routes.begin(), routes.end(), [&](const Route& r) { return r.code == f.code; });
    EXPECT_TRUE(listed) << f.name;
  }
}

TEST(Conversions, PassThroughCopiesAtMostCountImageAndFrame)
{
  const auto frame = RandomBytes(50, 3);
  struct Case {
    int w, h;
    size_t frameLen;
    uint32_t count;
    // The expected number of bytes copied, written out by hand so that this test does not lean on
    // the minimum taken in ExpectedImage.
    size_t copied;
  };
  // The 4x4 images hold 48 bytes and the 10x10 ones 300. In the last case count is 40 but the
  // frame has only 30 bytes, so 30 are copied. No frameLen may exceed the 50 random bytes above.
  const Case cases[] = {
      {4, 4, 50, 0, 0},        // count 0: the image stays black
      {4, 4, 50, 20, 20},      // a compressed frame's used bytes, zeros behind
      {4, 4, 50, 4000, 48},    // clipped to the image
      {10, 10, 50, 4000, 50},  // clipped to the frame
      {10, 10, 30, 40, 30},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> f(frame.begin(), frame.begin() + static_cast<long>(c.frameLen));
    const auto image = Dispatch(V4L2_PIX_FMT_MJPEG, c.w, c.h, f, c.count);
    std::vector<uint8_t> want(static_cast<size_t>(c.w) * c.h * 3, 0);
    std::copy_n(f.begin(), c.copied, want.begin());
    EXPECT_EQ(image, want) << c.w << "x" << c.h << " frame " << c.frameLen << " count " << c.count;
  }
}

// A short frame converts as if zero-padded to what its format needs; the
// frame ends against a protected page, so any overread faults.
TEST(Conversions, ShortFramesConvertAsZeroPadded)
{
  // 120 pixels, so the lengths below fall at telling places: 120 bytes is a whole frame at one
  // byte a pixel, 239 is one byte short of a frame at two, and 57 ends partway through a row.
  const int w = 20, h = 6;
  const auto full = RandomBytes(static_cast<size_t>(w) * h * 4, 11);
  for (const auto& r : Routes()) {
    // Copied codes are skipped as well, because the count of 0 used here would copy nothing.
    if (!r.expect || r.code == V4L2_PIX_FMT_SN9C10X) continue;  // the decoder bounds itself
    for (const size_t len : {size_t{0}, size_t{1}, size_t{57}, size_t{120}, size_t{239}}) {
      // Padded to the full 480 bytes, not just to the format's need, so the expected converters
      // can read without a length.
      std::vector<uint8_t> padded(full.size(), 0);
      std::copy_n(full.begin(), len, padded.begin());
      const std::vector<uint8_t> shortFrame(full.begin(), full.begin() + static_cast<long>(len));
      EXPECT_EQ(Dispatch(r.code, w, h, shortFrame, 0), ExpectedImage(r, w, h, padded, 0))
          << "\"" << FourCC(r.code) << "\" frame of " << len << " bytes";
    }
  }
}

// Sizes whose byte counts do not fit the converters' 32-bit arithmetic are
// not converted (the image keeps its zero fill); the copy is still bounded.
TEST(Conversions, HugeSizesConvertNothingAndStayInBounds)
{
  const std::vector<uint8_t> frame(64, 0x5A);
  // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, and 0xFFFFFFFF becomes -1 when taken as an
  // int.
  const struct {
    uint32_t w, h;
  } sizes[] = {{0xFFFFFFFFu, 1}, {1, 0xFFFFFFFFu}, {65536, 65536}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const auto& s : sizes) {
    for (const auto& r : Routes()) {
      // The image nominally holds w x h x 3 bytes; only the first 64 may be touched.
      GuardedBuffer src(frame.size());
      src.Fill(frame);
      // An image of the nominal size could not be allocated, so Dispatch is not used here. The
      // protected page makes a write to a 65th byte fault.
      GuardedBuffer image(64);
      std::memset(image.data(), 0, 64);
      ConvertV4L2FormatToRGB24(src.data(), image.data(), s.w, s.h, r.code, 64, frame.size());
      // Converted codes must leave the zeros alone, while copied codes deliver all 64 frame bytes,
      // as count, frame and buffer are all 64.
      const std::vector<uint8_t> want = r.expect ? std::vector<uint8_t>(64, 0) : frame;
      EXPECT_EQ(image.Contents(), want) << "\"" << FourCC(r.code) << "\" " << s.w << "x" << s.h;
    }
  }
}

TEST(Conversions, EmptyImagesWriteNothing)
{
  const std::vector<uint8_t> frame(64, 0x5A);
  for (const auto& r : Routes()) {
    // Each size has no pixels, though count and the frame are both 64 bytes, so the empty image is
    // the only thing that limits the copy.
    for (const auto& [w, h] : {std::pair{0u, 0u}, std::pair{0u, 7u}, std::pair{7u, 0u}}) {
      // The canary differs from the frame's 0x5A, so a single copied byte would show.
      uint8_t canary = 0xEE;
      ConvertV4L2FormatToRGB24(frame.data(), &canary, w, h, r.code, 64, frame.size());
      EXPECT_EQ(canary, 0xEE) << "\"" << FourCC(r.code) << "\"";
    }
  }
}

}  // namespace
