#include "capture/UserPtrCapture.h"

#include <malloc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/FrameFileWriter.h"
#include "run/Console.h"
#include "stages/DeviceState.h"

namespace {

void clear_buffer_record(const RunSettings& settings)
{
  std::memset(&device.v_buf, 0, sizeof device.v_buf);
  device.v_buf.type = static_cast<uint32_t>(settings.buffertype);
  device.v_buf.memory = static_cast<uint32_t>(settings.memorytype);
}

void allocate_and_queue_buffers(const RunSettings& settings)
{
  const size_t page_size = static_cast<size_t>(getpagesize());
  const size_t size = (size_t{device.v_fmt.fmt.pix.sizeimage} + page_size - 1) & -page_size;
  for (int i = 0; i < settings.nbframes; ++i) {
    device.buffers[i].length = size;
    device.buffers[i].start = memalign(page_size, size);
    if (device.buffers[i].start == nullptr) print_warning("memalign()");

    clear_buffer_record(settings);
    device.v_buf.index = static_cast<uint32_t>(i);
    device.v_buf.m.userptr = reinterpret_cast<unsigned long>(device.buffers[i].start);
    device.v_buf.length = static_cast<uint32_t>(device.buffers[i].length);
    if (ioctl(device.fd, VIDIOC_QBUF, &device.v_buf) == -1) print_warning("ioctl() VIDIOC_QBUF");
  }
}

// The entry of ours at the address the driver handed back, or null when it is
// none of ours (or one whose allocation failed): such memory is never read.
const buffer_t* own_buffer_at(unsigned long userptr, int nbframes)
{
  if (userptr == 0) return nullptr;
  for (int i = 0; i < nbframes; ++i) {
    if (reinterpret_cast<unsigned long>(device.buffers[i].start) == userptr) return &device.buffers[i];
  }
  return nullptr;
}

void capture_frames(const RunSettings& settings)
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
    // A buffer that is not ours costs its frame like a failed dequeue, but it is
    // still queued again as handed back, so the driver keeps its buffer.
    const buffer_t* buffer = own_buffer_at(device.v_buf.m.userptr, settings.nbframes);
    if (buffer != nullptr) {
      std::snprintf(szFilename, sizeof szFilename, "%.8d.ppm", static_cast<int>(count));
      const uint32_t byte_count = settings.minbuffersize != 0 ? settings.minbuffersize : device.v_buf.bytesused;
      // buffer->start is the address the driver handed back, found among ours.
      ConvertAndSaveToPPM(szFilename, static_cast<const uint8_t*>(buffer->start), device.v_fmt.fmt.pix.width,
                          device.v_fmt.fmt.pix.height, device.v_fmt.fmt.pix.pixelformat, byte_count, buffer->length);
    }
    ++count;
    if (ioctl(device.fd, VIDIOC_QBUF, &device.v_buf) == -1) print_warning("ioctl() VIDIOC_QBUF");
  }
}

}  // namespace

bool capture_with_userptr(const RunSettings& settings)
{
  // The list has the requested number of entries, whatever the driver granted.
  device.buffers = static_cast<buffer_t*>(std::calloc(static_cast<size_t>(settings.nbframes), sizeof(buffer_t)));
  if (device.buffers == nullptr) {
    print_error("calloc()");
    CleanUpWithoutMem();
    return false;
  }

  allocate_and_queue_buffers(settings);
  std::printf("Video user buffers allocated : %d. \n", settings.nbframes);

  device.buffertypearg = settings.buffertype;
  if (ioctl(device.fd, VIDIOC_STREAMON, &device.buffertypearg) == -1) print_warning("ioctl() VIDIOC_STREAMON");
  settle_pause();

  capture_frames(settings);

  device.buffertypearg = settings.buffertype;
  if (ioctl(device.fd, VIDIOC_STREAMOFF, &device.buffertypearg) == -1) print_warning("ioctl() VIDIOC_STREAMOFF");
  settle_pause();

  for (int i = 0; i < settings.nbframes; ++i) std::free(device.buffers[i].start);
  std::free(device.buffers);
  device.buffers = nullptr;
  return true;
}
