/*
 * Gathers figures about one capture in a single global record and prints them as a closing report.
 * Beginning a summary wipes the record, so the clock start, the frames, the set rate and an early
 * end must all be noted after it. Each frame passes through summary_add_frame, which raises the
 * frame count and then updates the clock, sequence and timestamp figures. Streaming captures get
 * the device's own figures as well; read() captures are measured by the program's clock alone.
 * Printing only reads the record, and does nothing if no summary was begun.
 */
#include "capture/CaptureSummary.h"

#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/RunSettings.h"
#include "capture/FrameFileWriter.h"
#include "capture/FrameLayout.h"
#include "convert/Conversions.h"
#include "stages/DeviceState.h"
#include "stages/MediaPipeline.h"

CaptureSummary capture_summary;

namespace {

// The monotonic clock is not moved by changes to the system time, so differences between two
// readings are real durations.
int64_t now_ns()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The causes of a refused STREAMON that have plain words of their own.
struct ErrnoText {
  int err;
  const char* text;
};
// The EPIPE text is the fallback for when the media pipeline cannot name the mismatching link. An
// error number not listed here is described by strerror.
constexpr ErrnoText kStreamOnCauses[] = {
    {EPIPE, "the formats along the device's media pipeline do not match: set them with media-ctl"},
    {ENOSPC, "not enough USB bandwidth for this format, size and rate"},
    {ENOLINK, "no signal, or the receiver cannot lock to it"},
    {ENOLCK, "no signal, or the receiver cannot lock to it"},
    {ENODATA, "no signal, or the receiver cannot lock to it"},
};

struct SignalName {
  int signo;
  const char* name;
};
constexpr SignalName kSignalNames[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

const char* timestamp_type_text(uint32_t flags)
{
  switch (flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) {
    case V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC:
      return "monotonic clock";
    case V4L2_BUF_FLAG_TIMESTAMP_COPY:
      return "copied from the output";
    default:
      return "unknown clock";
  }
}

const char* timestamp_source_text(uint32_t flags)
{
  // The end-of-frame source is the zero value of this field, so a driver that sets no source bits
  // is reported that way too.
  return (flags & V4L2_BUF_FLAG_TSTAMP_SRC_MASK) == V4L2_BUF_FLAG_TSTAMP_SRC_SOE ? "taken at the start of exposure"
                                                                                 : "taken at the end of the frame";
}

// Device timestamps give the rate only when there is a clock behind them and
// they move forward over the capture.
bool timestamps_usable(const CaptureSummary& s)
{
  // Frames from read() carry no device time, and timestamps that are all zero mean the driver
  // filled none in.
  if (s.method != kSummaryStreaming || !s.nonzero_timestamp) return false;
  if ((s.timestamp_flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN) return false;
  // Requiring a strict advance also keeps the divisor in print_frame_rate above zero.
  return s.last_timestamp_us > s.first_timestamp_us;
}

// Counts lost frames from jumps in the sequence number. With 10 as the highest so far, 13 gives a
// step of 3: two frames dropped, noted as a gap of 2 after 10. A 9 instead gives a step of
// 4294967295, which counts as out of order and leaves the highest number as it was.
void note_sequence(CaptureSummary& s, uint32_t sequence)
{
  if (s.captured == 1) {
    s.first_sequence = sequence;
    s.highest_sequence = sequence;
    return;
  }
  // Distances are taken modulo 2^32, so a sequence that wraps from
  // 4294967295 to 0 moves on by one. Half the range or more is backwards.
  const uint32_t step = sequence - s.highest_sequence;
  if (step == 0 || step >= 0x80000000U) {
    ++s.out_of_order;
    return;
  }
  if (step > 1) {
    s.dropped += step - 1;
    // Only the first kSummaryGaps gaps are listed one by one; later ones still add to the dropped
    // total.
    if (s.gap_count < kSummaryGaps) s.gaps[s.gap_count++] = {s.highest_sequence, step - 1};
  }
  s.highest_sequence = sequence;
}

// Relies on the caller having counted this frame already: 1 means there is no earlier timestamp to
// compare with, 2 means this is the first interval. The clock type and source are taken from the
// first frame and stand for the whole capture.
void note_timestamp(CaptureSummary& s, int64_t timestamp_us, uint32_t flags)
{
  if (timestamp_us != 0) s.nonzero_timestamp = true;
  if (s.captured == 1) {
    s.first_timestamp_us = timestamp_us;
    s.last_timestamp_us = timestamp_us;
    s.timestamp_flags = flags & (V4L2_BUF_FLAG_TIMESTAMP_MASK | V4L2_BUF_FLAG_TSTAMP_SRC_MASK);
    return;
  }
  const int64_t interval = timestamp_us - s.last_timestamp_us;
  if (interval <= 0) ++s.timestamps_backwards;
  // The first interval sets both extremes whatever its value; otherwise the zero left by the reset
  // would stay as the minimum.
  if (s.captured == 2 || interval < s.min_interval_us) s.min_interval_us = interval;
  if (s.captured == 2 || interval > s.max_interval_us) s.max_interval_us = interval;
  s.last_timestamp_us = timestamp_us;
}

// Does for the program's clock what note_timestamp does for the device's, in nanoseconds. It runs
// for read() captures too, so a rate can be given without device timestamps.
void note_clock(CaptureSummary& s)
{
  const int64_t now = now_ns();
  if (s.captured == 1) {
    s.first_frame_ns = now;
  } else {
    const int64_t interval = now - s.last_frame_ns;
    if (s.captured == 2 || interval < s.clock_min_interval_ns) s.clock_min_interval_ns = interval;
    if (s.captured == 2 || interval > s.clock_max_interval_ns) s.clock_max_interval_ns = interval;
  }
  s.last_frame_ns = now;
}

// "Frame rate : ..." from the device's timestamps when they can be trusted,
// else from the moments the frames reached the program. The rate set on the
// device is shown with two decimals too, so that 30000/1001 reads 29.97 beside
// the measured figure.
void print_frame_rate(const CaptureSummary& s)
{
  // A single frame has no interval to measure.
  if (s.captured < 2) return;
  // The rate counts intervals, not frames: 31 frames whose first and last timestamps are 1000000
  // us apart give 30 * 1e6 / 1000000 = 30.00 Hz.
  const double frames = static_cast<double>(s.captured - 1);
  if (timestamps_usable(s)) {
    std::printf("Frame rate : %.2f Hz measured from the device's timestamps (frame intervals from %.1f ms to %.1f ms)",
                frames * 1e6 / static_cast<double>(s.last_timestamp_us - s.first_timestamp_us),
                static_cast<double>(s.min_interval_us) / 1e3, static_cast<double>(s.max_interval_us) / 1e3);
  } else {
    const int64_t span = s.last_frame_ns - s.first_frame_ns;
    // A span of zero prints 0.00 rather than dividing by zero.
    std::printf("Frame rate : %.2f Hz measured by the program's clock (frame intervals from %.1f ms to %.1f ms)",
                span > 0 ? frames * 1e9 / static_cast<double>(span) : 0.0,
                static_cast<double>(s.clock_min_interval_ns) / 1e6, static_cast<double>(s.clock_max_interval_ns) / 1e6);
  }
  if (s.rate_set) std::printf(", %.2f Hz set on the device", s.set_rate_hz);
  std::printf(". \n");
}

// With frames 0 to 9 of which 5 and 6 never came, this prints 2 dropped and "(sequence numbers
// from 0 to 9, gaps after 4 (2))": the number before the gap, then its length.
void print_dropped(const CaptureSummary& s)
{
  std::printf("Frames dropped by the device : %llu", static_cast<unsigned long long>(s.dropped));
  if (s.captured > 0) {
    std::printf(" (sequence numbers from %u to %u", s.first_sequence, s.highest_sequence);
    for (uint32_t g = 0; g < s.gap_count; ++g) {
      std::printf("%s%u (%u)", g == 0 ? ", gaps after " : ", ", s.gaps[g].after, s.gaps[g].length);
    }
    std::printf(")");
  }
  if (s.out_of_order > 0) std::printf(", %u repeated or out of order", s.out_of_order);
  std::printf(". \n");
}

void print_timestamps(const CaptureSummary& s)
{
  if (s.captured == 0) return;
  std::printf("Timestamps : %s, %s", timestamp_type_text(s.timestamp_flags), timestamp_source_text(s.timestamp_flags));
  if (s.timestamps_backwards > 0) std::printf(", %u went backwards or repeated", s.timestamps_backwards);
  std::printf(". \n");
}

}  // namespace

void reset_capture_summary()
{
  std::memset(&capture_summary, 0, sizeof capture_summary);
  // Zero would pass for a clock already started, so a negative value marks it as not started.
  capture_summary.clock_start_ns = -1;
}

void summary_begin(SummaryMethod method, uint32_t asked, uint32_t image_size, uint32_t frame_timeout_ms)
{
  reset_capture_summary();
  capture_summary.active = true;
  capture_summary.method = method;
  capture_summary.asked = asked;
  capture_summary.image_size = image_size;
  capture_summary.frame_timeout_ms = frame_timeout_ms;
}

void summary_begin_capture(const RunSettings& settings, SummaryMethod method)
{
  const FrameLayout layout = frame_layout(settings);
  const uint64_t size = frame_size(layout);
  // An image size of 0 turns off the short-frame check, as frames of a format without a fixed size
  // may differ in length. A size beyond 32 bits is held at the largest value the field can take.
  const uint32_t image_size =
      FrameHasFixedSize(layout.pixelformat) ? static_cast<uint32_t>(size <= UINT32_MAX ? size : UINT32_MAX) : 0;
  summary_begin(method, settings.maxcount, image_size, settings.frametimeout);
}

void summary_start_clock()
{
  summary_start_clock_at(now_ns());
}

void summary_start_clock_at(int64_t monotonic_ns)
{
  // The first start wins; later calls change nothing until the next reset.
  if (capture_summary.clock_start_ns < 0) capture_summary.clock_start_ns = monotonic_ns;
}

void summary_add_frame(const FrameNote& note)
{
  CaptureSummary& s = capture_summary;
  // Must come before the note functions, which tell the first and second frame by this count.
  ++s.captured;
  if (note.saved) ++s.saved;
  if (note.one_colour) ++s.one_colour;
  note_clock(s);
  if (s.image_size != 0 && note.bytesused < s.image_size) {
    // The first short frame sets the smallest size, since the zero from the reset would otherwise
    // never be undercut.
    if (s.short_frames == 0 || note.bytesused < s.smallest_frame) s.smallest_frame = note.bytesused;
    ++s.short_frames;
  }
  // Sequence numbers, flags and timestamps come from the driver's buffers, which read() does not
  // have.
  if (s.method != kSummaryStreaming) return;
  // A damaged frame is still counted as captured, and its sequence number and timestamp are still
  // used.
  if (note.flags & V4L2_BUF_FLAG_ERROR) ++s.damaged;
  note_sequence(s, note.sequence);
  note_timestamp(s, note.timestamp_us, note.flags);
}

void summary_end_early(CaptureEndCause cause, int detail)
{
  // The first cause reported is kept, so a later failure that merely follows from it cannot
  // replace it. The detail is read as an error number for a refused stream start and as a signal
  // number for a stop signal.
  if (capture_summary.cause != kEndNotEarly) return;
  capture_summary.cause = cause;
  capture_summary.cause_detail = detail;
}

// Asks the driver for the frame interval in force and keeps it as a rate. If the request fails,
// the driver does not support an interval, or either part is zero, no rate is recorded and the
// report leaves it out.
void summary_ask_set_rate(int fd, uint32_t buffer_type)
{
  v4l2_streamparm parm;
  std::memset(&parm, 0, sizeof parm);
  parm.type = buffer_type;
  // A read-only request just before the close: no settle pause follows it.
  if (ioctl(fd, VIDIOC_G_PARM, &parm) == -1) return;
  const v4l2_captureparm& capture = parm.parm.capture;
  if (!(capture.capability & V4L2_CAP_TIMEPERFRAME)) return;
  if (capture.timeperframe.numerator == 0 || capture.timeperframe.denominator == 0) return;
  capture_summary.rate_set = true;
  // The driver gives seconds per frame, so the fraction is turned over: 1001/30000 becomes 29.97
  // Hz.
  capture_summary.set_rate_hz =
      static_cast<double>(capture.timeperframe.denominator) / static_cast<double>(capture.timeperframe.numerator);
}

bool summary_all_saved()
{
  // With no summary begun there was nothing to save, which counts as success.
  return !capture_summary.active || capture_summary.saved >= capture_summary.asked;
}

// Puts the recorded cause into words in the caller's buffer. snprintf cuts text that does not fit
// and still terminates it, so size must be the buffer's full size.
void capture_end_cause_text(char* text, size_t size)
{
  const CaptureSummary& s = capture_summary;
  switch (s.cause) {
    case kEndNotEarly:
      std::snprintf(text, size, "%s", "");
      return;
    case kEndFrameTimedOut:
      std::snprintf(text, size,
                    "no frame arrived within %u ms: the device delivers nothing (no signal on the input, a stalled "
                    "pipeline, a sensor that never started)",
                    s.frame_timeout_ms);
      return;
    case kEndNoBufferQueued:
      std::snprintf(text, size, "%s", "the device took none of the buffers");
      return;
    case kEndDeviceLost:
      std::snprintf(text, size, "%s", "the device was unplugged or its driver unbound");
      return;
    case kEndFatalStreamingError:
      std::snprintf(text, size, "%s", "the device reported a fatal streaming error");
      return;
    case kEndStreamOnRefused: {
      // A media pipeline names the first link whose ends disagree.
      char link[320];
      // The pipeline is examined only for EPIPE. If it yields no link, the table below and then
      // strerror supply the text.
      if (s.cause_detail == EPIPE && describe_media_mismatch(link, sizeof link)) {
        std::snprintf(text, size, "the formats along the device's media pipeline do not match: %s", link);
        return;
      }
      for (const ErrnoText& known : kStreamOnCauses) {
        if (known.err == s.cause_detail) {
          std::snprintf(text, size, "%s", known.text);
          return;
        }
      }
      std::snprintf(text, size, "%s", std::strerror(s.cause_detail));
      return;
    }
    case kEndSourceChanged:
      // The text was stored in the device state when the change was noticed; passing it through
      // "%s" keeps any percent sign in it from being read as a format.
      std::snprintf(text, size, "%s", device.capture_end_cause);
      return;
    case kEndStopSignal:
      for (const SignalName& known : kSignalNames) {
        if (known.signo == s.cause_detail) {
          std::snprintf(text, size, "stopped by %s", known.name);
          return;
        }
      }
      std::snprintf(text, size, "stopped by signal %d", s.cause_detail);
      return;
  }
}

void print_capture_summary()
{
  const CaptureSummary& s = capture_summary;
  if (!s.active) return;
  // The time runs to the last frame; a capture that got none took no time.
  const double seconds =
      s.captured > 0 && s.clock_start_ns >= 0 ? static_cast<double>(s.last_frame_ns - s.clock_start_ns) / 1e9 : 0.0;
  // A negative time, with the last frame noted before the recorded start, is shown as 0.000.
  std::printf("Capture summary : %u frames captured of %u asked for, %u saved, in %.3f s. \n", s.captured, s.asked,
              s.saved, seconds < 0 ? 0.0 : seconds);
  print_frame_rate(s);
  const bool streaming = s.method == kSummaryStreaming;
  if (streaming) {
    print_dropped(s);
    std::printf("Frames flagged as damaged by the device : %u. \n", s.damaged);
  }
  if (s.short_frames > 0) {
    std::printf("Frames shorter than the image size : %u (smallest %u bytes). \n", s.short_frames, s.smallest_frame);
  } else {
    std::printf("Frames shorter than the image size : 0. \n");
  }
  std::printf("Frames of one colour : %u. \n", s.one_colour);
  // Compressed frames: those the decoder warned about (the frame file writer's count).
  if (jpeg_frame_tally.jpeg_capture) {
    // This count is kept by the frame file writer, outside the record, so resetting the summary
    // does not clear it.
    std::printf("Frames that could not be decoded : %u. \n", jpeg_frame_tally.not_decoded);
  }
  if (streaming) print_timestamps(s);
  if (s.cause != kEndNotEarly) {
    char cause[256];
    capture_end_cause_text(cause, sizeof cause);
    std::printf("Capture ended early : %s. \n", cause);
  }
}

// Expects three bytes per pixel with no padding between rows. No pixels gives false and a single
// pixel gives true. For 4 pixels, bytes 0 to 8 are compared with bytes 3 to 11, which stays inside
// the 12-byte image.
bool image_is_one_colour(const uint8_t* rgb, size_t pixels)
{
  if (pixels < 2) return pixels == 1;
  // Every pixel equals the first exactly when the image equals itself moved
  // on by one pixel; memcmp stops at the first byte that differs.
  return std::memcmp(rgb, rgb + 3, (pixels - 1) * 3) == 0;
}
