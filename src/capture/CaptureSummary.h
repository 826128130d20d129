// The capture summary: what the stream delivered (frames, drops, damage, short
// and one-colour frames, the measured rate, the timestamps) and why a capture
// ended, printed at the end of the run. Only running counts are kept, so the
// memory stays the same whatever the number of frames.
#pragma once

#include <cstddef>
#include <cstdint>

// How the frames reach the program: by read() (no sequence numbers, flags or
// device timestamps) or by streaming buffers.
enum SummaryMethod { kSummaryRead, kSummaryStreaming };

// Why a capture ended before its last frame, or could not start. The texts
// are those of capture_end_cause_text(); a new cause is a new entry here and
// one there.
enum CaptureEndCause {
  kEndNotEarly,             // the capture ran to its end
  kEndFrameTimedOut,        // no frame within the frame time-out
  kEndNoBufferQueued,       // the driver holds none of the buffers
  kEndDeviceLost,           // ENODEV
  kEndStreamOnRefused,      // STREAMON failed, with its error number
  kEndFatalStreamingError,  // the queue is in its error state (EIO with POLLERR)
  kEndStopSignal,           // a stop signal, with its number
  kEndSourceChanged,        // the input's source changed or its signal was lost (`device.capture_end_cause`)
};

// What one frame handed over by the device showed. A capture method fills one
// per frame it got (a failed dequeue or read gives none).
struct FrameNote {
  uint32_t sequence;     // the buffer's sequence number (streaming)
  int64_t timestamp_us;  // the buffer's timestamp in microseconds (streaming)
  uint32_t flags;        // the buffer's flags (streaming)
  uint32_t bytesused;    // bytes used by the frame, or the bytes read
  bool saved;            // its frame file was written complete
  bool one_colour;       // its converted image has every pixel equal
};

// How many gaps in the sequence numbers the summary lists.
constexpr uint32_t kSummaryGaps = 8;

// The running counts of one capture. One record per run (`capture_summary`).
struct CaptureSummary {
  bool active;  // a capture method ran: the summary is printed
  SummaryMethod method;
  uint32_t asked;       // maxcount
  uint32_t image_size;  // the format's image size; 0 for compressed formats
  uint32_t captured;
  uint32_t saved;
  int64_t clock_start_ns;  // STREAMON's return, or the first read(); -1 unset
  int64_t first_frame_ns;  // program clock at the first frame
  int64_t last_frame_ns;   // program clock at the last frame
  // Intervals on the program's clock.
  int64_t clock_min_interval_ns;
  int64_t clock_max_interval_ns;
  // The device's timestamps.
  int64_t first_timestamp_us;
  int64_t last_timestamp_us;
  int64_t min_interval_us;
  int64_t max_interval_us;
  bool nonzero_timestamp;    // at least one timestamp is not zero
  uint32_t timestamp_flags;  // type and source of the first frame's timestamp
  uint32_t timestamps_backwards;
  // Sequence numbers, with 32-bit wrap-around.
  uint32_t first_sequence;
  uint32_t highest_sequence;
  uint64_t dropped;
  uint32_t out_of_order;
  uint32_t gap_count;  // gaps listed in `gaps` (at most kSummaryGaps)
  struct Gap {
    uint32_t after;
    uint32_t length;
  } gaps[kSummaryGaps];
  uint32_t damaged;
  uint32_t short_frames;
  uint32_t smallest_frame;
  uint32_t one_colour;
  // Why it ended.
  CaptureEndCause cause;
  int cause_detail;  // the error number (STREAMON refused) or the signal
  uint32_t frame_timeout_ms;
  // The device's own frame rate (G_PARM), when it gave one.
  bool rate_set;
  double set_rate_hz;
};

extern CaptureSummary capture_summary;

// Starts the summary of a capture method: `asked` frames, `image_size` the
// byte count an uncompressed frame should fill (0 leaves short frames
// uncounted), `frame_timeout_ms` the wait named by a time-out.
void summary_begin(SummaryMethod method, uint32_t asked, uint32_t image_size, uint32_t frame_timeout_ms);

struct RunSettings;

// The same for the capture the settings describe, with the format `v_fmt`
// holds (compressed and pass-through formats count no short frames).
void summary_begin_capture(const RunSettings& settings, SummaryMethod method);

// The moment the capture's clock starts (STREAMON returned, or the first
// read() begins): now, or the CLOCK_MONOTONIC moment given; later calls
// change nothing.
void summary_start_clock();
void summary_start_clock_at(int64_t monotonic_ns);

// One frame handed over by the device.
void summary_add_frame(const FrameNote& note);

// The capture ends early for `cause` (`detail`: the error number or the
// signal). The first cause named is kept.
void summary_end_early(CaptureEndCause cause, int detail = 0);

// Asks the device for its frame interval (VIDIOC_G_PARM on `fd` for buffers
// of `buffer_type`); the capability V4L2_CAP_TIMEPERFRAME decides whether the
// answer is a rate. The one request of the summary: made after the capture's
// last request, before the close.
void summary_ask_set_rate(int fd, uint32_t buffer_type);

// True when every frame asked for was saved (or no capture ran).
bool summary_all_saved();

// Prints the summary lines (nothing when no capture method ran).
void print_capture_summary();

// Forgets everything (tests run several times in one process).
void reset_capture_summary();

// The plain-words text of why the capture ended, into `text`.
void capture_end_cause_text(char* text, size_t size);

// True when all `pixels` pixels of the RGB24 image are equal; stops at the
// first one that differs.
bool image_is_one_colour(const uint8_t* rgb, size_t pixels);
