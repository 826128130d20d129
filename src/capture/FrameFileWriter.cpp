#include "capture/FrameFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Console.h"
#include "convert/Conversions.h"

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
// True when the file is in place.
bool publish(int fd, const char* temporary, const char* name)
{
  if (close(fd) != 0) {
    print_warning("fclose()");
    unlink(temporary);
    return false;
  }
  if (rename(temporary, name) != 0) {
    print_warning("rename()");
    unlink(temporary);
    return false;
  }
  return true;
}

}  // namespace

void ConvertPlanesAndSaveToPPM(const char* szFilename, const FramePlane* planes, uint32_t num_planes, uint32_t width,
                               uint32_t height, uint32_t pixfmt, uint32_t minbuffersize)
{
  SavedFrame saved;
  SaveFramePlanes(szFilename, planes, num_planes, width, height, pixfmt, minbuffersize, saved);
  free_saved_frame(saved);
}

void free_saved_frame(SavedFrame& saved)
{
  std::free(saved.block);
  saved.block = nullptr;
  saved.image = nullptr;
}

void SaveFramePlanes(const char* szFilename, const FramePlane* planes, uint32_t num_planes, uint32_t width,
                     uint32_t height, uint32_t pixfmt, uint32_t minbuffersize, SavedFrame& saved)
{
  saved = {false, nullptr, 0, nullptr};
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
  saved.block = block;

  std::memcpy(block, header, static_cast<size_t>(header_length));
  uint8_t* ppmimgdata = block + header_length;
  ConvertV4L2FramePlanesToRGB24(planes, num_planes, ppmimgdata, width, height, pixfmt, minbuffersize);
  saved.image = ppmimgdata;
  saved.image_size = static_cast<size_t>(image_size);

  // A failed or short write (a full disk, a file size limit) is reported and the
  // frame is lost, as when the file cannot be created; the capture goes on.
  const size_t file_size = static_cast<size_t>(header_length) + image_size;
  if (!write_all(fd, block, file_size)) {
    print_warning("fwrite()");
    close(fd);
    unlink(temporary);
    return;
  }
  saved.written = publish(fd, temporary, szFilename);
}
