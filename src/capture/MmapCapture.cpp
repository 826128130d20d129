#include "capture/MmapCapture.h"

#include <sys/ioctl.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/FrameFileWriter.h"
#include "run/Console.h"
#include "stages/DeviceState.h"

void request_capture_buffers(const RunSettings& settings)
{
  std::memset(&device.v_reqbuf, 0, sizeof device.v_reqbuf);
  device.v_reqbuf.type = static_cast<uint32_t>(settings.buffertype);
  device.v_reqbuf.memory = static_cast<uint32_t>(settings.memorytype);
  device.v_reqbuf.count = static_cast<uint32_t>(settings.nbframes);
  // After a failed request the record keeps the count asked for.
  if (ioctl(device.fd, VIDIOC_REQBUFS, &device.v_reqbuf) == -1) print_warning("ioctl() VIDIOC_REQBUFS");
  settle_pause();
}

namespace {

void clear_buffer_record(const RunSettings& settings)
{
  std::memset(&device.v_buf, 0, sizeof device.v_buf);
  device.v_buf.type = static_cast<uint32_t>(settings.buffertype);
  device.v_buf.memory = static_cast<uint32_t>(settings.memorytype);
}

void map_and_queue_buffers(const RunSettings& settings, uint32_t nb_buffers)
{
  for (int i = 0; i < static_cast<int>(nb_buffers); ++i) {
    clear_buffer_record(settings);
    device.v_buf.index = static_cast<uint32_t>(i);
    if (ioctl(device.fd, VIDIOC_QUERYBUF, &device.v_buf) == -1) print_warning("ioctl() VIDIOC_QUERYBUF");
    device.buffers[i].length = device.v_buf.length;
    device.buffers[i].start = mmap(nullptr, device.v_buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, device.fd,
                                   static_cast<off_t>(device.v_buf.m.offset));
    if (device.buffers[i].start == MAP_FAILED) print_warning("mmap()");

    clear_buffer_record(settings);
    device.v_buf.index = static_cast<uint32_t>(i);
    if (ioctl(device.fd, VIDIOC_QBUF, &device.v_buf) == -1) print_warning("ioctl() VIDIOC_QBUF");
  }
}

// The mapping the dequeued buffer names, or null when there is nothing that may
// be read: an index outside the list, a failed mapping, or an entry never
// mapped (a granted count too large for the signed mapping loop).
const buffer_t* readable_buffer(uint32_t index, uint32_t nb_buffers)
{
  if (index >= nb_buffers) return nullptr;
  const buffer_t* buffer = &device.buffers[index];
  if (buffer->start == MAP_FAILED || buffer->start == nullptr) return nullptr;
  return buffer;
}

void capture_frames(const RunSettings& settings, uint32_t nb_buffers)
{
  char szFilename[256];
  uint32_t count = 0;
  while (count < settings.maxcount) {
    clear_buffer_record(settings);
    if (ioctl(device.fd, VIDIOC_DQBUF, &device.v_buf) == -1) {
      // Nothing was handed back: no file, and nothing to give back.
      print_warning("ioctl() VIDIOC_DQBUF");
      ++count;
      continue;
    }
    // A buffer that cannot be read costs its frame like a failed dequeue, but
    // it is still queued again: the driver handed it over and needs it back to
    // keep streaming (and refuses it itself if the index is bogus).
    const buffer_t* buffer = readable_buffer(device.v_buf.index, nb_buffers);
    if (buffer != nullptr) {
      std::snprintf(szFilename, sizeof szFilename, "%.8d.ppm", static_cast<int>(count));
      const uint32_t byte_count = settings.minbuffersize != 0 ? settings.minbuffersize : device.v_buf.bytesused;
      ConvertAndSaveToPPM(szFilename, static_cast<const uint8_t*>(buffer->start), device.v_fmt.fmt.pix.width,
                          device.v_fmt.fmt.pix.height, device.v_fmt.fmt.pix.pixelformat, byte_count, buffer->length);
    }
    ++count;
    if (ioctl(device.fd, VIDIOC_QBUF, &device.v_buf) == -1) print_warning("ioctl() VIDIOC_QBUF");
  }
}

}  // namespace

bool capture_with_mmap(const RunSettings& settings)
{
  const uint32_t nb_buffers = device.v_reqbuf.count;
  std::printf("Video device buffers allocated : %u. \n", nb_buffers);
  device.buffers = static_cast<buffer_t*>(std::calloc(nb_buffers, sizeof(buffer_t)));
  if (device.buffers == nullptr) {
    print_error("calloc()");
    CleanUpWithoutMem();
    return false;
  }

  map_and_queue_buffers(settings, nb_buffers);

  device.buffertypearg = settings.buffertype;
  if (ioctl(device.fd, VIDIOC_STREAMON, &device.buffertypearg) == -1) print_warning("ioctl() VIDIOC_STREAMON");
  settle_pause();

  capture_frames(settings, nb_buffers);

  device.buffertypearg = settings.buffertype;
  if (ioctl(device.fd, VIDIOC_STREAMOFF, &device.buffertypearg) == -1) print_warning("ioctl() VIDIOC_STREAMOFF");
  settle_pause();

  // Every entry is unmapped, a failed mapping included (which then warns).
  for (int i = 0; i < static_cast<int>(nb_buffers); ++i) {
    if (munmap(device.buffers[i].start, device.buffers[i].length) != 0) print_warning("munmap()");
  }
  std::free(device.buffers);
  device.buffers = nullptr;
  return true;
}
