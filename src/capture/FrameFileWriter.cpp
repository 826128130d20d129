#include "capture/FrameFileWriter.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "convert/Conversions.h"
#include "run/Console.h"

void ConvertAndSaveToPPM(const char* szFilename, const uint8_t* webcamimgdata, uint32_t width, uint32_t height,
                         uint32_t pixfmt, uint32_t minbuffersize, size_t webcamimgsize)
{
  const FramePlane plane = {webcamimgdata, webcamimgsize, 0};
  ConvertPlanesAndSaveToPPM(szFilename, &plane, 1, width, height, pixfmt, minbuffersize);
}

void ConvertPlanesAndSaveToPPM(const char* szFilename, const FramePlane* planes, uint32_t num_planes, uint32_t width,
                               uint32_t height, uint32_t pixfmt, uint32_t minbuffersize)
{
  FILE* fp = std::fopen(szFilename, "wb");
  if (fp == nullptr) {
    print_warning("fopen()");
    return;
  }

  // Header and raster share one zero-filled block, so the whole file leaves in
  // one write and the stream needs no buffer of its own (which also means a
  // write error shows at the write, not later at the close).
  std::setvbuf(fp, nullptr, _IONBF, 0);
  char header[40];
  const int header_length =
      std::snprintf(header, sizeof header, "P6\n%d %d 255\n", static_cast<int>(width), static_cast<int>(height));

  // The raster size is computed wide. An image of 4 GiB or more is refused the
  // way a failed allocation is: the file is left empty, nothing is printed.
  const uint64_t image_size = uint64_t{width} * height * 3;
  uint8_t* block = nullptr;
  if (image_size <= UINT32_MAX) {
    block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(header_length) + image_size, 1));
  }
  if (block == nullptr) {
    if (std::fclose(fp) != 0) print_warning("fclose()");
    return;
  }

  std::memcpy(block, header, static_cast<size_t>(header_length));
  uint8_t* ppmimgdata = block + header_length;
  ConvertV4L2FramePlanesToRGB24(planes, num_planes, ppmimgdata, width, height, pixfmt, minbuffersize);

  // A failed or short write (a full disk, a file size limit) is reported and the
  // frame is lost, as when the file cannot be opened; the capture goes on.
  const size_t file_size = static_cast<size_t>(header_length) + image_size;
  if (std::fwrite(block, 1, file_size, fp) != file_size) print_warning("fwrite()");
  std::free(block);
  if (std::fclose(fp) != 0) print_warning("fclose()");
}
