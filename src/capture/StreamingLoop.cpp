#include "capture/StreamingLoop.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "base/StopSignal.h"
#include "capture/CaptureRecord.h"
#include "capture/FrameFileWriter.h"
#include "capture/FrameLayout.h"
#include "capture/FrameSaving.h"
#include "convert/JpegDecoder.h"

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
  if (multiplanar_capture(settings)) {
    std::memset(device.v_planes, 0, sizeof device.v_planes);
    device.v_buf.m.planes = device.v_planes;
    device.v_buf.length = VIDEO_MAX_PLANES;
  }
}

bool queue_buffer()
{
  if (ioctl_retrying(device.fd, VIDIOC_QBUF, &device.v_buf) == 0) return true;
  if (stop_signal() == 0) print_warning("ioctl() VIDIOC_QBUF");
  return false;
}

int switch_stream(const RunSettings& settings, unsigned long request, const char* call)
{
  device.buffertypearg = static_cast<int>(BufferType(settings));
  const int error = ioctl(device.fd, request, &device.buffertypearg) != -1 ? 0 : errno;
  if (request == VIDIOC_STREAMON) stream_switched_on();
  if (error != 0) print_warning(call);
  settle_pause();
  return error;
}

namespace {

// The planes of the dequeued frame held in `buffer` (its first plane slot),
// each at its own place past its data offset, with its row stride, and the
// method's byte count for the pass-through copy. Returns the number of planes.
uint32_t dequeued_planes(const RunSettings& settings, const FrameLayout& layout, const buffer_t* buffer,
                         FramePlane (&planes)[VIDEO_MAX_PLANES], uint32_t& byte_count)
{
  if (!multiplanar_capture(settings)) {
    // A compressed frame is only its bytes used, not the whole buffer.
    const size_t length =
        is_jpeg_format(layout.pixelformat) ? std::min<size_t>(buffer->length, device.v_buf.bytesused) : buffer->length;
    planes[0] = {static_cast<const uint8_t*>(buffer->start), length, layout.bytesperline[0]};
    byte_count = device.v_buf.bytesused;
    return 1;
  }
  for (uint32_t p = 0; p < layout.num_planes; ++p) {
    const size_t offset = std::min<size_t>(device.v_planes[p].data_offset, buffer[p].length);
    planes[p] = {static_cast<const uint8_t*>(buffer[p].start) + offset, buffer[p].length - offset,
                 layout.bytesperline[p]};
  }
  const v4l2_plane& first = device.v_planes[0];
  byte_count = first.bytesused - std::min(first.data_offset, first.bytesused);
  return layout.num_planes;
}

// What the dequeued record says of its frame, for the capture record.
CapturedFrame dequeued_frame(const RunSettings& settings)
{
  CapturedFrame frame = {};
  frame.sequence = device.v_buf.sequence;
  frame.timestamp = device.v_buf.timestamp;
  frame.flags = device.v_buf.flags;
  if (!multiplanar_capture(settings)) {
    frame.bytesused = device.v_buf.bytesused;
  } else {
    const uint32_t planes = std::min<uint32_t>(device.v_buf.length, VIDEO_MAX_PLANES);
    for (uint32_t p = 0; p < planes; ++p) frame.bytesused += device.v_planes[p].bytesused;
  }
  return frame;
}

// One warning per frame for a buffer of ours that cannot be read, naming it
// and why (one the pool does not hold is left to the queueing's own warning).
void warn_unreadable(const RunSettings& settings, uint32_t index, const UnreadableBuffer& why)
{
  if (why.reason == kMappingFailed && !multiplanar_capture(settings)) {
    std::printf("capture warning : buffer %u cannot be read: its mapping failed. \n", index);
  } else if (why.reason == kMappingFailed) {
    std::printf("capture warning : buffer %u cannot be read: the mapping of its plane %u failed. \n", index, why.plane);
  } else if (why.reason == kPlaneNotSetUp) {
    std::printf("capture warning : buffer %u cannot be read: its plane %u was never mapped. \n", index, why.plane);
  }
}

// A multi-planar format of more planes than a buffer can hold (the driver's
// count, before it is brought inside the plane array) cannot be captured.
bool format_has_too_many_planes(const RunSettings& settings)
{
  if (!multiplanar_capture(settings)) return false;
  const uint32_t planes = device.v_fmt.fmt.pix_mp.num_planes;
  if (planes <= VIDEO_MAX_PLANES) return false;
  std::printf("capture warning : the format has %u planes, a buffer holds %u at most. \n", planes,
              static_cast<unsigned>(VIDEO_MAX_PLANES));
  return true;
}

// Whether the prepared buffer has every plane of the format; if not, one
// warning: the format cannot be captured with these buffers.
bool has_the_formats_planes(const RunSettings& settings, const StreamingMethod& method, uint32_t index,
                            const buffer_t* buffer)
{
  if (method.planes_set_up == nullptr) return true;
  const uint32_t planes = method.planes_set_up(settings, buffer);
  const uint32_t wanted = frame_layout(settings).num_planes;
  if (planes >= wanted) return true;
  std::printf("capture warning : the format has %u planes, buffer %u was set up with %u. \n", wanted, index, planes);
  return false;
}

// Gives back what the pool's slots hold (slots a buffer never used hold
// nothing) and the pool itself.
void release_buffer_pool(const StreamingMethod& method)
{
  for (uint32_t i = 0; i < pool_buffers(); ++i) {
    buffer_t* buffer = pool_buffer(i);
    for (uint32_t p = 0; p < device.buffer_slots; ++p) {
      if (buffer[p].start != nullptr) method.release(buffer[p]);
    }
  }
  free_buffer_pool();
}

// After a request failed with `error`: whether it was EIO from a queue in
// its error state (videobuf2's fatal streaming error, which lasts until
// STREAMOFF), which poll() then answers with POLLERR. The capture ends with
// the one warning already given.
bool fatal_streaming_error(int error)
{
  return error == EIO && queue_reports_error();
}

// For `maxcount` frames: wait, dequeue, save, queue again. `streaming` says
// STREAMON succeeded and `queued` how many buffers the driver holds.
CaptureFinish capture_streamed_frames(const RunSettings& settings, const StreamingMethod& method, bool streaming,
                                      uint32_t queued)
{
  const FrameLayout layout = frame_layout(settings);
  reset_jpeg_frame_tally(layout.pixelformat);
  uint32_t count = 0;
  while (count < settings.maxcount && stop_signal() == 0) {
    // With every buffer back in the program's hands, a dequeue would wait for
    // ever on a streaming device: nothing more can come. No request is made,
    // so the warning names the capture itself.
    if (streaming && queued == 0) {
      errno = ENOBUFS;
      print_warning("capture");
      return {kCaptureEndedEarly, ENOBUFS};
    }
    // Without a stream there is nothing to wait for (the dequeue fails at
    // once), and a poll would change the driver's state: videobuf2 starts its
    // read() emulation when polled then.
    if (streaming) {
      const FrameWait wait = wait_for_frame(settings);
      if (wait == kFrameTimedOut) return {kCaptureEndedEarly, ETIME};
      if (wait == kFrameSourceChanged) return {kCaptureEndedEarly, 0};
      if (wait == kFrameWaitStopped) break;
    }

    clear_buffer_record(settings);
    if (ioctl_retrying(device.fd, VIDIOC_DQBUF, &device.v_buf) == -1) {
      if (stop_signal() != 0) break;
      const int error = errno;
      // Nothing was handed back: no file, and nothing to give back.
      print_warning("ioctl() VIDIOC_DQBUF");
      if (error == ENODEV) return {kCaptureEndedEarly, ENODEV};
      if (streaming && fatal_streaming_error(error)) return {kCaptureEndedEarly, EIO};
      ++count;
      continue;
    }
    if (queued > 0) --queued;
    // A buffer that cannot be read costs its frame like a failed dequeue, but
    // it is still queued again as handed back: the driver needs it back to keep
    // streaming (and refuses it itself if it is bogus).
    CapturedFrame frame = dequeued_frame(settings);
    UnreadableBuffer why = {kReadable, 0};
    const buffer_t* buffer = method.dequeued_buffer(device.v_buf, settings, why);
    if (buffer == nullptr) warn_unreadable(settings, device.v_buf.index, why);
    if (buffer != nullptr) {
      FramePlane planes[VIDEO_MAX_PLANES];
      uint32_t byte_count = 0;
      const uint32_t num_planes = dequeued_planes(settings, layout, buffer, planes, byte_count);
      save_frame(settings, count, layout, planes, num_planes, byte_count, frame);
    } else {
      frame_captured(settings, frame);
    }
    ++count;
    if (queue_buffer()) {
      ++queued;
    } else if (errno == ENODEV) {
      return {kCaptureEndedEarly, ENODEV};
    } else if (stop_signal() == 0 && fatal_streaming_error(errno)) {
      return {kCaptureEndedEarly, EIO};
    }
  }
  return {kCaptureComplete, 0};
}

}  // namespace

CaptureEnd capture_streaming(const RunSettings& settings, const StreamingMethod& method)
{
  // Formats the buffers cannot hold end the capture before anything is
  // allocated.
  if (format_has_too_many_planes(settings)) return kCaptureEndedEarly;
  if (method.refuses_format != nullptr && method.refuses_format(settings)) return kCaptureEndedEarly;
  if (method.announce_pool != nullptr) method.announce_pool(settings);
  if (!allocate_buffer_pool(settings, method.pool_size(settings))) {
    print_error("calloc()");
    CleanUpWithoutMem();
    return kCaptureFatal;
  }

  uint32_t queued = 0;
  for (uint32_t i = 0; i < pool_buffers() && stop_signal() == 0; ++i) {
    buffer_t* buffer = pool_buffer(i);
    method.prepare(settings, i, buffer);
    if (!has_the_formats_planes(settings, method, i, buffer)) {
      release_buffer_pool(method);
      return kCaptureEndedEarly;
    }
    clear_buffer_record(settings);
    device.v_buf.index = i;
    if (method.queue != nullptr) method.queue(settings, buffer);
    if (queue_buffer()) ++queued;
  }
  if (method.announce_queued != nullptr) method.announce_queued(settings);

  const int stream_error = switch_stream(settings, VIDIOC_STREAMON, "ioctl() VIDIOC_STREAMON");
  capture_started(settings, {method.memory, stream_error, queued});
  const CaptureFinish finish = capture_streamed_frames(settings, method, stream_error == 0, queued);
  switch_stream(settings, VIDIOC_STREAMOFF, "ioctl() VIDIOC_STREAMOFF");

  release_buffer_pool(method);
  capture_finished(settings, finish);
  return finish.end;
}
