// Raw frames of any V4L2 pixel format turned into RGB24 images.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills `ppmimgdata` (width x height x 3 bytes, zero-filled by the caller) from
// the raw frame according to `pixfmt`. `minbuffersize` is the byte count of the
// pass-through copy given to unconverted formats; `webcamimgsize` is the real
// length of the buffer holding the frame, which no conversion reads past.
void ConvertV4L2FormatToRGB24(const uint8_t* webcamimgdata, uint8_t* ppmimgdata, uint32_t width, uint32_t height,
                              uint32_t pixfmt, uint32_t minbuffersize, size_t webcamimgsize);

// One plane of a captured frame as the driver laid it out.
struct FramePlane {
  const uint8_t* data;    // the plane's first byte
  size_t length;          // how many bytes may be read from `data`
  uint32_t bytesperline;  // row stride as the driver gave it; 0, or less than
                          // the format's packed row, means rows follow with no gap
};

// Fills `ppmimgdata` like ConvertV4L2FormatToRGB24 from a frame of
// `num_planes` planes. A single-planar format has one plane (its chroma
// planes, if any, inside it as V4L2 lays them out after padded luma rows); a
// multi-planar format has one entry per plane. Rows longer than the packed
// row are read where they are: the image equals that of the same frame with
// the padding removed.
void ConvertV4L2FramePlanesToRGB24(const FramePlane* planes, uint32_t num_planes, uint8_t* ppmimgdata, uint32_t width,
                                   uint32_t height, uint32_t pixfmt, uint32_t minbuffersize);

// True when frames of `pixfmt` lie in rows of a fixed layout, so that a frame
// filling less than its image size is short; false for compressed and vendor
// streams and the codes copied through, whose size varies by nature.
bool FrameHasFixedSize(uint32_t pixfmt);

// As ConvertV4L2FramePlanesToRGB24 for a frame of the field order `field`
// (V4L2_FIELD_*). A frame whose two fields are stored one after the other
// (V4L2_FIELD_SEQ_TB: the top field's rows, then the bottom field's;
// V4L2_FIELD_SEQ_BT: the other way round) is first woven into the interlaced
// picture, every plane alike: the top field's rows become the picture's even
// rows, the bottom field's its odd rows. Every other order is converted as
// it lies.
void ConvertV4L2FieldsToRGB24(const FramePlane* planes, uint32_t num_planes, uint8_t* ppmimgdata, uint32_t width,
                              uint32_t height, uint32_t pixfmt, uint32_t minbuffersize, uint32_t field);

// Conversion in strips of rows. Frames of `pixfmt` with `num_planes` planes,
// of this size and field order, convert row for row (each image row from its
// own rows of the frame) when FrameConvertsInStrips says so: then
// ConvertV4L2FrameRowsToRGB24 fills `rows` (row_count x width x 3 bytes)
// with image rows first_row .. first_row + row_count - 1, exactly as
// ConvertV4L2FieldsToRGB24 fills them in the whole image. first_row is a
// multiple of kStripAlignment; so is row_count, but for the last strip.
constexpr uint32_t kStripAlignment = 16;
bool FrameConvertsInStrips(uint32_t num_planes, uint32_t width, uint32_t height, uint32_t pixfmt, uint32_t field);
void ConvertV4L2FrameRowsToRGB24(const FramePlane* planes, uint32_t num_planes, uint8_t* rows, uint32_t width,
                                 uint32_t height, uint32_t pixfmt, uint32_t first_row, uint32_t row_count);

// True when the conversion writes every byte of the image (the caller's zero
// fill is then not needed); false for the pass-through copy, the Sonix
// decoder and images too large to convert.
bool FrameConversionFillsImage(uint32_t num_planes, uint32_t width, uint32_t height, uint32_t pixfmt);
