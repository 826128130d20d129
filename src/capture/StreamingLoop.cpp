#include "capture/StreamingLoop.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture/FrameFileWriter.h"
#include "run/Console.h"
#include "run/StopSignal.h"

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

bool queue_buffer()
{
  if (ioctl_retrying(device.fd, VIDIOC_QBUF, &device.v_buf) == 0) return true;
  if (stop_signal() == 0) print_warning("ioctl() VIDIOC_QBUF");
  return false;
}

bool switch_stream(const RunSettings& settings, unsigned long request, const char* call)
{
  device.buffertypearg = static_cast<int>(BufferType(settings));
  const bool switched = ioctl(device.fd, request, &device.buffertypearg) != -1;
  if (!switched) print_warning(call);
  settle_pause();
  return switched;
}

CaptureEnd capture_streamed_frames(const RunSettings& settings, FindReadableBuffer find_readable_buffer, bool streaming,
                                   uint32_t queued)
{
  char szFilename[256];
  uint32_t count = 0;
  while (count < settings.maxcount && stop_signal() == 0) {
    // With every buffer back in the program's hands, a dequeue would wait for
    // ever on a streaming device: nothing more can come. No request is made,
    // so the warning names the capture itself.
    if (streaming && queued == 0) {
      errno = ENOBUFS;
      print_warning("capture");
      return kCaptureEndedEarly;
    }
    const FrameWait wait = wait_for_frame(settings);
    if (wait == kFrameTimedOut) return kCaptureEndedEarly;
    if (wait == kFrameWaitStopped) break;

    clear_buffer_record(settings);
    if (ioctl_retrying(device.fd, VIDIOC_DQBUF, &device.v_buf) == -1) {
      if (stop_signal() != 0) break;
      // Nothing was handed back: no file, and nothing to give back.
      print_warning("ioctl() VIDIOC_DQBUF");
      if (errno == ENODEV) return kCaptureEndedEarly;
      ++count;
      continue;
    }
    if (queued > 0) --queued;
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
    if (queue_buffer()) {
      ++queued;
    } else if (errno == ENODEV) {
      return kCaptureEndedEarly;
    }
  }
  return kCaptureComplete;
}
