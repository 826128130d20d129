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
