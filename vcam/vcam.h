// The virtual camera: a user-space V4L2 capture device that answers the
// device calls of the process it is linked into (target vcam_inprocess) or
// preloaded into (libvcam.so, target vcam_preload).
//
// Interposed calls: open, open64, openat, openat64, __open_2, __open64_2,
// __openat_2, __openat64_2, close, ioctl, mmap, mmap64, munmap, read,
// __read_chk, usleep, poll, ppoll, __poll_chk, select, pselect,
// epoll_ctl, epoll_wait, epoll_pwait (level-triggered only); for the
// device path also stat, lstat, fstatat, access (and their 64 variants),
// fstat of the virtual descriptor, and fopen/open of the node's sysfs
// entry /sys/dev/char/81:0/uevent (v4l2-ctl reads it). A call that does
// not concern the device goes to the C library unchanged.
//
// Opening the device path hands out a real descriptor opened on /dev/null,
// so fstat sees a character device (reported with the V4L major number
// 81, minor 0). Several descriptors may be open at once, as with a real
// node; the one that allocates buffers owns the queue, and buffer and
// streaming requests from another one get EBUSY until the owner frees the
// buffers or closes. Closing the owner frees the buffers; mappings the
// client still holds stay valid, as with a real driver.
//
// Records are copied in and out with memcpy after a check against a cached
// view of the process's mappings, under a SIGSEGV/SIGBUS guard (installed on
// the first copy; other faults go on to the handler that was there before);
// an address outside the view (and every address where the guard cannot be
// installed, as under AddressSanitizer) goes to process_vm_readv/writev (or
// a pipe where those are forbidden). So a bad address gets EFAULT, and a failed
// request never writes the caller's record (the extended control requests
// excepted: they report error_idx, as the kernel does).
//
// Test API calls are not meant to race with a client calling the device
// from another thread at the same moment.
#pragma once

#include <linux/v4l2-mediabus.h>
#include <linux/videodev2.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vcam {

// The device kinds on offer.
//   webcam       one camera input, no standards, YUYV, MJPG, RGB3, BGR3,
//                RGBP, BA81, GBRG; discrete sizes with discrete intervals
//                (default 30 fps); UVC-like controls; mmap and userptr, no
//                read(); current format 640x480 YUYV.
//   tv           a capture card: tuner, composite and S-Video inputs,
//                PAL/NTSC/SECAM standards, signal status bits, cropping,
//                read(), mmap and userptr; a stepwise and a continuous size.
//   output       video outputs (one with a modulator) with standards; no
//                capture input, capture requests answer ENOTTY/EINVAL as
//                a pure output device does.
//   all_formats  every pixel format the program converts itself plus a
//                selection of the grey-routed and pass-through ones, each
//                at a stepwise size range; read(), mmap and userptr.
//   multiplanar  a multi-planar capture device (V4L2_CAP_VIDEO_CAPTURE_MPLANE
//                only; formats, buffers and streaming of type
//                VIDEO_CAPTURE_MPLANE): YUYV and YU12 in one plane, NM12
//                (NV12M) in two and YM12 (YUV420M) in three, stepwise
//                sizes, rows padded to 64 bytes; read() (one-plane formats),
//                mmap (each plane mapped by its own offset) and userptr
//                (one pointer a plane); current format 640x480 YUYV.
//   hdmi         an HDMI receiver (as vivid's HDMI input, TC358743, ADV76xx):
//                one input that takes DV timings (no standards), the
//                receiver's range, a list of CEA/DMT timings, 720p60 in
//                force while the source sends 1080p60 (QUERY_DV_TIMINGS),
//                an EDID of two blocks, source change events; the format
//                is the timings' size (no scaler), RGB3 and YUYV; composes,
//                its compose rectangle left at 320x240 by another program.
//   media        a video node at the end of a media controller pipeline
//                (as vimc's RGB/YUV capture): /dev/media0 with the entities
//                Sensor A -> Debayer A -> Scaler -> RGB/YUV Capture, the
//                first three sub-devices /dev/v4l-subdev0..2 with 640x480
//                pad formats (SRGGB8_1X8, then RGB888_1X24); the node
//                (V4L2_CAP_IO_MC) offers RGB3, BGR3, RGGB and BA81 at any
//                size and starts at 320x240 RGB3, so STREAMON fails with
//                EPIPE until its format matches the scaler's source pad.
// (Profiles.def lists them.)
enum class Profile {
#define VCAM_PROFILE(enumerator, name, other_spelling, builder) enumerator,
#include "vcam/Profiles.def"
#undef VCAM_PROFILE
};

// The profile a name (or its other spelling) gives; false for no profile.
bool profile_named(const char* name, Profile& profile);

// The calls other than ioctl that faults can be scripted for.
enum class Call { open, close, mmap, munmap, read, usleep, poll, select };

// One frame size of a format, with its frame intervals.
struct FrameSize {
  uint32_t type = V4L2_FRMSIZE_TYPE_DISCRETE;  // V4L2_FRMSIZE_TYPE_*
  v4l2_frmsize_discrete discrete{};            // for DISCRETE
  v4l2_frmsize_stepwise stepwise{};            // for STEPWISE and CONTINUOUS
  // Frame intervals offered at this size (every size inside a stepwise or
  // continuous range offers the same ones). When interval_type is
  // V4L2_FRMIVAL_TYPE_DISCRETE the list is enumerated; otherwise
  // interval_range describes the one stepwise/continuous entry.
  uint32_t interval_type = V4L2_FRMIVAL_TYPE_DISCRETE;
  std::vector<v4l2_fract> intervals;
  v4l2_frmival_stepwise interval_range{};
};

// One pixel format as VIDIOC_ENUM_FMT reports it, with its sizes. The
// index field of desc is filled in by the enumeration. Sizes are listed by
// VIDIOC_ENUM_FRAMESIZES in this order; a stepwise or continuous entry must
// be the only one (as the V4L2 rules say).
struct Format {
  v4l2_fmtdesc desc{};
  std::vector<FrameSize> sizes;
};

// One control. VIDIOC_QUERYCTRL answers query; G_CTRL/S_CTRL read and write
// value (S_CTRL clamps to the range and rounds to the step, refuses
// read-only, inactive-for-write is still accepted, disabled and
// write-only/button rules as in the kernel's control framework). Menu
// entries are answered only for the listed indices (any other index inside
// the range answers EINVAL, as drivers that skip entries do).
struct MenuEntry {
  uint32_t index = 0;
  std::string name;   // for V4L2_CTRL_TYPE_MENU
  int64_t value = 0;  // for V4L2_CTRL_TYPE_INTEGER_MENU
};
struct Control {
  v4l2_queryctrl query{};
  int32_t value = 0;
  std::vector<MenuEntry> menu;
  int query_error = 0;  // nonzero: QUERYCTRL fails with this errno
  int get_error = 0;    // nonzero: G_CTRL fails with this errno
  int set_error = 0;    // nonzero: S_CTRL fails with this errno
};

// How S_FMT/TRY_FMT adjust a request (beyond picking a listed format and
// size): an unknown pixel format is replaced by the first listed one (as
// vb2 drivers do) unless reject_unknown_pixelformat is set (then EINVAL);
// the size snaps to the nearest discrete size, or is clamped into a
// stepwise range and rounded to its step (round_sizes_down: down to it). bytesperline is the format's
// natural line length for the width, or a larger one asked for (if
// honour_bytesperline; up to the line length of a 16384-pixel row), rounded
// up to row_alignment; sizeimage follows from bytesperline and the height
// (planar formats: chroma rows of bytesperline / horizontal subsampling,
// NV12-like ones of bytesperline; see natural_sizeimage). Formats without
// rows (MJPG, S910, unknown codes) keep their own values. Frames are drawn
// with that stride, the padding zero.
struct AdjustRules {
  bool reject_unknown_pixelformat = false;
  bool honour_bytesperline = true;  // as vivid does, for every format with rows
  // Rows padded to a multiple of this many bytes (0 or 1: no padding), as
  // DMA engines of SoC and PCIe capture hardware need.
  uint32_t row_alignment = 0;
  // A stepwise size is rounded down to its step instead of to the nearest
  // one, as drivers that clear the low bits of the width and height do.
  bool round_sizes_down = false;
  // Nonzero: every format reports this sizeimage (absurd sizes for tests).
  uint32_t sizeimage_override = 0;
  // Nonzero: every format reports this bytesperline.
  uint32_t bytesperline_override = 0;
  // The field reported: V4L2_FIELD_NONE for progressive devices,
  // V4L2_FIELD_INTERLACED for the tv profile; a request for ANY gets this.
  uint32_t field = V4L2_FIELD_NONE;
  // Colour space reported: SRGB for webcam and all_formats, SMPTE170M for
  // tv (JPEG for MJPG/JPEG, RAW for Bayer formats).
  uint32_t colorspace = V4L2_COLORSPACE_SRGB;
};

// A media controller graph around the video node (the media profile). The
// node's entity is the one marked video_node; every entity with a subdev
// index has the sub-device node /dev/v4l-subdev<index> (its devnode 81:
// index + 1; the video node is 81:0). /dev/media0 answers
// MEDIA_IOC_DEVICE_INFO and MEDIA_IOC_G_TOPOLOGY (entity ids count from 1,
// in list order); the sub-devices VIDIOC_SUBDEV_G_FMT and S_FMT (active
// formats only, kept in the pads). STREAMON on the video node fails with
// EPIPE when an enabled link joins pads of other formats (size or code), or
// when the node's format (size, pixel format for the code) is not what the
// pad feeding it gives, as videobuf2 drivers validate their pipeline.
struct MediaPad {
  uint32_t flags = 0;  // MEDIA_PAD_FL_SINK or MEDIA_PAD_FL_SOURCE
  v4l2_mbus_framefmt format{};
};
struct MediaEntity {
  std::string name;
  uint32_t function = 0;  // MEDIA_ENT_F_*
  std::vector<MediaPad> pads;
  int subdev = -1;  // its /dev/v4l-subdev<N>, or -1
  bool video_node = false;
};
struct MediaLink {
  uint32_t source_entity, source_pad, sink_entity, sink_pad;  // list indices
  uint32_t flags;                                             // MEDIA_LNK_FL_ENABLED, _IMMUTABLE
};
struct MediaGraph {
  bool present = false;
  std::string driver, model, bus_info;
  std::vector<MediaEntity> entities;
  std::vector<MediaLink> links;
};

// The device model: plain data that a test may edit after reset().
struct Model {
  v4l2_capability cap{};

  std::vector<v4l2_input> inputs;
  uint32_t current_input = 0;
  bool inputs_supported = true;  // false: G/S/ENUM_INPUT answer ENOTTY

  std::vector<v4l2_output> outputs;
  uint32_t current_output = 0;
  bool outputs_supported = false;  // false: G/S/ENUM_OUTPUT answer ENOTTY

  // Standards. G_STD/S_STD/ENUMSTD answer ENOTTY when std_supported is
  // false, and ENODATA when the current input (or output) has no standards
  // (std field 0), as the kernel does. QUERYSTD answers ENOTTY when
  // querystd_supported is false. S_STD stores the request masked with the
  // union of the listed standards' ids, EINVAL when nothing is left, EBUSY
  // while buffers are allocated.
  std::vector<v4l2_standard> standards;
  v4l2_std_id current_std = 0;
  v4l2_std_id sensed_std = 0;  // what QUERYSTD reports
  bool std_supported = false;
  bool querystd_supported = false;

  // Priority: what G_PRIORITY answers, the highest priority among the open
  // descriptors (each starts at DEFAULT). S_PRIORITY accepts BACKGROUND,
  // INTERACTIVE and RECORD (else EINVAL); a descriptor below another one's
  // priority gets EBUSY for requests that change the device (S_*, REQBUFS,
  // STREAMON/OFF). priority_supported false: ENOTTY.
  uint32_t priority = V4L2_PRIORITY_DEFAULT;
  bool priority_supported = true;

  // Cropping: CROPCAP, G_CROP, S_CROP (S_CROP clamps into bounds).
  bool crop_supported = false;
  v4l2_cropcap cropcap{};
  v4l2_rect crop{};

  // Composing (G_SELECTION/S_SELECTION, the COMPOSE targets), as vivid's
  // capture does: the bounds and the default are the current format's size;
  // S_SELECTION clamps the rectangle into them; S_FMT shrinks the rectangle
  // to fit a smaller format but never widens it, so a larger format keeps
  // the old picture in its top-left corner. Frames are drawn whole all the
  // same. compose_supported false: the COMPOSE targets answer EINVAL (ENOTTY
  // without cropping either).
  bool compose_supported = false;
  v4l2_rect compose{};

  // Digital video timings, for inputs with V4L2_IN_CAP_DV_TIMINGS (the
  // requests answer ENOTTY when dv_supported is false, ENODATA on an input
  // without the capability). QUERY_DV_TIMINGS answers dv_detected, or fails
  // with dv_query_error (ENOLINK no signal, ENOLCK no lock, ERANGE out of
  // range). S_DV_TIMINGS takes timings inside dv_cap (else EINVAL), EBUSY
  // while buffers exist, and makes the timings' size the only frame size of
  // every format and the current format's size (a receiver without scaler).
  bool dv_supported = false;
  v4l2_dv_timings_cap dv_cap{};
  std::vector<v4l2_dv_timings> dv_list;  // ENUM_DV_TIMINGS
  v4l2_dv_timings dv_current{};
  v4l2_dv_timings dv_detected{};
  int dv_query_error = 0;
  // G_EDID of the input: whole 128-byte blocks; empty: ENODATA.
  std::vector<uint8_t> edid;
  // A source change during the capture: when this many frames have been
  // delivered, the source switches to source_change_to (or, with its width
  // 0, the signal is lost: QUERY_DV_TIMINGS then fails with ENOLINK) and a
  // V4L2_EVENT_SOURCE_CHANGE (resolution changed) is queued for every
  // descriptor subscribed to it.
  std::optional<uint32_t> source_change_after;
  v4l2_dv_timings source_change_to{};

  MediaGraph media;

  std::vector<Format> formats;
  v4l2_format format{};  // the current format (type VIDEO_CAPTURE)
  AdjustRules adjust;

  // The current frame interval (G_PARM/S_PARM); frames are paced at it in
  // real time mode.
  v4l2_fract time_per_frame{1, 30};

  // Every profile with controls starts the list with the user control
  // class (V4L2_CID_USER_CLASS), as the control framework reports it.
  // Control events: V4L2_EVENT_CTRL subscriptions get the initial state
  // (with V4L2_EVENT_SUB_FL_SEND_INITIAL) and changes made through other
  // descriptors; DQEVENT answers ENOENT when none is pending.
  std::vector<Control> controls;

  // I/O methods. read() on a device without it answers EINVAL (as vb2
  // does); REQBUFS for an unsupported memory type answers EINVAL.
  bool read_supported = false;
  bool mmap_supported = true;
  bool userptr_supported = true;

  // REQBUFS: a request for n > 0 buffers is granted clamp(n, min, max);
  // grant_override, when set, is granted whatever was asked (up to absurd
  // counts: QUERYBUF/QBUF then accept indices below it, mmap gets ENOMEM
  // when the memory would not fit).
  uint32_t min_buffers = 2;
  uint32_t max_buffers = 32;
  std::optional<uint32_t> grant_override;

  // The type of the one buffer queue: VIDEO_CAPTURE, or VIDEO_OUTPUT for
  // the output profile. Format and buffer requests for any other type
  // answer EINVAL.
  uint32_t buffer_type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Tuners (tv) and modulators (output): G_TUNER/G_MODULATOR answer these.
  std::vector<v4l2_tuner> tuners;
  std::vector<v4l2_modulator> modulators;
  uint32_t frequency = 0;  // G/S_FREQUENCY, in 62.5 kHz units
};

// Builders of model records, the ones the profiles are made of, for tests
// that edit a model. Text fields are zero filled; a text as long as its field
// fills it without a terminator (longer ones are cut), as some drivers answer.
// Indices are left 0 (the camera answers enumerations with the index asked).
//
// An input or output with standards (std nonzero) has the STD capability.
v4l2_input make_input(const std::string& name, uint32_t type, v4l2_std_id std = 0, uint32_t status = 0);
v4l2_output make_output(const std::string& name, uint32_t type, v4l2_std_id std = 0, uint32_t modulator = 0);
// A standard with the frame period and line count of its system (525 lines
// at 30000/1001 Hz for ids in V4L2_STD_525_60, else 625 at 25 Hz), or with
// the ones given.
v4l2_standard make_standard(v4l2_std_id id, const std::string& name);
v4l2_standard make_standard(v4l2_std_id id, const std::string& name, v4l2_fract frameperiod, uint32_t framelines);
// A format of buffer type VIDEO_CAPTURE (reset() gives a profile's formats
// its queue's type).
Format make_format(uint32_t pixfmt, const std::string& description, std::vector<FrameSize> sizes = {},
                   uint32_t flags = 0);
// Frame sizes: one discrete size, a stepwise range (both with discrete
// intervals), a continuous range (steps 1) with a continuous interval range.
FrameSize discrete_size(uint32_t w, uint32_t h, std::vector<v4l2_fract> intervals = {});
FrameSize stepwise_size(uint32_t min_w, uint32_t max_w, uint32_t step_w, uint32_t min_h, uint32_t max_h,
                        uint32_t step_h, std::vector<v4l2_fract> intervals = {});
FrameSize continuous_size(uint32_t min_w, uint32_t max_w, uint32_t min_h, uint32_t max_h,
                          v4l2_frmival_stepwise intervals);
// A control whose value is its default.
Control make_control(uint32_t id, uint32_t type, const std::string& name, int32_t min, int32_t max, int32_t step,
                     int32_t def, uint32_t flags = 0);
// A format request of that type, size, code and field (in fmt.pix_mp for the
// multi-planar capture type, fmt.pix otherwise), the rest zero: what a
// profile's current format starts from before the format rules complete it.
v4l2_format format_request(uint32_t type, uint32_t width, uint32_t height, uint32_t pixfmt,
                           uint32_t field = V4L2_FIELD_ANY);

// Digital video timings of the BT.656/1120 kind: the active size, the pixel
// clock in Hz, the horizontal and vertical front porch, sync and back porch
// (for interlaced timings the second field gets the same, its back porch one
// line longer), and the V4L2_DV_BT_STD_* set.
struct Porches {
  uint32_t front, sync, back;
};
v4l2_dv_timings make_bt_timings(uint32_t width, uint32_t height, uint64_t pixelclock, Porches h, Porches v,
                                uint32_t standards, bool interlaced = false);

// MJPG/JPEG frames: how the camera's JPEG stream is made, and its damage.
enum class JpegFault {
  none,
  truncated,   // the second half of the JPEG is missing (no end marker)
  corrupt,     // 48 bytes of the entropy-coded data in its first third flipped
  empty,       // a frame of no bytes
  other_size,  // the JPEG is half the format's width and height
};
struct JpegStream {
  bool huffman_tables = true;  // false: the DHT segments are left out, as UVC cameras do
  bool chroma_420 = false;     // chroma 4:2:0; default 4:2:2 as UVC cameras
  JpegFault fault = JpegFault::none;
  int64_t fault_frame = -1;  // the frame number the fault hits; -1: every frame
};
// The JPEG (baseline, quality 85, the standard Huffman tables) of
// pattern_rgb(frame, width, height), made as `stream` says. Empty for a 0
// size or where the library was built without libjpeg (jpeg_encoder_built).
std::vector<uint8_t> encode_jpeg(uint32_t frame, uint32_t width, uint32_t height, const JpegStream& stream = {});
bool jpeg_encoder_built();
// The JPEG without its DHT segments (those before the first scan).
std::vector<uint8_t> strip_huffman_tables(const std::vector<uint8_t>& jpeg);

// Frame faults. Each applies to every frame unless noted.
struct FrameFaults {
  // MJPG/JPEG frames: Huffman tables, chroma and damage.
  JpegStream jpeg;
  // DQBUF reports this bytesused (0, or more than the buffer's length).
  std::optional<uint32_t> bytesused;
  // Short frames: only this many bytes of the frame are written into the
  // buffer and bytesused says so (multi-planar: into each plane).
  std::optional<uint32_t> frame_bytes;
  // QUERYBUF reports (and mmap maps) buffers of this length instead of the
  // format's image size.
  std::optional<uint32_t> buffer_length;
  // DQBUF hands back this index (out of range for the list) at its n-th
  // call (0 = every call). The answer is corrupted, not the queue: the
  // buffer that was really filled goes back to the head of the queue (its
  // frame is lost), so the stream carries on.
  std::optional<uint32_t> dqbuf_index;
  int dqbuf_index_nth = 0;
  // Multi-planar DQBUF answers this plane count in length (more than the
  // format has, or 0); the client's plane array is written for at most the
  // entries it gave.
  std::optional<uint32_t> dqbuf_planes;
  // read() returns this instead of the bytes asked: a count > 0 delivers
  // at most that many bytes of the frame in progress and drops the rest of
  // it (a short read; the next read starts a new frame), 0 returns 0 and
  // consumes nothing, -1 fails with read_errno. At the n-th read call
  // (0 = every call). Without this fault, read() works as videobuf2's
  // read emulation: a read returns at most the rest of the current frame,
  // so one read per frame of sizeimage bytes gets whole frames.
  std::optional<ssize_t> read_result;
  int read_errno = EIO;
  int read_nth = 0;
};

// Stream faults, as real drivers show them: what the buffers handed out say
// about the stream (streaming only, but for zero_frames, which read() gets
// too). The frame drawn into a buffer stays the count of frames since
// STREAMON, whatever sequence number the buffer carries.
struct SequenceGap {
  uint32_t after;  // after the frame with this sequence number...
  uint32_t skip;   // ...this many sequence numbers are never handed out
};
struct StreamFaults {
  // STREAMON's first sequence number (near 2^32 the sequence wraps to 0).
  uint32_t first_sequence = 0;
  std::vector<SequenceGap> gaps;
  // Every n-th buffer handed out (1-based, counted from STREAMON) is flagged
  // V4L2_BUF_FLAG_ERROR; 0: none.
  uint32_t error_every = 0;
  // Timestamps at exactly one frame interval (time_per_frame) per sequence
  // number from the first buffer's, instead of the clock at the fill: figures
  // that do not depend on the machine (a skipped number costs its interval).
  bool paced_timestamps = false;
  // Every other timestamp (the 2nd, 4th, ... buffer) this many microseconds
  // late, the others this many early.
  int64_t jitter_us = 0;
  // Every n-th timestamp is 1 ms before the one handed out before it; 0: none.
  uint32_t backwards_every = 0;
  // Every n-th timestamp repeats the one handed out before it; 0: none.
  uint32_t repeat_every = 0;
  bool zero_timestamps = false;  // every timestamp 0
  // The timestamp type and source flags of every buffer.
  uint32_t timestamp_type = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
  uint32_t timestamp_source = V4L2_BUF_FLAG_TSTAMP_SRC_EOF;
  // The first n frames (from STREAMON, or from the first read) are all zero
  // bytes, as a sensor's first frames can be (green in YUV).
  uint32_t zero_frames = 0;
  // G_PARM (and S_PARM) answer this frame interval, whatever the frames are
  // paced at; {0, 0}: an answer without V4L2_CAP_TIMEPERFRAME.
  std::optional<v4l2_fract> parm_timeperframe;
  // After this many buffers were handed out, the queue is in its error state
  // (as videobuf2's vb2_queue_error, vivid's "Inject Fatal Streaming Error"):
  // DQBUF and QBUF fail with EIO and poll answers POLLERR until STREAMOFF.
  // Unset: never; 0: from STREAMON on.
  std::optional<uint32_t> queue_error_after;
};

// What to do when a DQBUF (or a poll without timeout) on a blocking
// descriptor would wait for ever: streaming with no buffer queued, or
// frames stalled (set_frames_stalled). (DQBUF while not streaming answers
// EINVAL at once, as videobuf2 does.)
// A real driver blocks until a buffer is queued from another thread; here
// there is only one thread, so in-process the call blocks for block_limit
// and then either aborts the process with a loud message on stderr (the
// default, BlockEnd::abort: a test that hangs a real device must fail) or
// fails with EINTR as a signal would end the wait (BlockEnd::interrupt).
// The preload library blocks for ever by default, as a driver does.
enum class BlockEnd { abort, interrupt };

struct TraceEntry {
  std::string text;
  long stdout_offset = -1;  // byte offset of standard output at the call
};

// Starts a fresh device of profile p: model, faults, hooks, call counts
// and trace cleared, any virtual descriptor closed and its buffers freed
// (mappings the client still holds stay valid, untraced from then on);
// fast mode on, block limit 5 s with BlockEnd::abort, device path
// "/dev/video0".
void reset(Profile p);
Model& model();
FrameFaults& frame_faults();
StreamFaults& stream_faults();

// The path that open() turns into the virtual device (default "/dev/video0").
void set_device_path(const std::string& path);

// Fast mode: pauses recorded but not slept, frames ready at once. Off:
// usleep really sleeps and frames are paced at model().time_per_frame.
void set_fast_mode(bool on);
void set_block_limit(long milliseconds, BlockEnd end = BlockEnd::abort);

// Faults. nth 0: every call; n > 0: only the n-th call (1-based, counted
// from reset) of that request or call. The failed call sets errno to err
// and returns -1 (mmap returns MAP_FAILED), leaving everything unchanged.
// A later fail_* for the same request/call replaces the earlier one; err 0
// removes it.
void fail_request(unsigned long request, int err, int nth = 0);
void fail_call(Call call, int err, int nth = 0);
// Shorthands for the model and frame fault fields above.
void set_reqbufs_grant(uint32_t count);
void set_bytesused(uint32_t bytesused);
void set_short_frames(uint32_t frame_bytes);
void set_dqbuf_index(uint32_t index, int nth = 0);
void set_dqbuf_planes(uint32_t count);
void set_read_result(ssize_t result, int err = EIO, int nth = 0);

// A device that stops delivering (no signal, a stalled pipeline): frames
// never become ready. DQBUF and read() on a blocking descriptor wait under
// the block rules above (block limit, BlockEnd), a non-blocking one gets
// EAGAIN; poll, ppoll, select, pselect and epoll never report the virtual
// descriptor readable, so a bounded wait returns 0 when its time-out ends
// (in fast mode at once, without sleeping). Off again: frames resume.
void set_frames_stalled(bool on);
// The device disappears, as a USB camera pulled out: every later ioctl,
// read() and mmap on a virtual descriptor fails with ENODEV, poll-like
// calls report POLLERR | POLLHUP at once, a wait in progress ends with
// ENODEV, and opening the device path fails with ENOENT (the node is
// gone). munmap of existing mappings and close still work. Until reset().
void unplug();
// Unplugs just before the n-th call (1-based, counted from reset) of that
// request or call, so that this call already fails with ENODEV (for
// Call::close: the close itself still works).
void unplug_at(unsigned long request, int nth);
void unplug_at(Call call, int nth);

// A hook called before normal processing of every ioctl on the virtual
// descriptor (after scripted faults). Returning a value makes it the
// ioctl's result (the hook sets errno itself); std::nullopt lets the
// request be processed normally. Traced like any request, with the
// result the hook gave. An empty function removes the hook.
using IoctlHook = std::function<std::optional<int>(unsigned long request, void* arg)>;
void set_ioctl_hook(IoctlHook hook);

// The trace: one entry per call, in order. Text formats (stable; golden
// fixtures hold them):
//   open PATH MODE -> ok | -1 ERRNAME      MODE: rdonly|wronly|rdwr, then
//                                          ",nonblock" when asked for
//   close -> 0 | -1 ERRNAME
//   ioctl NAME[ KEYS] -> 0[ ANSWER] | -1 ERRNAME
//   mmap length=N offset=N -> ok | -1 ERRNAME
//   munmap length=N -> 0 | -1 ERRNAME      (mappings of the device, and
//                                          unmappings of MAP_FAILED)
//   read count=N -> N | -1 ERRNAME
//   usleep N                               (every usleep of the process)
//   poll -> N | -1 ERRNAME                 (also ppoll, select, pselect;
//                                          only when the set holds the
//                                          virtual descriptor)
//   block WHAT                             (before a wait that nothing but
//                                          another thread can end: WHAT is
//                                          VIDIOC_DQBUF, read or poll)
// NAME is the request's V4L2 name ("VIDIOC_S_FMT"), or "0x%08lx" for an
// unknown request. ERRNAME is the errno's symbol ("EINVAL"). Fields are
// " key=value", decimal unless noted; a four-character code is shown as
// fourcc=ABCD (a blank in the code as "_", a non-printable byte as ".").
// KEYS, from the record as sent:
//   ENUM_FMT type index; G_FMT type; S_FMT/TRY_FMT type width height
//   fourcc field; REQBUFS type memory count; QUERYBUF type memory index;
//   QBUF type memory index (and length for USERPTR); DQBUF type memory;
//   STREAMON/STREAMOFF type; G_PARM type; S_PARM type timeperframe=N/D;
//   S_STD std=0x...; ENUMSTD/ENUMINPUT/ENUMOUTPUT index; S_INPUT/S_OUTPUT
//   index; S_PRIORITY priority; G_CTRL id=0x...; S_CTRL id=0x... value;
//   QUERYCTRL/QUERY_EXT_CTRL id=0x...; QUERYMENU id=0x... index;
//   CROPCAP/G_CROP type; S_CROP type left top width height;
//   (multi-planar types: S_FMT/TRY_FMT type width height fourcc field, and
//   QBUF of USERPTR buffers length=L0,L1,... one per entry of the
//   plane array)
//   ENUM_FRAMESIZES fourcc index; ENUM_FRAMEINTERVALS fourcc index width
//   height. Other requests: none.
// ANSWER, from the record as answered (success only):
//   ENUM_FMT fourcc; G_FMT/S_FMT/TRY_FMT width height fourcc field
//   bytesperline sizeimage; REQBUFS count; QUERYBUF length offset; DQBUF
//   index bytesused sequence; G_PARM/S_PARM timeperframe=N/D; G_STD/
//   QUERYSTD/ENUMSTD std=0x...; G_INPUT/G_OUTPUT index; G_PRIORITY
//   priority; G_CTRL/S_CTRL value; G_CROP left top width height;
//   ENUM_FRAMESIZES/ENUM_FRAMEINTERVALS kind (the type field).
//   multi-planar types: G_FMT/S_FMT/TRY_FMT width height fourcc field
//   planes=N bytesperline=B0,B1,... sizeimage=S0,S1,...; QUERYBUF
//   planes=N length=L0,L1,... offset=O0,O1,...; DQBUF index
//   bytesused=B0,B1,... sequence planes=N.
// A request answered by the hook or failed by a scripted fault shows its
// KEYS and its result only.
// trace() brings the entries up to date at each call (format requests are
// kept as fields and written out then): call it again after further calls
// rather than keeping the reference.
const std::vector<TraceEntry>& trace();
std::string trace_text();  // every entry's text followed by "\n"
void clear_trace();
// Merges what the program printed with what it asked: the captured text up
// to each entry's stdout_offset, then "> " + entry text + "\n". When the
// printed text at that point does not end a line, a "\n" is inserted first.
// Entries with no offset (-1) follow the previous entry. The rest of the
// captured text comes last.
std::string transcript(const std::string& captured_stdout);

// The test pattern in RGB24 (width*height*3 bytes, rows top down, R G B):
//  - eight vertical colour bars, white, yellow, cyan, green, magenta, red,
//    blue, black: pixel x belongs to bar x * 8 / width;
//  - a 16x16 mid-grey (128) square, clipped at the edges, whose left edge
//    is at x = frame * 4 mod width and top edge at y = height/2 - 8 (0 for
//    frames under 16 lines): it moves 4 pixels right per frame;
//  - the frame number's low 16 bits, most significant first, as 16 cells
//    in the top left, each min(8, width/16) (at least 1) pixels wide and 8
//    high (clipped), white for 1 and black for 0.
// Drawn in that order (later items cover earlier ones).
void pattern_rgb(uint32_t frame, uint32_t width, uint32_t height, uint8_t* rgb);
std::vector<uint8_t> pattern_rgb(uint32_t frame, uint32_t width, uint32_t height);

// The bytes the camera delivers for frame number `frame` in pixel format
// pixfmt, encoded from pattern_rgb. bytesperline 0 means the format's
// natural line length (a larger one pads every row with zeros, and for
// planar formats the chroma rows as AdjustRules says); sizeimage 0 means
// the image size of that layout (larger: zero padded; smaller: truncated). YUV uses BT.601 limited range
// (Y = 16..235). MJPG and JPEG deliver encode_jpeg(frame, width, height)
// (the stream's own length, cut to a smaller sizeimage), as FrameFaults::jpeg
// says when streamed. Formats without an encoder here (unknown codes, and
// MJPG/JPEG in a build without libjpeg) deliver the documented filler: the four fourcc characters, the
// frame number as 4 little-endian bytes, then bytes (i * 7 + frame) & 0xff
// for i counting from 8, so a pass-through copy shows a known sequence.
// "S910" delivers a valid Sonix-compressed stream of the pattern.
std::vector<uint8_t> encode_frame(uint32_t pixfmt, uint32_t frame, uint32_t width, uint32_t height,
                                  uint32_t bytesperline = 0, uint32_t sizeimage = 0);
// The natural line length and image size that S_FMT reports for a format.
uint32_t natural_bytesperline(uint32_t pixfmt, uint32_t width);
uint32_t natural_sizeimage(uint32_t pixfmt, uint32_t width, uint32_t height);
// Whether encode_frame has a real encoder for pixfmt (else it gives filler).
bool has_encoder(uint32_t pixfmt);

// Frames: the frame number given to encode_frame is the buffer's sequence
// number, counted from 0 at each STREAMON; with read() it counts from 0 at
// the first read after the device was opened (or after reset). Frames of
// absurd geometry (more than 2^28 bytes to draw) arrive as zero bytes. A buffer
// receives min(frame length, buffer length) bytes; bytesused says how many
// (for MJPG and S910 the stream's own length). In real time mode the first
// frame is due one frame interval after STREAMON (or the first read) and
// each next one an interval later; a DQBUF waits for it (EAGAIN on a
// non-blocking descriptor), poll/select report readiness when it is due.
// A buffer's timestamp is the moment its frame was due (real time mode), or
// that of the fill (fast mode).

// The source of the current input changes now (as source_change_after
// describes): `to` becomes the detected timings, or with a width of 0 the
// signal is lost; subscribers get a source change event.
void change_source(const v4l2_dv_timings& to);

// An EDID base block (128 bytes, checksum right) naming the manufacturer
// (three letters), the product code and the monitor name.
std::vector<uint8_t> make_edid_block(const char manufacturer[3], uint16_t product, const std::string& name);

// State seen from outside, for tests.
int descriptor();  // the open virtual descriptor, or -1
bool streaming();
uint32_t buffers_allocated();              // as granted by the last REQBUFS
uint32_t frames_delivered();               // frames handed out since reset()
uint32_t frame_number_of(uint32_t index);  // frame last filled into buffer index

}  // namespace vcam
