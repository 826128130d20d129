// libFuzzer target: ConvertV4L2FormatToRGB24 and ConvertV4L2FramePlanesToRGB24
// with random pixel format codes (mostly those of the format table, for one
// buffer and for a buffer per plane), sizes, pass-through counts, frame lengths, row strides
// and plane counts. Every plane and the image are heap blocks of exactly
// their length, so under AddressSanitizer any read past a plane or write past
// the image faults.
//
// Input layout (little-endian), missing bytes read as 0:
//   [0]      code choice: below 200 a code of the format table (choice mod
//            its rows), 200..215 "DVSD" (unknown, upper case), 216..231 a
//            multi-planar code of the table (or an unknown one past them),
//            else the raw code in [1..4]
//   [1..4]   raw code
//   [5..6]   width  (mod 300)     [7..8] height (mod 300); the height is halved
//            until width x height <= kMaxPixels
//   [9..12]  pass-through count
//   [13..16] frame length (plane 0's), mod (width x height x 4 + 65)
//   [17]     planes: 0 the packed frame alone; 1..3 that many planes through
//            ConvertV4L2FramePlanesToRGB24 (else 1)
//   [18..23] bytesperline of planes 0, 1, 2 (16 bits each, mod 4096)
//   [24..27] lengths of planes 1 and 2 (16 bits each, mod (width x height + 65))
//   [28..]   frame bytes; past the input's end every plane repeats them (or 0x5A)
//
// For the Bayer codes the demosaic in use is also checked against the
// pixel-by-pixel one on the same (possibly short, possibly padded) frame.
// For MJPG and JPEG the frame bytes alone (not repeated) are decoded as a
// JPEG, whole and in strips of 1 + [18] mod 32 rows, which must agree. Frames
// of planes that convert row for row are also converted in strips of 16, 32
// or 48 rows, which must equal the whole image.
#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "convert/Conversions.h"
#include "convert/Converters.h"
#include "convert/JpegDecoder.h"
#include "convert/PixelFormats.h"

namespace {

constexpr uint32_t FourCC(const char (&s)[5])
{
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

constexpr uint32_t kMaxPixels = 40000;
constexpr uint32_t kMaxComparedPixels = 4096;  // the pixel-by-pixel demosaic is slow
constexpr size_t kHeaderBytes = 28;

// The n-th code of the format table for a buffer per plane, or past them a
// multi-planar code the table lacks.
uint32_t MultiPlaneCode(uint32_t n)
{
  for (size_t i = 0; i < kPixelFormatCount; ++i) {
    if (kPixelFormats[i].buffers == kBufferPerPlane && n-- == 0) return kPixelFormats[i].code;
  }
  return FourCC("NM24");
}

uint32_t ReadLE(const uint8_t* data, size_t size, size_t at, int bytes)
{
  uint32_t v = 0;
  for (int k = 0; k < bytes; ++k) {
    if (at + k < size) v |= static_cast<uint32_t>(data[at + k]) << (8 * k);
  }
  return v;
}

// The demosaic of a frame whose rows lie `stride` bytes apart, at the level
// in use, against the pixel-by-pixel definition on the same pixels packed.
void CheckBayer(int pattern, int w, int h, const uint8_t* frame, size_t stride, size_t len)
{
  const size_t uw = static_cast<size_t>(w);
  if (stride < uw) stride = uw;
  const size_t image = uw * static_cast<size_t>(h) * 3;
  std::unique_ptr<uint8_t[]> packed(new uint8_t[uw * static_cast<size_t>(h)]);
  size_t present = 0;
  for (size_t r = 0; r < static_cast<size_t>(h); ++r) {
    for (size_t c = 0; c < uw && r * stride + c < len; ++c) packed[present++] = frame[r * stride + c];
  }
  std::unique_ptr<uint8_t[]> fast(new uint8_t[image]);
  std::unique_ptr<uint8_t[]> slow(new uint8_t[image]);
  bayer8_2_rgb24_at(SimdLevelInUse(), pattern, w, h, frame, stride, len, fast.get());
  bayer8_2_rgb24_by_pixel(pattern, w, h, packed.get(), present, slow.get());
  if (memcmp(fast.get(), slow.get(), image) != 0) abort();
}

// The frame converted in strips of `strip_rows` rows (each in a heap block of
// exactly its size) must equal its whole conversion.
void CheckStrips(const FramePlane* planes, uint32_t count, const uint8_t* whole, uint32_t width, uint32_t height,
                 uint32_t pixfmt, uint32_t strip_rows)
{
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  for (uint32_t first = 0; first < height; first += strip_rows) {
    const uint32_t rows = height - first < strip_rows ? height - first : strip_rows;
    std::unique_ptr<uint8_t[]> strip(new uint8_t[rows * row_bytes + 1]);
    ConvertV4L2FrameRowsToRGB24(planes, count, strip.get(), width, height, pixfmt, first, rows);
    if (memcmp(strip.get(), whole + first * row_bytes, rows * row_bytes) != 0) abort();
  }
}

struct Strips {
  uint8_t* image;
  size_t row_bytes;
};

// The JPEG decoded whole and in strips (each strip copied to its place).
void CheckJpeg(uint32_t width, uint32_t height, const uint8_t* payload, size_t payload_len, uint32_t strip_rows)
{
  const size_t image_bytes = static_cast<size_t>(width) * height * 3;
  std::unique_ptr<uint8_t[]> jpeg(new uint8_t[payload_len ? payload_len : 1]);
  if (payload_len) memcpy(jpeg.get(), payload, payload_len);
  std::unique_ptr<uint8_t[]> whole(new uint8_t[image_bytes]);
  const JpegDecodeResult a = jpeg_2_rgb24(width, height, jpeg.get(), payload_len, whole.get());
  std::unique_ptr<uint8_t[]> pieced(new uint8_t[image_bytes]);
  std::unique_ptr<uint8_t[]> strip(new uint8_t[static_cast<size_t>(width) * 3 * strip_rows]);
  Strips target{pieced.get(), static_cast<size_t>(width) * 3};
  const auto done = [](void* context, const uint8_t* rows, uint32_t first_row, uint32_t row_count) {
    const Strips* t = static_cast<const Strips*>(context);
    if (row_count) memcpy(t->image + first_row * t->row_bytes, rows, row_count * t->row_bytes);
    return true;
  };
  const JpegDecodeResult b =
      jpeg_2_rgb24_strips(width, height, jpeg.get(), payload_len, strip.get(), strip_rows, done, &target);
  if (a.status != b.status) abort();
  if (a.status != kJpegUndecodable && memcmp(whole.get(), pieced.get(), image_bytes) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const uint32_t choice = ReadLE(data, size, 0, 1);
  uint32_t pixfmt;
  if (choice < 200) {
    pixfmt = kPixelFormats[choice % kPixelFormatCount].code;
  } else if (choice < 216) {
    pixfmt = FourCC("DVSD");
  } else if (choice < 232) {
    pixfmt = MultiPlaneCode(choice - 216);
  } else {
    pixfmt = ReadLE(data, size, 1, 4);
  }
  const uint32_t width = ReadLE(data, size, 5, 2) % 300;
  uint32_t height = ReadLE(data, size, 7, 2) % 300;
  while (width * height > kMaxPixels) height /= 2;
  const uint32_t minbuffersize = ReadLE(data, size, 9, 4);
  const size_t pixels = static_cast<size_t>(width) * height;
  const size_t frame_len = ReadLE(data, size, 13, 4) % (pixels * 4 + 65);

  const uint8_t* payload = size > kHeaderBytes ? data + kHeaderBytes : nullptr;
  const size_t payload_len = size > kHeaderBytes ? size - kHeaderBytes : 0;
  const auto fill = [&](size_t n) {
    std::unique_ptr<uint8_t[]> p(new uint8_t[n]);
    for (size_t i = 0; i < n; ++i) p[i] = payload_len != 0 ? payload[i % payload_len] : 0x5A;
    return p;
  };
  std::unique_ptr<uint8_t[]> frame = fill(frame_len);
  std::unique_ptr<uint8_t[]> image(new uint8_t[pixels * 3]());

  const uint32_t num_planes = ReadLE(data, size, 17, 1);
  if (num_planes == 0) {
    ConvertV4L2FormatToRGB24(frame.get(), image.get(), width, height, pixfmt, minbuffersize, frame_len);
  } else {
    const uint32_t count = num_planes <= 3 ? num_planes : 1;
    std::unique_ptr<uint8_t[]> extra[2];
    FramePlane planes[3];
    planes[0] = FramePlane{frame.get(), frame_len, ReadLE(data, size, 18, 2) % 4096};
    for (uint32_t k = 1; k < count; ++k) {
      const size_t len = ReadLE(data, size, 22 + 2 * k, 2) % (pixels + 65);
      extra[k - 1] = fill(len);
      planes[k] = FramePlane{extra[k - 1].get(), len, ReadLE(data, size, 18 + 2 * k, 2) % 4096};
    }
    ConvertV4L2FramePlanesToRGB24(planes, count, image.get(), width, height, pixfmt, minbuffersize);
    if (FrameConvertsInStrips(count, width, height, pixfmt, V4L2_FIELD_NONE)) {
      CheckStrips(planes, count, image.get(), width, height, pixfmt, 16 * (1 + ReadLE(data, size, 17, 1) % 3));
    }
  }

  if (pixfmt == FourCC("MJPG") || pixfmt == FourCC("JPEG")) {
    CheckJpeg(width, height, payload, payload_len, 1 + ReadLE(data, size, 18, 1) % 32);
  }
  if ((pixfmt == FourCC("BA81") || pixfmt == FourCC("GBRG")) && pixels != 0 && pixels <= kMaxComparedPixels) {
    CheckBayer(pixfmt == FourCC("BA81") ? kBayerBggr : kBayerGbrg, static_cast<int>(width), static_cast<int>(height),
               frame.get(), num_planes ? ReadLE(data, size, 18, 2) % 4096 : 0, frame_len);
  }
  return 0;
}
