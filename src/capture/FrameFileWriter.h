// One raw frame written as a binary PPM (P6) file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/Conversions.h"

// What became of one frame: whether its file was written complete under its
// name, and whether its converted image was all one colour (known only when
// it was converted).
struct SavedFrame {
  bool saved;
  bool one_colour;
};

// Converts the raw frame to RGB24 and writes it to `szFilename`, replacing any
// file of that name. `minbuffersize` is the byte count of the pass-through
// copy; `webcamimgsize` is the real length of the buffer holding the frame, the
// bound no conversion reads past.
SavedFrame ConvertAndSaveToPPM(const char* szFilename, const uint8_t* webcamimgdata, uint32_t width, uint32_t height,
                               uint32_t pixfmt, uint32_t minbuffersize, size_t webcamimgsize);

// The same for a frame given as planes with their row strides
// (ConvertV4L2FramePlanesToRGB24).
SavedFrame ConvertPlanesAndSaveToPPM(const char* szFilename, const FramePlane* planes, uint32_t num_planes,
                                     uint32_t width, uint32_t height, uint32_t pixfmt, uint32_t minbuffersize);
