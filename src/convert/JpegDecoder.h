// MJPEG and JPEG frames decoded into RGB24 with libjpeg-turbo.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether frames of `pixfmt` are JPEG streams ("MJPG", "JPEG").
bool is_jpeg_format(uint32_t pixfmt);

// The decoder settings: the accurate integer DCT and smooth (fancy) chroma
// upsampling. The fast ones save about 7 % of the decode time at the cost
// of visible errors at sharp colour edges (bench/convert/README.md).
constexpr bool kJpegFastDct = false;
constexpr bool kJpegFastUpsampling = false;

enum JpegDecodeStatus : uint8_t {
  kJpegDecoded,      // the whole picture, no complaint
  kJpegDamaged,      // decoded as far as the data allowed; the decoder warned
  kJpegUndecodable,  // nothing usable (empty, not a JPEG, a hard error)
};

constexpr size_t kJpegMessageSize = 200;  // libjpeg's longest message, and more

// What one decode did.
struct JpegDecodeResult {
  JpegDecodeStatus status;
  bool tables_supplied;  // the frame had no Huffman tables: the standard ones were used
  uint32_t jpeg_width;   // the JPEG's own size (0 when its header was not read)
  uint32_t jpeg_height;
  char message[kJpegMessageSize];  // the decoder's first warning or its error; empty when decoded
};

// Called with every strip of decoded rows as soon as it is complete: `rows`
// holds `row_count` image rows (width x 3 bytes each) starting at image row
// `first_row`. Returning false stops the decode (the result then says
// undecodable with the message "output failed").
using JpegStripDone = bool (*)(void* context, const uint8_t* rows, uint32_t first_row, uint32_t row_count);

// Decodes the `length` bytes at `frame` into a width x height RGB24 image
// delivered in strips of `strip_rows` rows, each decoded straight into
// `strip` (strip_rows x width x 3 bytes), the last strip possibly shorter.
// A JPEG of another size fills the top-left corner, cut to the image; every
// pixel it does not cover is 0. Frames without Huffman tables get the
// standard tables of the JPEG norm (as Motion-JPEG implies). The colours are
// the decoder's own (full-range JFIF YCbCr). On kJpegUndecodable the strips
// already delivered are not to be used.
JpegDecodeResult jpeg_2_rgb24_strips(uint32_t width, uint32_t height, const uint8_t* frame, size_t length,
                                     uint8_t* strip, uint32_t strip_rows, JpegStripDone done, void* context);

// The same into one whole image (width x height x 3 bytes).
JpegDecodeResult jpeg_2_rgb24(uint32_t width, uint32_t height, const uint8_t* frame, size_t length,
                              uint8_t* ppmimgdata);
