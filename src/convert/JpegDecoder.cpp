#include "convert/JpegDecoder.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#if VIDPROBE_HAVE_LIBJPEG

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// After it: the error codes and ERREXIT.
#include <jerror.h>

static_assert(kJpegMessageSize >= JMSG_LENGTH_MAX, "room for any libjpeg message");

bool is_jpeg_format(uint32_t pixfmt)
{
  return pixfmt == V4L2_PIX_FMT_MJPEG || pixfmt == V4L2_PIX_FMT_JPEG;
}

namespace {

// libjpeg reports a hard error through error_exit, which must not return:
// it jumps back to the decode's start. Warnings are collected, the first one
// kept as the frame's message; trace messages are dropped. Nothing goes to
// standard error.
struct ErrorSink {
  jpeg_error_mgr mgr;  // first: libjpeg hands back &mgr as cinfo->err
  jmp_buf escape;
  JpegDecodeResult* result;
};

void on_error(j_common_ptr cinfo)
{
  ErrorSink* sink = reinterpret_cast<ErrorSink*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, sink->result->message);
  std::longjmp(sink->escape, 1);
}

void on_message(j_common_ptr cinfo, int level)
{
  if (level >= 0) return;
  ErrorSink* sink = reinterpret_cast<ErrorSink*>(cinfo->err);
  if (cinfo->err->num_warnings++ == 0) (*cinfo->err->format_message)(cinfo, sink->result->message);
}

void on_output(j_common_ptr) {}

void attach_error_sink(ErrorSink& sink, JpegDecodeResult* result)
{
  jpeg_std_error(&sink.mgr);
  sink.mgr.error_exit = on_error;
  sink.mgr.emit_message = on_message;
  sink.mgr.output_message = on_output;
  sink.result = result;
}

// The Huffman tables the JPEG norm gives as typical (its Annex K), which
// Motion-JPEG frames imply when they carry none: luminance and chrominance,
// DC and AC. They are the tables libjpeg's encoder sets by default, so they
// are taken from there, once.
struct StandardTables {
  JHUFF_TBL dc[2];
  JHUFF_TBL ac[2];
  bool ready;
};

StandardTables build_standard_tables()
{
  StandardTables tables{};
  JpegDecodeResult unused{};
  ErrorSink sink;
  jpeg_compress_struct cinfo;
  attach_error_sink(sink, &unused);
  cinfo.err = &sink.mgr;
  if (setjmp(sink.escape) != 0) {
    jpeg_destroy_compress(&cinfo);
    return tables;
  }
  jpeg_create_compress(&cinfo);
  cinfo.in_color_space = JCS_RGB;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  for (int i = 0; i < 2; ++i) {
    tables.dc[i] = *cinfo.dc_huff_tbl_ptrs[i];
    tables.ac[i] = *cinfo.ac_huff_tbl_ptrs[i];
  }
  tables.ready = true;
  jpeg_destroy_compress(&cinfo);
  return tables;
}

// Tables 0 and 1 (luminance, chrominance) that the frame left undefined get
// the standard ones. Only a sequential Huffman-coded frame is mended: a
// progressive one may define its tables later, between scans. Says whether
// a table the first scan uses was missing.
bool supply_missing_tables(jpeg_decompress_struct& cinfo)
{
  if (cinfo.progressive_mode || cinfo.arith_code) return false;
  static const StandardTables standard = build_standard_tables();
  if (!standard.ready) return false;
  bool used_missing = false;
  for (int i = 0; i < cinfo.comps_in_scan; ++i) {
    const jpeg_component_info* c = cinfo.cur_comp_info[i];
    const bool dc_missing = c->dc_tbl_no < 2 && cinfo.dc_huff_tbl_ptrs[c->dc_tbl_no] == nullptr;
    const bool ac_missing = c->ac_tbl_no < 2 && cinfo.ac_huff_tbl_ptrs[c->ac_tbl_no] == nullptr;
    used_missing = used_missing || dc_missing || ac_missing;
  }
  for (int i = 0; i < 2; ++i) {
    if (cinfo.dc_huff_tbl_ptrs[i] == nullptr) {
      cinfo.dc_huff_tbl_ptrs[i] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&cinfo));
      *cinfo.dc_huff_tbl_ptrs[i] = standard.dc[i];
    }
    if (cinfo.ac_huff_tbl_ptrs[i] == nullptr) {
      cinfo.ac_huff_tbl_ptrs[i] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&cinfo));
      *cinfo.ac_huff_tbl_ptrs[i] = standard.ac[i];
    }
  }
  return used_missing;
}

// A frame claiming a huge size must not make the decoder take memory without
// bound (a progressive JPEG keeps all its coefficients): past this the
// decoder gives up with its own error.
constexpr long kDecoderMemoryLimit = 256L << 20;

// Rows asked of the decoder at once (it returns at most its own row group).
constexpr uint32_t kRowsPerRead = 16;

struct StripTarget {
  uint32_t width;
  uint32_t height;
  uint8_t* strip;
  uint32_t strip_rows;
  JpegStripDone done;
  void* context;
};

// The decode after the header: rows straight into the strip where the JPEG
// is no wider than the image, else through one row of the decoder's own
// memory, cut to the image. Returns false when the strip consumer stopped.
bool decode_rows(jpeg_decompress_struct& cinfo, const StripTarget& t)
{
  jpeg_start_decompress(&cinfo);
  const uint32_t jpeg_rows = std::min<uint32_t>(cinfo.output_height, t.height);
  const size_t row_bytes = size_t{t.width} * 3;
  const size_t decoded_bytes = std::min<size_t>(cinfo.output_width, t.width) * 3;
  JSAMPARRAY wide_row = nullptr;
  if (cinfo.output_width > t.width) {
    wide_row =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, cinfo.output_width * 3, 1);
  }

  for (uint32_t first = 0; first < t.height;) {
    const uint32_t count = std::min(t.strip_rows, t.height - first);
    uint32_t r = 0;
    while (r < count) {
      uint8_t* row = t.strip + r * row_bytes;
      const uint32_t y = first + r;
      if (y >= jpeg_rows) {
        std::memset(row, 0, row_bytes);
        ++r;
        continue;
      }
      JSAMPROW rows[kRowsPerRead];
      const uint32_t wanted = wide_row ? 1 : std::min({count - r, jpeg_rows - y, kRowsPerRead});
      for (uint32_t k = 0; k < wanted; ++k) rows[k] = wide_row ? wide_row[0] : row + k * row_bytes;
      const uint32_t got = jpeg_read_scanlines(&cinfo, rows, wanted);
      if (got == 0) ERREXIT(&cinfo, JERR_INPUT_EOF);  // cannot happen with memory input; never loop
      for (uint32_t k = 0; k < got; ++k) {
        uint8_t* out = row + k * row_bytes;
        if (wide_row) std::memcpy(out, wide_row[0], decoded_bytes);
        if (decoded_bytes < row_bytes) std::memset(out + decoded_bytes, 0, row_bytes - decoded_bytes);
      }
      r += got;
    }
    if (t.done && !t.done(t.context, t.strip, first, count)) return false;
    first += count;
  }

  // Rows past the image's height are not decoded.
  if (cinfo.output_scanline < cinfo.output_height) {
    jpeg_abort_decompress(&cinfo);
  } else {
    jpeg_finish_decompress(&cinfo);
  }
  return true;
}

}  // namespace

JpegDecodeResult jpeg_2_rgb24_strips(uint32_t width, uint32_t height, const uint8_t* frame, size_t length,
                                     uint8_t* strip, uint32_t strip_rows, JpegStripDone done, void* context)
{
  JpegDecodeResult result{};
  const StripTarget target{width, height, strip, strip_rows ? strip_rows : 1, done, context};
  ErrorSink sink;
  jpeg_decompress_struct cinfo;
  attach_error_sink(sink, &result);
  cinfo.err = &sink.mgr;
  if (setjmp(sink.escape) != 0) {
    jpeg_destroy_decompress(&cinfo);
    result.status = kJpegUndecodable;
    return result;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kDecoderMemoryLimit;
  jpeg_mem_src(&cinfo, frame, static_cast<unsigned long>(length));
  jpeg_read_header(&cinfo, TRUE);
  result.jpeg_width = cinfo.image_width;
  result.jpeg_height = cinfo.image_height;
  result.tables_supplied = supply_missing_tables(cinfo);
  cinfo.out_color_space = JCS_RGB;
  cinfo.dct_method = kJpegFastDct ? JDCT_IFAST : JDCT_ISLOW;
  cinfo.do_fancy_upsampling = kJpegFastUpsampling ? FALSE : TRUE;
  if (!decode_rows(cinfo, target)) {
    std::snprintf(result.message, sizeof result.message, "output failed");
    jpeg_destroy_decompress(&cinfo);
    result.status = kJpegUndecodable;
    return result;
  }
  result.status = sink.mgr.num_warnings > 0 ? kJpegDamaged : kJpegDecoded;
  jpeg_destroy_decompress(&cinfo);
  return result;
}

JpegDecodeResult jpeg_2_rgb24(uint32_t width, uint32_t height, const uint8_t* frame, size_t length, uint8_t* ppmimgdata)
{
  return jpeg_2_rgb24_strips(width, height, frame, length, ppmimgdata, height, nullptr, nullptr);
}

#else

// A build without libjpeg (VIDPROBE_JPEG=OFF) decodes nothing: MJPEG and JPEG
// frames get the pass-through copy.
bool is_jpeg_format(uint32_t)
{
  return false;
}

JpegDecodeResult jpeg_2_rgb24_strips(uint32_t, uint32_t, const uint8_t*, size_t, uint8_t*, uint32_t, JpegStripDone,
                                     void*)
{
  JpegDecodeResult result{};
  result.status = kJpegUndecodable;
  std::snprintf(result.message, sizeof result.message, "no JPEG decoder in this build");
  return result;
}

JpegDecodeResult jpeg_2_rgb24(uint32_t width, uint32_t height, const uint8_t* frame, size_t length, uint8_t* ppmimgdata)
{
  return jpeg_2_rgb24_strips(width, height, frame, length, ppmimgdata, height, nullptr, nullptr);
}

#endif
