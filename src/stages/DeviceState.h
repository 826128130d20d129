// The process-wide device state that every stage and capture method shares.
#pragma once

#include <linux/media.h>
#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>

// One plane of a streaming buffer: its address and its size in bytes, and
// room for the descriptor of a method that shares buffers by descriptor (no
// method of today sets it: it stays 0).
struct buffer_t {
  void* start;
  size_t length;
  int fd;
};

// A 32-bit value seen as one unsigned integer or as four bytes, lowest first:
// how a pixel format code is printed as four characters.
union uInt {
  uint32_t v;
  unsigned char c[4];
};

// The four characters of a pixel format code, lowest byte first.
uInt FourCCChars(uint32_t code);

// The media pipeline upstream of the video node, as the media stage found it:
// its entities (the node's own first, then each one feeding the last found)
// with their sub-device nodes and active pad formats, and the enabled data
// links between them, each named by entity and pad index.
constexpr int kMediaEntities = 16;
constexpr int kMediaPads = 8;
struct MediaEntityRecord {
  uint32_t id;
  char name[64];
  uint32_t function;
  char subdev[64];  // its /dev/v4l-subdev node, "" when it has none
  uint32_t pads;
  uint32_t pad_flags[kMediaPads];
  int pad_known[kMediaPads];  // the active format below was read
  v4l2_mbus_framefmt pad_format[kMediaPads];
  // Another video node of the pipeline (not the one in use): its node and
  // the format it holds, read for naming a disagreeing link.
  char video_node[64];
  int video_format_known;
  uint32_t video_width, video_height, video_pixelformat;
};
struct MediaLinkRecord {
  int source;  // entity index in `entities`
  uint32_t source_pad;
  int sink;
  uint32_t sink_pad;
  uint32_t flags;
};
struct MediaPipelineRecord {
  int found;
  char path[32];  // the media device node
  media_device_info info;
  int entity_count;
  MediaEntityRecord entities[kMediaEntities];
  int link_count;
  MediaLinkRecord links[kMediaEntities];
  // The first entities and links are those upstream of the node; the rest
  // join the pipeline through other enabled links (a branch to another
  // node), which the stream start validates too.
  int upstream_entity_count;
  int upstream_link_count;
};

// The descriptor and one record per kind of V4L2 request. A stage clears the
// record it uses, fills what its request needs, issues it and reads the answer
// from the same record; later stages read what earlier ones left. `v_fmt` is
// the hand-over from the format stages to the capture.
struct DeviceState {
  int fd;
  v4l2_capability v_cap;
  uint32_t v_prio;  // enum v4l2_priority, kept at its 32-bit size
  v4l2_output v_out;
  int videooutputarg;
  v4l2_input v_in;
  int videoinputarg;
  v4l2_std_id v_std_id;
  v4l2_cropcap v_cropcap;
  v4l2_crop v_crop;
  v4l2_format v_fmt;
  v4l2_fmtdesc v_fmtdesc;
  v4l2_frmsizeenum v_frmsize;
  v4l2_frmivalenum v_frmival;
  v4l2_queryctrl v_queryctrl;
  v4l2_querymenu v_querymenu;
  v4l2_control v_ctrl;
  v4l2_requestbuffers v_reqbuf;
  v4l2_buffer v_buf;
  unsigned char* mem;  // the read() frame buffer
  // The streaming buffer pool: `buffer_count` buffers of `buffer_slots`
  // plane slots each, one after another.
  buffer_t* buffers;
  size_t buffer_count;
  uint32_t buffer_slots;
  int buffertypearg;  // argument of VIDIOC_STREAMON and VIDIOC_STREAMOFF
  // The buffer type the run uses when it differs from the settings' (a device
  // that offers only multi-planar capture); 0 keeps the settings' type.
  uint32_t chosen_buffertype;
  // The plane array of `v_buf` for multi-planar buffer requests.
  v4l2_plane v_planes[VIDEO_MAX_PLANES];
  // Set by the capability report when the node offers no video capture (a
  // metadata, VBI, radio, SDR, touch or output node): the capture is left
  // out and the run ends with status 1.
  int not_capture_node;
  v4l2_selection v_selection;  // the compose rectangle read after the format choice
  // The capabilities of the input in use, as the input choice found them
  // (known only when its status query succeeded): an input that takes DV
  // timings gets the timings stage and no standard request.
  uint32_t input_in_use_caps;
  int input_in_use_known;
  // Set once the standard steps were left out on such an input (the line
  // that says so is printed once, by the first of them switched on).
  int standards_left_out;
  v4l2_dv_timings_cap v_dv_timings_cap;
  v4l2_enum_dv_timings v_enum_dv_timings;
  v4l2_dv_timings v_dv_timings;
  v4l2_edid v_edid;
  // Set when the capture watches for source changes (the subscription
  // succeeded): the frame wait then also waits for events.
  int watch_source_change;
  // Why the capture ended early, in words, when the device told (a source change).
  char capture_end_cause[128];
  v4l2_subdev_format v_subdev_fmt;
  MediaPipelineRecord media;
};

extern DeviceState device;

struct RunSettings;

// The buffer type written into every request record that carries one: the
// type chosen for this device, else the settings' own.
uint32_t BufferType(const RunSettings& settings);

// Zeroes the whole device state, as at program start (tests run several times).
void ResetDeviceState();

// Closes the device, ignoring the result: the fatal capture paths call it just
// before the run ends with status 1.
void CleanUpWithoutMem();
