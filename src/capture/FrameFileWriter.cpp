#include "capture/FrameFileWriter.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/Console.h"
#include "base/StopSignal.h"
#include "capture/CaptureSummary.h"
#include "convert/Conversions.h"
#include "convert/JpegDecoder.h"

JpegFrameTally jpeg_frame_tally;

void reset_jpeg_frame_tally(uint32_t pixfmt)
{
  jpeg_frame_tally = JpegFrameTally{};
  jpeg_frame_tally.jpeg_capture = is_jpeg_format(pixfmt);
}

void ConvertAndSaveToPPM(const char* szFilename, const uint8_t* webcamimgdata, uint32_t width, uint32_t height,
                         uint32_t pixfmt, uint32_t minbuffersize, size_t webcamimgsize)
{
  const FramePlane plane = {webcamimgdata, webcamimgsize, 0};
  ConvertPlanesAndSaveToPPM(szFilename, &plane, 1, width, height, pixfmt, minbuffersize);
}

namespace {

// Where a frame is written before it takes its name: an unnamed file in the
// frame's folder (O_TMPFILE: nothing of it is left if the process dies), or,
// where the file system has no unnamed files, a named temporary beside the
// frame. Never an existing file, never through a link, never a FIFO or a
// device; the plain-file mode (0666 less the umask).
struct PendingFile {
  int fd;
  bool unnamed;
  char temporary[PATH_MAX];  // the named temporary's path, once it has one
};

// The folder part of `name` ("." when it has none).
bool folder_of(const char* name, char (&folder)[PATH_MAX])
{
  const char* slash = std::strrchr(name, '/');
  const size_t length = slash == nullptr ? 0 : slash == name ? 1 : static_cast<size_t>(slash - name);
  if (length >= sizeof folder) return false;
  if (length == 0) {
    std::memcpy(folder, ".", 2);
  } else {
    std::memcpy(folder, name, length);
    folder[length] = '\0';
  }
  return true;
}

// "<name>.XXXXXX" with six random letters or digits in place of the X's, so
// that no one can make the temporary's name in advance. The letters come
// from a generator seeded once from the system's random source, so that a
// name costs no system call.
bool random_temporary_name(const char* name, char (&temporary)[PATH_MAX])
{
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t state = 0;
  const int length = std::snprintf(temporary, sizeof temporary, "%s.XXXXXX", name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof temporary) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (state == 0 && getrandom(&state, sizeof state, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof state)) {
    // No entropy yet: the clock and the process id still vary the names.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    state = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(getpid());
  }
  // splitmix64: each name from the next output.
  state += 0x9E3779B97F4A7C15ULL;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  for (int i = 0; i < 6; ++i) temporary[length - 6 + i] = kLetters[(z >> (8 * i)) % 62];
  return true;
}

// A new named temporary beside `name` (mkostemp: a random name, a taken one
// retried), given the plain-file mode. -1 with errno set on failure.
int create_named_temporary(const char* name, char (&temporary)[PATH_MAX])
{
  const int length = std::snprintf(temporary, sizeof temporary, "%s.XXXXXX", name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof temporary) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = mkostemp(temporary, O_CLOEXEC);
  if (fd == -1) return -1;
  remove_at_abrupt_stop(temporary);
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
    const int err = errno;
    close(fd);
    unlink(temporary);
    remove_at_abrupt_stop(nullptr);
    errno = err;
    return -1;
  }
  return fd;
}

bool create_pending(const char* name, PendingFile& pending)
{
  pending.unnamed = false;
  pending.temporary[0] = '\0';
  char folder[PATH_MAX];
  if (folder_of(name, folder)) {
    pending.fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (pending.fd != -1) {
      pending.unnamed = true;
      return true;
    }
  }
  // No unnamed file here; where the folder cannot take any file the named
  // temporary fails the same way, and its error is the one reported.
  pending.fd = create_named_temporary(name, pending.temporary);
  return pending.fd != -1;
}

// Closes the pending file and removes it, keeping errno for the warning that
// follows: the warning comes only once nothing is left (printing may end the
// process, as a closed pipe does).
void drop_pending(const PendingFile& pending)
{
  const int err = errno;
  close(pending.fd);
  if (!pending.unnamed) {
    unlink(pending.temporary);
    remove_at_abrupt_stop(nullptr);
  }
  errno = err;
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

// Gives the unnamed file `fd` the name `path`; -1 with EEXIST when it is taken.
int link_unnamed(int fd, const char* path)
{
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST) return -1;
  // Without /proc, the direct form (it needs the privilege to open files by handle).
  return linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
}

// Turns the unnamed file into a named temporary beside `name`: linked under a
// random free name, or, where it cannot be linked at all, copied into a new
// named temporary. False with errno set and `call` naming what failed.
bool name_unnamed(PendingFile& pending, const char* name, const char*& call)
{
  call = "rename()";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    if (!random_temporary_name(name, pending.temporary)) return false;
    if (link_unnamed(pending.fd, pending.temporary) == 0) {
      remove_at_abrupt_stop(pending.temporary);
      pending.unnamed = false;
      return true;
    }
    if (errno != EEXIST) break;
  }
  if (errno == EEXIST) return false;

  call = "fwrite()";
  char temporary[PATH_MAX];
  const int named = create_named_temporary(name, temporary);
  if (named == -1) return false;
  uint8_t chunk[65536];
  for (off_t offset = 0;;) {
    const ssize_t got = pread(pending.fd, chunk, sizeof chunk, offset);
    if (got == 0) break;
    if ((got < 0 && errno != EINTR) || (got > 0 && !write_all(named, chunk, static_cast<size_t>(got)))) {
      const int err = errno;
      close(named);
      unlink(temporary);
      remove_at_abrupt_stop(nullptr);
      errno = err;
      return false;
    }
    offset += got > 0 ? got : 0;
  }
  close(pending.fd);
  pending.fd = named;
  pending.unnamed = false;
  std::memcpy(pending.temporary, temporary, sizeof temporary);
  return true;
}

// Closes the complete file and puts it in place under `name`, replacing
// whatever entry had that name (a link is replaced, not followed). On any
// failure the new file is removed and an earlier file of that name stays as
// it was. True when the file is in place.
bool publish(PendingFile& pending, const char* name)
{
  if (pending.unnamed) {
    // A free name takes the file at once; a taken one is replaced through a
    // named temporary, as rename() alone replaces an entry in one step.
    if (link_unnamed(pending.fd, name) == 0) {
      if (close(pending.fd) != 0) {
        const int err = errno;
        unlink(name);
        errno = err;
        print_warning("fclose()");
        return false;
      }
      return true;
    }
    const char* call = nullptr;
    if (!name_unnamed(pending, name, call)) {
      drop_pending(pending);
      print_warning(call);
      return false;
    }
  }
  if (close(pending.fd) != 0) {
    const int err = errno;
    unlink(pending.temporary);
    remove_at_abrupt_stop(nullptr);
    errno = err;
    print_warning("fclose()");
    return false;
  }
  if (rename(pending.temporary, name) != 0) {
    const int err = errno;
    unlink(pending.temporary);
    remove_at_abrupt_stop(nullptr);
    errno = err;
    print_warning("rename()");
    return false;
  }
  remove_at_abrupt_stop(nullptr);
  return true;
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
  PendingFile pending;
  if (!create_pending(name, pending)) {
    print_warning("fopen()");
    return;
  }
  if (!write_all(pending.fd, data, length)) {
    drop_pending(pending);
    print_warning("fwrite()");
    return;
  }
  publish(pending, name);
}

// Reports what the decoder said of a JPEG frame: the first JPEG of another
// size in the run, and a frame that could not be wholly decoded (whose
// compressed bytes are then kept beside its frame file).
void report_jpeg_frame(const char* szFilename, const FramePlane& frame, uint32_t width, uint32_t height,
                       const JpegDecodeResult& result)
{
  const uint32_t number = frame_number_of(szFilename);
  if (result.status != kJpegUndecodable && (result.jpeg_width != width || result.jpeg_height != height) &&
      !jpeg_frame_tally.size_reported) {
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
  SavedFrame saved;
  SaveFramePlanes(szFilename, planes, num_planes, width, height, pixfmt, minbuffersize, saved);
  free_saved_frame(saved);
}

void free_saved_frame(SavedFrame& saved)
{
  // The image lives in the run's one buffer: nothing to free per frame.
  saved.image = nullptr;
}

namespace {

// The one buffer of the run: room for the header, then a strip of rows, or
// the whole image for frames converted whole. It only ever grows (to the
// largest need of the run) and is kept to the end of the process.
constexpr size_t kHeaderRoom = 64;
uint8_t* run_buffer = nullptr;
size_t run_buffer_size = 0;

// At least `bytes` of the run's buffer; null when they cannot be had.
uint8_t* run_buffer_of(size_t bytes)
{
  if (bytes <= run_buffer_size) return run_buffer;
  std::free(run_buffer);
  run_buffer = static_cast<uint8_t*>(std::malloc(bytes));
  run_buffer_size = run_buffer ? bytes : 0;
  return run_buffer;
}

// A strip of about this many bytes stays in the L2 cache of any x86 or ARM
// core of the last decade, with room beside it for the frame rows it comes
// from.
constexpr size_t kStripBytes = size_t{128} * 1024;

uint32_t strip_rows_for(uint32_t width, uint32_t height)
{
  const size_t row = size_t{width} * 3;
  size_t rows = row ? kStripBytes / row / kStripAlignment * kStripAlignment : kStripAlignment;
  if (rows < kStripAlignment) rows = kStripAlignment;
  return static_cast<uint32_t>(rows < height ? rows : height);
}

// A frame file written strip by strip. The header sits right before the
// strip in the run's buffer and leaves with the first strip; the image's
// one-colour test runs over the strips as they pass.
struct StripFile {
  int fd;
  const uint8_t* header;
  size_t header_length;
  size_t row_bytes;
  bool header_written;
  bool failed;  // a write failed, errno says why
  bool one_colour;
  uint8_t first_pixel[3];
};

bool write_strip(void* context, const uint8_t* rows, uint32_t first_row, uint32_t row_count)
{
  StripFile& f = *static_cast<StripFile*>(context);
  if (f.failed) return false;
  const size_t bytes = size_t{row_count} * f.row_bytes;
  if (bytes != 0 && f.one_colour) {
    if (first_row == 0) std::memcpy(f.first_pixel, rows, 3);
    f.one_colour = std::memcmp(rows, f.first_pixel, 3) == 0 && image_is_one_colour(rows, bytes / 3);
  }
  const bool with_header = !f.header_written;
  f.header_written = true;
  if (!write_all(f.fd, with_header ? f.header : rows, with_header ? f.header_length + bytes : bytes)) {
    f.failed = true;
    return false;
  }
  return true;
}

// Starts the file again from nothing (a JPEG found undecodable after some of
// its strips were written).
bool restart_strip_file(StripFile& f)
{
  f.header_written = false;
  f.one_colour = true;
  if (lseek(f.fd, 0, SEEK_SET) == 0 && ftruncate(f.fd, 0) == 0) return true;
  f.failed = true;
  return false;
}

// The pass-through copy in strips: the first min(minbuffersize, image,
// frame) bytes of the frame, the rest zero.
void write_pass_through_strips(StripFile& f, uint8_t* strip, uint32_t strip_rows, uint32_t height,
                               const FramePlane& frame, uint32_t minbuffersize)
{
  const uint64_t image_bytes = uint64_t{height} * f.row_bytes;
  const uint64_t count = std::min<uint64_t>({minbuffersize, image_bytes, frame.length});
  for (uint32_t first = 0; first < height && !f.failed; first += strip_rows) {
    const uint32_t rows = std::min(strip_rows, height - first);
    const uint64_t at = uint64_t{first} * f.row_bytes;
    const size_t bytes = size_t{rows} * f.row_bytes;
    const size_t copied = count > at ? static_cast<size_t>(std::min<uint64_t>(count - at, bytes)) : 0;
    if (copied) std::memcpy(strip, frame.data + at, copied);
    std::memset(strip + copied, 0, bytes - copied);
    write_strip(&f, strip, first, rows);
  }
}

// A JPEG frame decoded in strips, each written as it is done; one that
// cannot be decoded is written again as the pass-through copy gives it.
void write_jpeg_strips(StripFile& f, const char* szFilename, const FramePlane& frame, uint8_t* strip,
                       uint32_t strip_rows, uint32_t width, uint32_t height, uint32_t minbuffersize)
{
  const JpegDecodeResult result =
      jpeg_2_rgb24_strips(width, height, frame.data, frame.length, strip, strip_rows, write_strip, &f);
  if (f.failed) return;
  if (result.status == kJpegUndecodable && restart_strip_file(f)) {
    write_pass_through_strips(f, strip, strip_rows, height, frame, minbuffersize);
  }
  report_jpeg_frame(szFilename, frame, width, height, result);
}

}  // namespace

void SaveFramePlanes(const char* szFilename, const FramePlane* planes, uint32_t num_planes, uint32_t width,
                     uint32_t height, uint32_t pixfmt, uint32_t minbuffersize, SavedFrame& saved, uint32_t field)
{
  saved = {false, nullptr, 0, false};
  // The frame is written to a new file that takes its name only once
  // complete, so no half-written frame ever shows under a frame's name.
  PendingFile pending;
  if (!create_pending(szFilename, pending)) {
    print_warning("fopen()");
    return;
  }

  char header[40];
  const int header_length =
      std::snprintf(header, sizeof header, "P6\n%d %d 255\n", static_cast<int>(width), static_cast<int>(height));

  // Frames that convert row for row (and JPEG frames) go in strips that stay
  // in the cache, each written as it is done; the others are converted whole
  // into the run's buffer and leave in one write. The raster size is computed
  // wide. An image of 4 GiB or more is refused the way a buffer that cannot
  // be had is: the file is left empty, nothing is printed.
  const uint64_t image_size = uint64_t{width} * height * 3;
  const bool jpeg = num_planes >= 1 && is_jpeg_format(pixfmt);
  const bool strips = jpeg || FrameConvertsInStrips(num_planes, width, height, pixfmt, field);
  const uint32_t strip_rows = strip_rows_for(width, height);
  uint8_t* buffer = nullptr;
  if (image_size <= UINT32_MAX) {
    const size_t room = strips ? size_t{strip_rows} * width * 3 : static_cast<size_t>(image_size);
    buffer = run_buffer_of(kHeaderRoom + room);
  }
  if (buffer == nullptr) {
    publish(pending, szFilename);
    return;
  }
  uint8_t* raster = buffer + kHeaderRoom;
  std::memcpy(raster - header_length, header, static_cast<size_t>(header_length));
  StripFile file = {
      pending.fd, raster - header_length, static_cast<size_t>(header_length), size_t{width} * 3, false, false, true,
      {}};

  if (jpeg) {
    write_jpeg_strips(file, szFilename, planes[0], raster, strip_rows, width, height, minbuffersize);
  } else if (strips) {
    for (uint32_t first = 0; first < height && !file.failed; first += strip_rows) {
      const uint32_t rows = std::min(strip_rows, height - first);
      ConvertV4L2FrameRowsToRGB24(planes, num_planes, raster, width, height, pixfmt, first, rows);
      write_strip(&file, raster, first, rows);
    }
  } else {
    // The converters that write every pixel need no zero fill first.
    const bool woven = field == V4L2_FIELD_SEQ_TB || field == V4L2_FIELD_SEQ_BT;
    if (woven || !FrameConversionFillsImage(num_planes, width, height, pixfmt)) {
      std::memset(raster, 0, static_cast<size_t>(image_size));
    }
    ConvertV4L2FieldsToRGB24(planes, num_planes, raster, width, height, pixfmt, minbuffersize, field);
    saved.image = raster;
    saved.image_size = static_cast<size_t>(image_size);
    file.one_colour = image_is_one_colour(raster, saved.image_size / 3);
    write_strip(&file, raster, 0, height);
  }
  // An image of no rows still has its header.
  if (!file.failed && !file.header_written) write_strip(&file, raster, 0, 0);

  // A failed or short write (a full disk, a file size limit) is reported and the
  // frame is lost, as when the file cannot be created; the capture goes on.
  if (file.failed) {
    drop_pending(pending);
    print_warning("fwrite()");
    return;
  }
  saved.one_colour = file.one_colour;
  saved.written = publish(pending, szFilename);
}
