#include "capture/FrameFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "convert/Conversions.h"
#include "convert/JpegDecoder.h"
#include "run/Console.h"

JpegFrameTally jpeg_frame_tally;

void reset_jpeg_frame_tally()
{
  jpeg_frame_tally = JpegFrameTally{};
}

void ConvertAndSaveToPPM(const char* szFilename, const uint8_t* webcamimgdata, uint32_t width, uint32_t height,
                         uint32_t pixfmt, uint32_t minbuffersize, size_t webcamimgsize)
{
  const FramePlane plane = {webcamimgdata, webcamimgsize, 0};
  ConvertPlanesAndSaveToPPM(szFilename, &plane, 1, width, height, pixfmt, minbuffersize);
}

namespace {

// Creates a new file beside `name` under a name of its own ("<name>.<pid>.<n>")
// and opens it for writing: never an existing file, never through a link,
// never a FIFO or a device. Plain-file mode (0666 less the umask). Returns the
// descriptor, or -1 with errno set.
int create_temporary(const char* name, char (&temporary)[PATH_MAX])
{
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const int length =
        std::snprintf(temporary, sizeof temporary, "%s.%ld.%u", name, static_cast<long>(getpid()), attempt);
    if (length < 0 || static_cast<size_t>(length) >= sizeof temporary) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd != -1 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes all `size` bytes; false with errno set when the write fails or stops
// short (a full disk, a file size limit).
bool write_all(int fd, const uint8_t* data, size_t size)
{
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Closes the new file and puts it in place under `name`, replacing whatever
// entry had that name (a link is replaced, not followed). On any failure the
// new file is removed and an earlier file of that name stays as it was.
void publish(int fd, const char* temporary, const char* name)
{
  if (close(fd) != 0) {
    print_warning("fclose()");
    unlink(temporary);
    return;
  }
  if (rename(temporary, name) != 0) {
    print_warning("rename()");
    unlink(temporary);
  }
}

// The frame counter a frame file's name is formed from ("%.8d.ppm"): the
// leading digits of its last path component, 0 when it has none.
uint32_t frame_number_of(const char* name)
{
  const char* base = std::strrchr(name, '/');
  base = base ? base + 1 : name;
  uint32_t number = 0;
  for (; *base >= '0' && *base <= '9'; ++base) number = number * 10 + static_cast<uint32_t>(*base - '0');
  return number;
}

// Keeps a compressed frame's bytes as <name>.jpg beside the frame file,
// written as safely as a frame file; a failure warns as a frame file's does.
void keep_compressed_frame(const char* szFilename, const uint8_t* data, size_t length)
{
  char name[PATH_MAX];
  size_t stem = std::strlen(szFilename);
  if (stem >= 4 && std::strcmp(szFilename + stem - 4, ".ppm") == 0) stem -= 4;
  const int name_length = std::snprintf(name, sizeof name, "%.*s.jpg", static_cast<int>(stem), szFilename);
  if (name_length < 0 || static_cast<size_t>(name_length) >= sizeof name) {
    errno = ENAMETOOLONG;
    print_warning("fopen()");
    return;
  }
  char temporary[PATH_MAX];
  const int fd = create_temporary(name, temporary);
  if (fd == -1) {
    print_warning("fopen()");
    return;
  }
  if (!write_all(fd, data, length)) {
    print_warning("fwrite()");
    close(fd);
    unlink(temporary);
    return;
  }
  publish(fd, temporary, name);
}

// Decodes a JPEG frame into the image and reports what went wrong. An
// undecodable frame leaves the image as the pass-through copy makes it.
void decode_jpeg_frame(const char* szFilename, const FramePlane& frame, uint8_t* ppmimgdata, uint32_t width,
                       uint32_t height, uint32_t pixfmt, uint32_t minbuffersize)
{
  const JpegDecodeResult result = jpeg_2_rgb24(width, height, frame.data, frame.length, ppmimgdata);
  const uint32_t number = frame_number_of(szFilename);
  if (result.status == kJpegUndecodable) {
    std::memset(ppmimgdata, 0, size_t{width} * height * 3);
    ConvertV4L2FramePlanesToRGB24(&frame, 1, ppmimgdata, width, height, pixfmt, minbuffersize);
  } else if ((result.jpeg_width != width || result.jpeg_height != height) && !jpeg_frame_tally.size_reported) {
    jpeg_frame_tally.size_reported = true;
    std::printf("jpeg warning : frame %u is %u x %u, not %u x %u (shown in the top-left corner). \n", number,
                result.jpeg_width, result.jpeg_height, width, height);
  }
  if (result.status == kJpegDecoded) return;
  ++jpeg_frame_tally.not_decoded;
  std::printf("jpeg warning : frame %u cannot be decoded (%s). \n", number, result.message);
  keep_compressed_frame(szFilename, frame.data, frame.length);
}

}  // namespace

void ConvertPlanesAndSaveToPPM(const char* szFilename, const FramePlane* planes, uint32_t num_planes, uint32_t width,
                               uint32_t height, uint32_t pixfmt, uint32_t minbuffersize)
{
  // The frame is written to a new file and renamed over its name only once
  // complete, so no half-written frame ever shows under a frame's name.
  char temporary[PATH_MAX];
  const int fd = create_temporary(szFilename, temporary);
  if (fd == -1) {
    print_warning("fopen()");
    return;
  }

  char header[40];
  const int header_length =
      std::snprintf(header, sizeof header, "P6\n%d %d 255\n", static_cast<int>(width), static_cast<int>(height));

  // Header and raster share one zero-filled block, so the whole file leaves in
  // one write. The raster size is computed wide. An image of 4 GiB or more is
  // refused the way a failed allocation is: the file is left empty, nothing is
  // printed.
  const uint64_t image_size = uint64_t{width} * height * 3;
  uint8_t* block = nullptr;
  if (image_size <= UINT32_MAX) {
    block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(header_length) + image_size, 1));
  }
  if (block == nullptr) {
    publish(fd, temporary, szFilename);
    return;
  }

  std::memcpy(block, header, static_cast<size_t>(header_length));
  uint8_t* ppmimgdata = block + header_length;
  if (num_planes >= 1 && is_jpeg_format(pixfmt)) {
    decode_jpeg_frame(szFilename, planes[0], ppmimgdata, width, height, pixfmt, minbuffersize);
  } else {
    ConvertV4L2FramePlanesToRGB24(planes, num_planes, ppmimgdata, width, height, pixfmt, minbuffersize);
  }

  // A failed or short write (a full disk, a file size limit) is reported and the
  // frame is lost, as when the file cannot be created; the capture goes on.
  const size_t file_size = static_cast<size_t>(header_length) + image_size;
  const bool written = write_all(fd, block, file_size);
  std::free(block);
  if (!written) {
    print_warning("fwrite()");
    close(fd);
    unlink(temporary);
    return;
  }
  publish(fd, temporary, szFilename);
}
