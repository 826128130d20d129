// MJPEG/JPEG frames of the test pattern, encoded with libjpeg(-turbo), and
// the damage a camera's JPEG stream can show.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vcam/Internal.h"

#if VCAM_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

namespace vcam {

#if VCAM_HAVE_LIBJPEG

namespace {

struct EncodeErrors {
  jpeg_error_mgr mgr;
  jmp_buf escape;
};

void OnEncodeError(j_common_ptr cinfo)
{
  std::longjmp(reinterpret_cast<EncodeErrors*>(cinfo->err)->escape, 1);
}

// Baseline JPEG of the pattern: quality 85, 4:2:2 (as UVC cameras send) or
// 4:2:0, the standard Huffman tables (no optimised ones: those are what a
// frame without tables implies).
std::vector<uint8_t> Encode(uint32_t frame, uint32_t width, uint32_t height, bool chroma_420)
{
  std::vector<uint8_t> rgb = pattern_rgb(frame, width, height);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EncodeErrors errors;
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = OnEncodeError;
  if (setjmp(errors.escape) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  cinfo.comp_info[0].h_samp_factor = 2;
  cinfo.comp_info[0].v_samp_factor = chroma_420 ? 2 : 1;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rgb.data() + size_t{cinfo.next_scanline} * width * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

}  // namespace

bool jpeg_encoder_built()
{
  return true;
}

#else

namespace {

std::vector<uint8_t> Encode(uint32_t, uint32_t, uint32_t, bool)
{
  return {};
}

}  // namespace

bool jpeg_encoder_built()
{
  return false;
}

#endif

namespace {

// Where the entropy-coded data of the first scan starts: just past the SOS
// segment. 0 when there is none.
size_t ScanStart(const std::vector<uint8_t>& j)
{
  for (size_t i = 2; i + 4 <= j.size();) {
    if (j[i] != 0xFF) return 0;
    const uint8_t marker = j[i + 1];
    const size_t length = size_t{j[i + 2]} << 8 | j[i + 3];
    if (marker == 0xDA) return i + 2 + length;
    i += 2 + length;
  }
  return 0;
}

}  // namespace

std::vector<uint8_t> strip_huffman_tables(const std::vector<uint8_t>& jpeg)
{
  const uint8_t* const bytes = jpeg.data();
  std::vector<uint8_t> out(bytes, bytes + std::min<size_t>(2, jpeg.size()));
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
    const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
    const size_t end = std::min(jpeg.size(), i + 2 + length);
    if (jpeg[i + 1] != 0xC4) out.insert(out.end(), bytes + i, bytes + end);
    i = end;
  }
  out.insert(out.end(), bytes + std::min(i, jpeg.size()), bytes + jpeg.size());
  return out;
}

std::vector<uint8_t> encode_jpeg(uint32_t frame, uint32_t width, uint32_t height, const JpegStream& stream)
{
  const bool faulty = stream.fault != JpegFault::none && (stream.fault_frame < 0 || stream.fault_frame == frame);
  const JpegFault fault = faulty ? stream.fault : JpegFault::none;
  if (fault == JpegFault::empty || width == 0 || height == 0) return {};
  if (fault == JpegFault::other_size) {
    width = std::max<uint32_t>(1, width / 2);
    height = std::max<uint32_t>(1, height / 2);
  }
  std::vector<uint8_t> jpeg = Encode(frame, width, height, stream.chroma_420);
  if (!stream.huffman_tables) jpeg = strip_huffman_tables(jpeg);
  if (fault == JpegFault::truncated) jpeg.resize(jpeg.size() / 2);
  if (fault == JpegFault::corrupt) {
    // A run of entropy-coded bytes in the middle of the scan flipped, never
    // into a marker: the header stays valid, the data goes wrong.
    const size_t start = ScanStart(jpeg);
    if (start != 0 && jpeg.size() > start + 2) {
      const size_t from = start + (jpeg.size() - 2 - start) / 3;
      const size_t to = std::min(jpeg.size() - 2, from + 48);
      for (size_t i = from; i < to; ++i) {
        if (jpeg[i] == 0xFF || (i > 0 && jpeg[i - 1] == 0xFF)) continue;
        const uint8_t flipped = jpeg[i] ^ 0x5A;
        jpeg[i] = flipped == 0xFF ? 0xFE : flipped;
      }
    }
  }
  return jpeg;
}

}  // namespace vcam
