#include "capture/StreamingLoop.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

#include "capture/FrameFileWriter.h"
#include "run/Console.h"

void request_capture_buffers(const RunSettings& settings)
{
  std::memset(&device.v_reqbuf, 0, sizeof device.v_reqbuf);
  device.v_reqbuf.type = BufferType(settings);
  device.v_reqbuf.memory = static_cast<uint32_t>(settings.memorytype);
  device.v_reqbuf.count = static_cast<uint32_t>(settings.nbframes);
  // After a failed request the record keeps the count asked for.
  if (ioctl(device.fd, VIDIOC_REQBUFS, &device.v_reqbuf) == -1) print_warning("ioctl() VIDIOC_REQBUFS");
  settle_pause();
}

void clear_buffer_record(const RunSettings& settings)
{
  std::memset(&device.v_buf, 0, sizeof device.v_buf);
  device.v_buf.type = BufferType(settings);
  device.v_buf.memory = static_cast<uint32_t>(settings.memorytype);
}

void switch_stream(const RunSettings& settings, unsigned long request, const char* call)
{
  device.buffertypearg = settings.buffertype;
  if (ioctl(device.fd, request, &device.buffertypearg) == -1) print_warning(call);
  settle_pause();
}

void capture_streamed_frames(const RunSettings& settings, FindReadableBuffer find_readable_buffer)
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
    // it is still queued again as handed back: the driver needs it back to keep
    // streaming (and refuses it itself if it is bogus).
    const buffer_t* buffer = find_readable_buffer(device.v_buf, settings);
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
