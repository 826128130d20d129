// One raw frame written as a binary PPM (P6) file.
#pragma once

#include <cstddef>
#include <cstdint>

// Converts the raw frame to RGB24 and writes it to `szFilename`, replacing any
// file of that name. `minbuffersize` is the byte count of the pass-through
// copy; `webcamimgsize` is the real length of the buffer holding the frame, the
// bound no conversion reads past.
void ConvertAndSaveToPPM(const char* szFilename, const uint8_t* webcamimgdata, uint32_t width, uint32_t height,
                         uint32_t pixfmt, uint32_t minbuffersize, size_t webcamimgsize);
