// One raw frame written as a binary PPM (P6) file.
#pragma once

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>

#include "convert/Conversions.h"

// Converts the raw frame to RGB24 and writes it to `szFilename`, replacing any
// file of that name. `minbuffersize` is the byte count of the pass-through
// copy; `webcamimgsize` is the real length of the buffer holding the frame, the
// bound no conversion reads past.
void ConvertAndSaveToPPM(const char* szFilename, const uint8_t* webcamimgdata, uint32_t width, uint32_t height,
                         uint32_t pixfmt, uint32_t minbuffersize, size_t webcamimgsize);

// The same for a frame given as planes with their row strides
// (ConvertV4L2FramePlanesToRGB24).
void ConvertPlanesAndSaveToPPM(const char* szFilename, const FramePlane* planes, uint32_t num_planes, uint32_t width,
                               uint32_t height, uint32_t pixfmt, uint32_t minbuffersize);

// A frame saved by SaveFramePlanes: whether its file was written complete,
// whether its picture is of one colour (every pixel equal; known when the
// file was written), and its RGB24 image when it was converted whole (null
// when it went to the file in strips, or was never converted: no file could
// be made, or the image was too large), valid until free_saved_frame() or
// the next frame. Frames are converted in strips of rows that stay in the
// cache, each written as it is done, when their format converts row for row
// (FrameConvertsInStrips) and for MJPEG/JPEG; one buffer serves the whole
// run, grown only when a frame needs more.
struct SavedFrame {
  bool written;
  const uint8_t* image;
  size_t image_size;
  bool one_colour;
};

// ConvertPlanesAndSaveToPPM, keeping the converted image for a look at it. A
// frame of the field order SEQ_TB or SEQ_BT is woven into the interlaced
// picture first (ConvertV4L2FieldsToRGB24).
void SaveFramePlanes(const char* szFilename, const FramePlane* planes, uint32_t num_planes, uint32_t width,
                     uint32_t height, uint32_t pixfmt, uint32_t minbuffersize, SavedFrame& saved,
                     uint32_t field = V4L2_FIELD_NONE);
void free_saved_frame(SavedFrame& saved);

// MJPEG and JPEG frames are decoded (convert/JpegDecoder). A frame that cannot
// be decoded, or only in part, gets one warning
// "jpeg warning : frame N cannot be decoded (<decoder's message>). ", N the
// frame counter its file name is formed from; its frame file is written as
// the pass-through copy gives it (undecodable) or with what could be decoded
// (damaged), and its compressed bytes are kept beside it as <name>.jpg (the
// frame file's name with .jpg in place of .ppm). A JPEG of another size than
// the format's fills the image's top-left corner; the first one of a run is
// reported. The counts of a run:
struct JpegFrameTally {
  bool jpeg_capture;     // the run captures MJPG or JPEG frames
  uint32_t not_decoded;  // frames warned about as not (wholly) decodable
  bool size_reported;    // a JPEG of another size was reported
};
extern JpegFrameTally jpeg_frame_tally;

// Starts the counts of a capture of `pixfmt` frames (the capture methods call
// it first).
void reset_jpeg_frame_tally(uint32_t pixfmt);
