#include "capture/StreamingLoop.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "base/StopSignal.h"
#include "capture/CaptureSummary.h"
#include "capture/FrameFileWriter.h"
#include "capture/FrameLayout.h"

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

uint32_t plane_slots(const RunSettings& settings)
{
  return multiplanar_capture(settings) ? VIDEO_MAX_PLANES : 1;
}

void clear_buffer_record(const RunSettings& settings)
{
  std::memset(&device.v_buf, 0, sizeof device.v_buf);
  device.v_buf.type = BufferType(settings);
  device.v_buf.memory = static_cast<uint32_t>(settings.memorytype);
  if (multiplanar_capture(settings)) {
    std::memset(device.v_planes, 0, sizeof device.v_planes);
    device.v_buf.m.planes = device.v_planes;
    device.v_buf.length = VIDEO_MAX_PLANES;
  }
}

namespace {

// The planes of the dequeued frame held in `buffer` (its first plane slot),
// each at its own place past its data offset, with its row stride, and the
// byte count for the pass-through copy. Returns the number of planes.
uint32_t dequeued_planes(const RunSettings& settings, const FrameLayout& layout, const buffer_t* buffer,
                         FramePlane (&planes)[VIDEO_MAX_PLANES], uint32_t& byte_count)
{
  if (!multiplanar_capture(settings)) {
    planes[0] = {static_cast<const uint8_t*>(buffer->start), buffer->length, layout.bytesperline[0]};
    byte_count = settings.minbuffersize != 0 ? settings.minbuffersize : device.v_buf.bytesused;
    return 1;
  }
  for (uint32_t p = 0; p < layout.num_planes; ++p) {
    const size_t offset = std::min<size_t>(device.v_planes[p].data_offset, buffer[p].length);
    planes[p] = {static_cast<const uint8_t*>(buffer[p].start) + offset, buffer[p].length - offset,
                 layout.bytesperline[p]};
  }
  const v4l2_plane& first = device.v_planes[0];
  byte_count = settings.minbuffersize != 0 ? settings.minbuffersize
                                           : first.bytesused - std::min(first.data_offset, first.bytesused);
  return layout.num_planes;
}

}  // namespace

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
  if (request == VIDIOC_STREAMON) {
    // The capture's time runs from here, its pause included.
    summary_start_clock();
    if (!switched) summary_end_early(kEndStreamOnRefused, errno);
  }
  if (!switched) print_warning(call);
  settle_pause();
  return switched;
}

namespace {

// What the dequeued buffer in `device.v_buf` says about its frame.
FrameNote dequeued_note(const RunSettings& settings, SavedFrame saved)
{
  const v4l2_buffer& b = device.v_buf;
  uint32_t bytesused = b.bytesused;
  if (multiplanar_capture(settings)) {
    bytesused = 0;
    const uint32_t planes = b.length < VIDEO_MAX_PLANES ? b.length : VIDEO_MAX_PLANES;
    for (uint32_t p = 0; p < planes; ++p) {
      const v4l2_plane& plane = device.v_planes[p];
      bytesused += plane.bytesused - std::min(plane.data_offset, plane.bytesused);
    }
  }
  const int64_t timestamp_us = int64_t{b.timestamp.tv_sec} * 1000000 + b.timestamp.tv_usec;
  return {b.sequence, timestamp_us, b.flags, bytesused, saved.saved, saved.one_colour};
}

// After a request failed with EIO: whether the queue is in its error state
// (videobuf2's fatal streaming error, which lasts until STREAMOFF). poll()
// then answers POLLERR. The capture ends with the one warning already given.
bool fatal_streaming_error(int err)
{
  if (err != EIO || !queue_reports_error()) return false;
  summary_end_early(kEndFatalStreamingError);
  return true;
}

}  // namespace

CaptureEnd capture_streamed_frames(const RunSettings& settings, FindReadableBuffer find_readable_buffer, bool streaming,
                                   uint32_t queued)
{
  char szFilename[256];
  const FrameLayout layout = frame_layout(settings);
  uint32_t count = 0;
  while (count < settings.maxcount && stop_signal() == 0) {
    // With every buffer back in the program's hands, a dequeue would wait for
    // ever on a streaming device: nothing more can come. No request is made,
    // so the warning names the capture itself.
    if (streaming && queued == 0) {
      errno = ENOBUFS;
      print_warning("capture");
      summary_end_early(kEndNoBufferQueued);
      return kCaptureEndedEarly;
    }
    // Without a stream there is nothing to wait for (the dequeue fails at
    // once), and a poll would change the driver's state: videobuf2 starts its
    // read() emulation when polled then.
    if (streaming) {
      const FrameWait wait = wait_for_frame(settings);
      if (wait == kFrameTimedOut) {
        summary_end_early(kEndFrameTimedOut);
        return kCaptureEndedEarly;
      }
      if (wait == kFrameWaitStopped) break;
    }

    clear_buffer_record(settings);
    if (ioctl_retrying(device.fd, VIDIOC_DQBUF, &device.v_buf) == -1) {
      if (stop_signal() != 0) break;
      const int err = errno;
      // Nothing was handed back: no file, and nothing to give back.
      print_warning("ioctl() VIDIOC_DQBUF");
      if (err == ENODEV) {
        summary_end_early(kEndDeviceLost);
        return kCaptureEndedEarly;
      }
      if (streaming && fatal_streaming_error(err)) return kCaptureEndedEarly;
      ++count;
      continue;
    }
    if (queued > 0) --queued;
    // A buffer that cannot be read costs its frame like a failed dequeue, but
    // it is still queued again as handed back: the driver needs it back to keep
    // streaming (and refuses it itself if it is bogus).
    const buffer_t* buffer = find_readable_buffer(device.v_buf, settings);
    SavedFrame saved = {false, false};
    if (buffer != nullptr) {
      std::snprintf(szFilename, sizeof szFilename, "%.8d.ppm", static_cast<int>(count));
      FramePlane planes[VIDEO_MAX_PLANES];
      uint32_t byte_count = 0;
      const uint32_t num_planes = dequeued_planes(settings, layout, buffer, planes, byte_count);
      saved = ConvertPlanesAndSaveToPPM(szFilename, planes, num_planes, layout.width, layout.height, layout.pixelformat,
                                        byte_count);
    }
    summary_add_frame(dequeued_note(settings, saved));
    ++count;
    if (queue_buffer()) {
      ++queued;
    } else if (errno == ENODEV) {
      summary_end_early(kEndDeviceLost);
      return kCaptureEndedEarly;
    } else if (stop_signal() == 0 && fatal_streaming_error(errno)) {
      return kCaptureEndedEarly;
    }
  }
  return kCaptureComplete;
}
