#include "capture/FrameFileWriter.h"

void ConvertAndSaveToPPM(const char* /*szFilename*/, const uint8_t* /*webcamimgdata*/, uint32_t /*width*/,
                         uint32_t /*height*/, uint32_t /*pixfmt*/, uint32_t /*minbuffersize*/, size_t /*webcamimgsize*/)
{
  // Not built yet.
}
