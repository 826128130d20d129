/*
 * Finds the media controller device behind the open video node, records the entities and links
 * around it, and compares the formats along them. report_media_pipeline must run first: it fills
 * `device.media`, which the other two public functions read and without which they return at once.
 * Each candidate's topology is read into one shared buffer, and the walks copy what they need from
 * it into the record. match_media_pipeline_format then sets the node to what its feeding pad
 * gives, and describe_media_mismatch names the first link whose ends differ. Entity 0 of the
 * record is the node in use, and links refer to entities by their index.
 */
#include "stages/MediaPipeline.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "stages/DeviceState.h"
#include "stages/FormatRecord.h"
#include "stages/FormatText.h"

namespace {

// One bus code with its memory format. Several codes may share a pixel format (YUYV8_2X8 and
// YUYV8_1X16 both give YUYV), so the table is searched by code and has no unique reverse.
struct BusCode {
  uint32_t code;
  uint32_t pixelformat;  // 0: no pixel format here
  const char* name;
};

// The common bus codes and the pixel format a capture node writes them as.
constexpr BusCode kBusCodes[] = {
    {MEDIA_BUS_FMT_RGB888_1X24, V4L2_PIX_FMT_RGB24, "RGB888_1X24"},
    {MEDIA_BUS_FMT_BGR888_1X24, V4L2_PIX_FMT_BGR24, "BGR888_1X24"},
    {MEDIA_BUS_FMT_ARGB8888_1X32, V4L2_PIX_FMT_ARGB32, "ARGB8888_1X32"},
    {MEDIA_BUS_FMT_RGB565_1X16, V4L2_PIX_FMT_RGB565, "RGB565_1X16"},
    {MEDIA_BUS_FMT_RGB565_2X8_LE, V4L2_PIX_FMT_RGB565, "RGB565_2X8_LE"},
    {MEDIA_BUS_FMT_YUYV8_2X8, V4L2_PIX_FMT_YUYV, "YUYV8_2X8"},
    {MEDIA_BUS_FMT_YUYV8_1X16, V4L2_PIX_FMT_YUYV, "YUYV8_1X16"},
    {MEDIA_BUS_FMT_UYVY8_2X8, V4L2_PIX_FMT_UYVY, "UYVY8_2X8"},
    {MEDIA_BUS_FMT_UYVY8_1X16, V4L2_PIX_FMT_UYVY, "UYVY8_1X16"},
    {MEDIA_BUS_FMT_YVYU8_2X8, V4L2_PIX_FMT_YVYU, "YVYU8_2X8"},
    {MEDIA_BUS_FMT_YVYU8_1X16, V4L2_PIX_FMT_YVYU, "YVYU8_1X16"},
    {MEDIA_BUS_FMT_VYUY8_2X8, V4L2_PIX_FMT_VYUY, "VYUY8_2X8"},
    {MEDIA_BUS_FMT_VYUY8_1X16, V4L2_PIX_FMT_VYUY, "VYUY8_1X16"},
    {MEDIA_BUS_FMT_Y8_1X8, V4L2_PIX_FMT_GREY, "Y8_1X8"},
    {MEDIA_BUS_FMT_Y10_1X10, V4L2_PIX_FMT_Y10, "Y10_1X10"},
    {MEDIA_BUS_FMT_Y12_1X12, V4L2_PIX_FMT_Y12, "Y12_1X12"},
    {MEDIA_BUS_FMT_SBGGR8_1X8, V4L2_PIX_FMT_SBGGR8, "SBGGR8_1X8"},
    {MEDIA_BUS_FMT_SGBRG8_1X8, V4L2_PIX_FMT_SGBRG8, "SGBRG8_1X8"},
    {MEDIA_BUS_FMT_SGRBG8_1X8, V4L2_PIX_FMT_SGRBG8, "SGRBG8_1X8"},
    {MEDIA_BUS_FMT_SRGGB8_1X8, V4L2_PIX_FMT_SRGGB8, "SRGGB8_1X8"},
    {MEDIA_BUS_FMT_SBGGR10_1X10, V4L2_PIX_FMT_SBGGR10, "SBGGR10_1X10"},
    {MEDIA_BUS_FMT_SGBRG10_1X10, V4L2_PIX_FMT_SGBRG10, "SGBRG10_1X10"},
    {MEDIA_BUS_FMT_SGRBG10_1X10, V4L2_PIX_FMT_SGRBG10, "SGRBG10_1X10"},
    {MEDIA_BUS_FMT_SRGGB10_1X10, V4L2_PIX_FMT_SRGGB10, "SRGGB10_1X10"},
    {MEDIA_BUS_FMT_SBGGR12_1X12, V4L2_PIX_FMT_SBGGR12, "SBGGR12_1X12"},
    {MEDIA_BUS_FMT_SGBRG12_1X12, V4L2_PIX_FMT_SGBRG12, "SGBRG12_1X12"},
    {MEDIA_BUS_FMT_SGRBG12_1X12, V4L2_PIX_FMT_SGRBG12, "SGRBG12_1X12"},
    {MEDIA_BUS_FMT_SRGGB12_1X12, V4L2_PIX_FMT_SRGGB12, "SRGGB12_1X12"},
};

// A media entity function and its printed name. Functions are compared as whole values, not as
// flags, and print_pipeline shows one without an entry in hexadecimal.
struct FunctionName {
  uint32_t function;
  const char* name;
};

constexpr FunctionName kFunctions[] = {
    {MEDIA_ENT_F_CAM_SENSOR, "camera sensor"},
    {MEDIA_ENT_F_LENS, "lens"},
    {MEDIA_ENT_F_FLASH, "flash"},
    {MEDIA_ENT_F_IO_V4L, "V4L2 I/O"},
    {MEDIA_ENT_F_PROC_VIDEO_PIXEL_ENC_CONV, "pixel encoding converter"},
    {MEDIA_ENT_F_PROC_VIDEO_PIXEL_FORMATTER, "pixel formatter"},
    {MEDIA_ENT_F_PROC_VIDEO_SCALER, "scaler"},
    {MEDIA_ENT_F_PROC_VIDEO_COMPOSER, "composer"},
    {MEDIA_ENT_F_PROC_VIDEO_ISP, "image signal processor"},
    {MEDIA_ENT_F_PROC_VIDEO_STATISTICS, "statistics"},
    {MEDIA_ENT_F_PROC_VIDEO_DECODER, "video decoder"},
    {MEDIA_ENT_F_PROC_VIDEO_ENCODER, "video encoder"},
    {MEDIA_ENT_F_VID_MUX, "video multiplexer"},
    {MEDIA_ENT_F_VID_IF_BRIDGE, "video interface bridge"},
    {MEDIA_ENT_F_ATV_DECODER, "analogue video decoder"},
    {MEDIA_ENT_F_DV_DECODER, "digital video decoder"},
    {MEDIA_ENT_F_DV_ENCODER, "digital video encoder"},
    {MEDIA_ENT_F_V4L2_SUBDEV_UNKNOWN, "sub-device of unknown function"},
};

// Room for the topologies of real media devices (an ISP pipeline has a few
// dozen entities); a larger one is left unread.
constexpr uint32_t kMaxEntities = 128;
constexpr uint32_t kMaxInterfaces = 128;
constexpr uint32_t kMaxPads = 512;
constexpr uint32_t kMaxLinks = 1024;
// Missing numbers are skipped, so a gap in the numbering does not end the search.
constexpr int kMediaNodes = 64;  // /dev/media0 .. /dev/media63 are looked at

// The buffers that MEDIA_IOC_G_TOPOLOGY fills, with the counts that say how much of each array is
// valid. Entries past a count may be left from a device read earlier.
struct Topology {
  media_v2_topology counts;
  media_v2_entity entities[kMaxEntities];
  media_v2_interface interfaces[kMaxInterfaces];
  media_v2_pad pads[kMaxPads];
  media_v2_link links[kMaxLinks];
};

// Overwritten for each media device tried. Pointers from pad_of_id and entity_of_id lead into it,
// so they hold just until the next read_topology.
Topology topology;

const char* function_name(uint32_t function)
{
  for (const FunctionName& f : kFunctions)
    if (f.function == function) return f.name;
  return nullptr;
}

// Reads the whole topology into `topology`; false when it does not fit.
bool read_topology(int fd)
{
  // Two calls are needed. With zeroed pointers the first returns the counts alone; once these are
  // known to fit, the second gets the array addresses and fills them. If the topology grew in
  // between, the second call fails rather than writing past the counts it was given.
  media_v2_topology& t = topology.counts;
  std::memset(&t, 0, sizeof t);
  if (ioctl(fd, MEDIA_IOC_G_TOPOLOGY, &t) == -1) return false;
  if (t.num_entities > kMaxEntities || t.num_interfaces > kMaxInterfaces || t.num_pads > kMaxPads ||
      t.num_links > kMaxLinks)
    return false;
  t.ptr_entities = reinterpret_cast<uintptr_t>(topology.entities);
  t.ptr_interfaces = reinterpret_cast<uintptr_t>(topology.interfaces);
  t.ptr_pads = reinterpret_cast<uintptr_t>(topology.pads);
  t.ptr_links = reinterpret_cast<uintptr_t>(topology.links);
  return ioctl(fd, MEDIA_IOC_G_TOPOLOGY, &t) != -1;
}

// Data links name pads by id, not by position, so both ends are looked up here. Null means that
// the topology lists no such pad.
const media_v2_pad* pad_of_id(uint32_t id)
{
  for (uint32_t i = 0; i < topology.counts.num_pads; ++i)
    if (topology.pads[i].id == id) return &topology.pads[i];
  return nullptr;
}

const media_v2_entity* entity_of_id(uint32_t id)
{
  for (uint32_t i = 0; i < topology.counts.num_entities; ++i)
    if (topology.entities[i].id == id) return &topology.entities[i];
  return nullptr;
}

// The entity an interface of that type and device number is linked to, or 0.
uint32_t entity_of_interface(uint32_t type, uint32_t major, uint32_t minor)
{
  for (uint32_t i = 0; i < topology.counts.num_interfaces; ++i) {
    const media_v2_interface& in = topology.interfaces[i];
    // Matched by device number rather than path, so a node opened through a symbolic link is still
    // found.
    if (in.intf_type != type || in.devnode.major != major || in.devnode.minor != minor) continue;
    for (uint32_t l = 0; l < topology.counts.num_links; ++l) {
      const media_v2_link& link = topology.links[l];
      // The link type is a field of several bits, so it is masked and compared. On an interface
      // link the source is the interface and the sink is the entity, which is why sink_id can be
      // returned directly.
      if ((link.flags & MEDIA_LNK_FL_LINK_TYPE) == MEDIA_LNK_FL_INTERFACE_LINK && link.source_id == in.id)
        return link.sink_id;
    }
  }
  return 0;
}

// The device node of an entity's interface of that type, from its device
// number and the node name sysfs gives for it; "" when it has none.
void interface_node_of(uint32_t entity, uint32_t type, char* path, size_t size)
{
  // Cleared first, so each early exit leaves an empty path, which callers read as no node.
  path[0] = '\0';
  for (uint32_t l = 0; l < topology.counts.num_links; ++l) {
    const media_v2_link& link = topology.links[l];
    if ((link.flags & MEDIA_LNK_FL_LINK_TYPE) != MEDIA_LNK_FL_INTERFACE_LINK || link.sink_id != entity) continue;
    for (uint32_t i = 0; i < topology.counts.num_interfaces; ++i) {
      const media_v2_interface& in = topology.interfaces[i];
      if (in.id != link.source_id || in.intf_type != type) continue;
      char uevent[64];
      // For device 81:3 this reads /sys/dev/char/81:3/uevent; a line "DEVNAME=v4l-subdev0" there
      // becomes "/dev/v4l-subdev0". The 8 below is the length of "DEVNAME=".
      std::snprintf(uevent, sizeof uevent, "/sys/dev/char/%u:%u/uevent", in.devnode.major, in.devnode.minor);
      std::FILE* f = std::fopen(uevent, "r");
      if (f == nullptr) return;
      char line[128];
      while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "DEVNAME=", 8) != 0) continue;
        line[std::strcspn(line, "\n")] = '\0';
        std::snprintf(path, size, "/dev/%.50s", line + 8);
        break;
      }
      std::fclose(f);
      // The first interface of the type settles the answer, even if its file had no DEVNAME line.
      return;
    }
  }
}

// Gives the index of an entity in `device.media`, adding it on first sight. A repeated id returns
// its existing index, which keeps the walks finite when links form a loop. The result is -1 when
// the record is full or the topology has no such id.
int record_entity(uint32_t id)
{
  MediaPipelineRecord& m = device.media;
  for (int i = 0; i < m.entity_count; ++i)
    if (m.entities[i].id == id) return i;
  if (m.entity_count == kMediaEntities) return -1;
  const media_v2_entity* e = entity_of_id(id);
  if (e == nullptr) return -1;
  MediaEntityRecord& r = m.entities[m.entity_count];
  // Zeroing ends the name with a null byte, since the copy below leaves the last byte alone, and
  // marks every pad format as unknown.
  std::memset(&r, 0, sizeof r);
  r.id = id;
  std::memcpy(r.name, e->name, sizeof r.name - 1);  // the entity's name may fill its field
  r.function = e->function;
  for (uint32_t i = 0; i < topology.counts.num_pads; ++i) {
    const media_v2_pad& p = topology.pads[i];
    // Pads beyond the record's table are dropped, so `pads` stays within kMediaPads and later
    // loops may use it as their bound.
    if (p.entity_id != id || p.index >= kMediaPads) continue;
    r.pad_flags[p.index] = p.flags;
    // Pads may come in any order: this keeps the highest index plus one. Pads 2 and 0 give 3, and
    // pad 1 then stays unknown.
    if (p.index + 1 > r.pads) r.pads = p.index + 1;
  }
  interface_node_of(id, MEDIA_INTF_T_V4L_SUBDEV, r.subdev, sizeof r.subdev);
  // Another video node than the one in use (which is found first).
  if (m.entity_count > 0) interface_node_of(id, MEDIA_INTF_T_V4L_VIDEO, r.video_node, sizeof r.video_node);
  return m.entity_count++;
}

// Compares both ends with their pads, since two entities may be joined by more than one link. The
// flags are left out.
bool link_recorded(int from, uint32_t from_pad, int to, uint32_t to_pad)
{
  const MediaPipelineRecord& m = device.media;
  for (int l = 0; l < m.link_count; ++l) {
    const MediaLinkRecord& r = m.links[l];
    if (r.source == from && r.source_pad == from_pad && r.sink == to && r.sink_pad == to_pad) return true;
  }
  return false;
}

// The rest of the pipeline the stream start validates: every entity joined
// to those found through an enabled data link, in either direction.
void walk_branches()
{
  MediaPipelineRecord& m = device.media;
  // The entity list is also the work queue: record_entity appends to it while the loop advances,
  // so newly found entities get their turn. It starts again at 0 because the upstream walk
  // followed links in one direction alone.
  for (int next = 0; next < m.entity_count; ++next) {
    const uint32_t id = m.entities[next].id;
    for (uint32_t l = 0; l < topology.counts.num_links; ++l) {
      const media_v2_link& link = topology.links[l];
      // A data link has type value 0, so it can be told apart only by comparing the masked field,
      // not by testing a bit.
      if ((link.flags & MEDIA_LNK_FL_LINK_TYPE) != MEDIA_LNK_FL_DATA_LINK || !(link.flags & MEDIA_LNK_FL_ENABLED))
        continue;
      const media_v2_pad* sink = pad_of_id(link.sink_id);
      const media_v2_pad* source = pad_of_id(link.source_id);
      if (sink == nullptr || source == nullptr || (sink->entity_id != id && source->entity_id != id)) continue;
      const int from = record_entity(source->entity_id);
      const int to = record_entity(sink->entity_id);
      // A full record ends the walk; what was found so far stays.
      if (from < 0 || to < 0) return;
      // Each link can be met from both of its ends, and the upstream ones are already recorded.
      if (link_recorded(from, source->index, to, sink->index)) continue;
      if (m.link_count == kMediaEntities) return;
      m.links[m.link_count++] = {from, source->index, to, sink->index, link.flags};
    }
  }
}

// The node's entity and every entity feeding it through enabled data links,
// breadth first, with those links.
void walk_upstream(uint32_t node_entity)
{
  MediaPipelineRecord& m = device.media;
  // The node must be recorded first: print_pipeline, feeding_link and describe_media_mismatch take
  // index 0 as the node in use.
  if (record_entity(node_entity) < 0) return;
  // The growing list serves as the queue. For sensor -> ISP -> node the entities become node, ISP,
  // sensor, and the links ISP -> node, sensor -> ISP. Each entity is visited once and a link has
  // one sink, so no link is recorded twice here.
  for (int next = 0; next < m.entity_count; ++next) {
    const uint32_t sink_entity = m.entities[next].id;
    for (uint32_t l = 0; l < topology.counts.num_links; ++l) {
      const media_v2_link& link = topology.links[l];
      if ((link.flags & MEDIA_LNK_FL_LINK_TYPE) != MEDIA_LNK_FL_DATA_LINK || !(link.flags & MEDIA_LNK_FL_ENABLED))
        continue;
      const media_v2_pad* sink = pad_of_id(link.sink_id);
      const media_v2_pad* source = pad_of_id(link.source_id);
      if (sink == nullptr || source == nullptr || sink->entity_id != sink_entity) continue;
      // Checked before the source is recorded, so a link that no longer fits adds no entity.
      if (m.link_count == kMediaEntities) return;
      const int from = record_entity(source->entity_id);
      if (from < 0) return;
      m.links[m.link_count++] = {from, source->index, next, sink->index, link.flags};
    }
  }
}

// The format another video node of the pipeline holds (only read).
void read_video_node_format(MediaEntityRecord& e)
{
  const int fd = open(e.video_node, O_RDONLY);
  if (fd == -1) return;
  v4l2_format fmt;
  std::memset(&fmt, 0, sizeof fmt);
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The single-planar type is asked for first, then the multi-planar one. Type 0 marks that
  // neither was answered, and `video_format_known` then stays 0.
  if (ioctl(fd, VIDIOC_G_FMT, &fmt) == -1) {
    std::memset(&fmt, 0, sizeof fmt);
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    if (ioctl(fd, VIDIOC_G_FMT, &fmt) == -1) fmt.type = 0;
  }
  close(fd);
  if (fmt.type == 0) return;
  const ImageGeometry g = format_geometry(fmt);
  e.video_format_known = 1;
  e.video_width = g.width;
  e.video_height = g.height;
  e.video_pixelformat = g.pixelformat;
}

void read_pad_formats()
{
  MediaPipelineRecord& m = device.media;
  for (int i = 0; i < m.entity_count; ++i) {
    MediaEntityRecord& e = m.entities[i];
    // The node in use has an empty `video_node`, so it is not opened a second time; its format is
    // taken from `device.v_fmt` instead.
    if (e.video_node[0] != '\0') read_video_node_format(e);
    if (e.subdev[0] == '\0') continue;
    const int fd = open(e.subdev, O_RDWR);
    if (fd == -1) {
      char call[96];
      std::snprintf(call, sizeof call, "open() %s", e.subdev);
      print_warning(call);
      // The pads of this entity stay unknown, and the printing and comparing code skips them.
      continue;
    }
    for (uint32_t p = 0; p < e.pads; ++p) {
      std::memset(&device.v_subdev_fmt, 0, sizeof device.v_subdev_fmt);
      // The active format is the one applied to the hardware; the try format belongs to a single
      // file handle.
      device.v_subdev_fmt.which = V4L2_SUBDEV_FORMAT_ACTIVE;
      device.v_subdev_fmt.pad = p;
      if (ioctl(fd, VIDIOC_SUBDEV_G_FMT, &device.v_subdev_fmt) == -1) continue;
      e.pad_format[p] = device.v_subdev_fmt.format;
      // Set after a successful answer only, so a pad whose request failed is not mistaken for one
      // with a 0 x 0 format.
      e.pad_known[p] = 1;
    }
    close(fd);
  }
}

// "640 x 480 RGB888_1X24" (an unnamed code in hexadecimal).
void bus_format_text(const v4l2_mbus_framefmt& f, char* text, size_t size)
{
  // A code without an entry in kBusCodes still gets its size printed.
  const char* name = bus_code_name(f.code);
  if (name != nullptr) {
    std::snprintf(text, size, "%u x %u %s", f.width, f.height, name);
  } else {
    std::snprintf(text, size, "%u x %u code 0x%04x", f.width, f.height, f.code);
  }
}

void print_pipeline()
{
  const MediaPipelineRecord& m = device.media;
  // The precision limits each driver string to its fixed array, so a string that fills it is not
  // read beyond the end.
  std::printf("Media device : %s, driver : %.*s, model : %.*s, bus info : %.*s. \n", m.path,
              static_cast<int>(sizeof m.info.driver), m.info.driver, static_cast<int>(sizeof m.info.model),
              m.info.model, static_cast<int>(sizeof m.info.bus_info), m.info.bus_info);
  // From the source to the node: the walk found them the other way round.
  for (int i = m.upstream_entity_count - 1; i >= 0; --i) {
    const MediaEntityRecord& e = m.entities[i];
    std::printf("Media entity : %s", e.name);
    if (const char* name = function_name(e.function)) {
      std::printf(", function : %s", name);
    } else {
      std::printf(", function : 0x%x", e.function);
    }
    if (i == 0) {
      std::printf(", the video node in use");
    } else if (e.subdev[0] != '\0') {
      std::printf(", sub-device : %s", e.subdev);
    }
    for (uint32_t p = 0; p < e.pads; ++p) {
      if (!e.pad_known[p]) continue;
      char text[64];
      bus_format_text(e.pad_format[p], text, sizeof text);
      std::printf(", pad %u (%s) : %s, field : %u, color space : %u", p,
                  (e.pad_flags[p] & MEDIA_PAD_FL_SOURCE) ? "source" : "sink", text, e.pad_format[p].field,
                  e.pad_format[p].colorspace);
    }
    std::printf(". \n");
  }
  // Reversed like the entities, so the link leaving the source comes first. The bound is the
  // upstream count: branch links are recorded and compared but not printed.
  for (int l = m.upstream_link_count - 1; l >= 0; --l) {
    const MediaLinkRecord& link = m.links[l];
    std::printf("Media link : '%s' pad %u -> '%s' pad %u, enabled%s. \n", m.entities[link.source].name, link.source_pad,
                m.entities[link.sink].name, link.sink_pad, (link.flags & MEDIA_LNK_FL_IMMUTABLE) ? ", immutable" : "");
  }
}

// The link that feeds the node (its sink is the node's entity), or -1.
int feeding_link()
{
  // A sink of 0 is an index into the record, not a media entity id. If several enabled links feed
  // the node, the first recorded one is used.
  const MediaPipelineRecord& m = device.media;
  for (int l = 0; l < m.upstream_link_count; ++l)
    if (m.links[l].sink == 0) return l;
  return -1;
}

void fourcc_text(uint32_t code, char text[5])
{
  const uInt u = FourCCChars(code);
  // Bytes outside printable ASCII become dots, so a code of 0 reads "....".
  for (int i = 0; i < 4; ++i) text[i] = u.c[i] >= 0x20 && u.c[i] < 0x7f ? static_cast<char>(u.c[i]) : '.';
  text[4] = '\0';
}

}  // namespace

// Callers take 0 as "cannot tell": they then compare the sizes and leave the pixel format out.
uint32_t pixel_format_of_bus_code(uint32_t code)
{
  for (const BusCode& b : kBusCodes)
    if (b.code == code) return b.pixelformat;
  return 0;
}

// Null for a code without an entry; bus_format_text falls back to the number.
const char* bus_code_name(uint32_t code)
{
  for (const BusCode& b : kBusCodes)
    if (b.code == code) return b.name;
  return nullptr;
}

void report_media_pipeline(const RunSettings& /*settings*/)
{
  // Clears what an earlier run recorded. On an early return `found` is then 0, and the two
  // functions that depend on the record do nothing.
  std::memset(&device.media, 0, sizeof device.media);
  struct stat st {};
  if (fstat(device.fd, &st) == -1 || !S_ISCHR(st.st_mode)) return;
  const uint32_t major_number = major(st.st_rdev);
  const uint32_t minor_number = minor(st.st_rdev);
  MediaPipelineRecord& m = device.media;
  // Stops at the first media device that links an entity to the node's device number. `path` is
  // written before each attempt, so on success it still names the right device.
  for (int n = 0; n < kMediaNodes && !m.found; ++n) {
    std::snprintf(m.path, sizeof m.path, "/dev/media%d", n);
    const int fd = open(m.path, O_RDWR);
    if (fd == -1) continue;
    // A topology that cannot be read counts as not containing the node, and the search goes on.
    const uint32_t node =
        read_topology(fd) ? entity_of_interface(MEDIA_INTF_T_V4L_VIDEO, major_number, minor_number) : 0;
    if (node != 0) {
      m.found = 1;
      std::memset(&m.info, 0, sizeof m.info);
      if (ioctl(fd, MEDIA_IOC_DEVICE_INFO, &m.info) == -1) print_warning("ioctl() MEDIA_IOC_DEVICE_INFO");
      walk_upstream(node);
      // Taken between the two walks. Entries below these counts lead to the node, those from there
      // on are branches. With sensor -> ISP -> node and a statistics node on the ISP, the counts
      // stay 3 and 2 while the record grows to 4 entities and 3 links.
      m.upstream_entity_count = m.entity_count;
      m.upstream_link_count = m.link_count;
      walk_branches();
    }
    close(fd);
  }
  // `capabilities` covers the whole physical device. When V4L2_CAP_DEVICE_CAPS is set,
  // `device_caps` describes this node alone and is the one to test.
  const uint32_t caps =
      (device.v_cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? device.v_cap.device_caps : device.v_cap.capabilities;
  if (!m.found) {
    // Otherwise it would keep the last path tried.
    m.path[0] = '\0';
    if (caps & V4L2_CAP_IO_MC) {
      std::printf("The device is controlled through a media controller, but no media device names its node. \n");
    }
    return;
  }
  // A node alone in its media device (vivid), or fed only by entities
  // without sub-device nodes (a UVC camera's units), is no pipeline to set
  // up: it stays as silent as any other device, unless it says that its
  // input and output are the media controller's.
  bool subdevices = false;
  // Starts at 1 because entity 0 is the node itself.
  for (int i = 1; i < m.upstream_entity_count; ++i) subdevices = subdevices || m.entities[i].subdev[0] != '\0';
  if (!subdevices && !(caps & V4L2_CAP_IO_MC)) {
    // Clearing the record also resets `found`, so no format is matched or compared for such a
    // device later.
    std::memset(&device.media, 0, sizeof device.media);
    return;
  }
  // Must come before the printing, which shows the pad formats read here.
  read_pad_formats();
  print_pipeline();
  settle_pause();
}

// Expects `device.v_fmt` to hold the format in force. It returns without output when there is no
// pipeline, no feeding link, no known pad format or no difference.
void match_media_pipeline_format(const RunSettings& settings)
{
  const MediaPipelineRecord& m = device.media;
  if (!m.found) return;
  const int l = feeding_link();
  if (l < 0) return;
  const MediaLinkRecord& link = m.links[l];
  const MediaEntityRecord& from = m.entities[link.source];
  if (!from.pad_known[link.source_pad]) return;
  const v4l2_mbus_framefmt& pad = from.pad_format[link.source_pad];
  // A copy, not a reference: `device.v_fmt` is cleared further down while the old field order is
  // still needed.
  const ImageGeometry in_force = format_geometry(device.v_fmt);
  const uint32_t wanted_code = pixel_format_of_bus_code(pad.code);
  // Field order and colour space are not compared. If the bus code has no pixel format, equal
  // sizes are enough to leave the node alone.
  if (in_force.width == pad.width && in_force.height == pad.height &&
      (wanted_code == 0 || in_force.pixelformat == wanted_code))
    return;

  char pad_text[64];
  char node_code[5];
  bus_format_text(pad, pad_text, sizeof pad_text);
  fourcc_text(in_force.pixelformat, node_code);
  std::printf("The video data format (%u x %u %s) is not what '%s' pad %u gives (%s)", in_force.width, in_force.height,
              node_code, from.name, link.source_pad, pad_text);
  // Reached when the sizes differ but no pixel format is known to ask for, so no request is made.
  // With a 1920 x 1080 UYVY8_1X16 pad and a 640 x 480 YUYV node, the code goes on and asks for
  // 1920 x 1080 UYVY.
  if (wanted_code == 0) {
    std::printf(" : its bus code has no pixel format here, the format is left as it is. \n");
    return;
  }
  char wanted_text[5];
  fourcc_text(wanted_code, wanted_text);
  std::printf(" : the format is set to %u x %u %s. \n", pad.width, pad.height, wanted_text);

  const uint32_t buffertype = BufferType(settings);
  const ImageGeometry wanted = {pad.width, pad.height, wanted_code, in_force.field};
  v4l2_format& fmt = device.v_fmt;
  std::memset(&fmt, 0, sizeof fmt);
  fmt.type = buffertype;
  // Starting from the driver's current format keeps the members that are not set here. The type is
  // written again below because the failure path clears it.
  if (ioctl(device.fd, VIDIOC_G_FMT, &fmt) == -1) {
    print_warning("ioctl() VIDIOC_G_FMT");
    std::memset(&fmt, 0, sizeof fmt);
  }
  fmt.type = buffertype;
  // The field order is left as the driver reported it.
  set_format_geometry(fmt, wanted, false);
  if (ioctl(device.fd, VIDIOC_S_FMT, &fmt) == -1) print_warning("ioctl() VIDIOC_S_FMT");
  settle_pause();
  std::memset(&fmt, 0, sizeof fmt);
  fmt.type = buffertype;
  // Read back even if the request failed, so that `device.v_fmt` holds what the driver really
  // uses. If this fails too, the wanted format stands in for it.
  if (ioctl(device.fd, VIDIOC_G_FMT, &fmt) == -1) {
    print_warning("ioctl() VIDIOC_G_FMT");
    fmt.type = buffertype;
    set_format_geometry(fmt, wanted, true);
  } else {
    const ImageGeometry got = format_geometry(fmt);
    // The driver may adjust a request. The difference is reported, and the driver's own format
    // stays in `device.v_fmt`.
    if (got.width != wanted.width || got.height != wanted.height || got.pixelformat != wanted.pixelformat) {
      print_notice("An unsupported video data format setting was specified. ");
    }
  }
  settle_pause();
  std::printf("Video data format used : %d", static_cast<int>(fmt.type));
  print_video_format();
  std::printf(". \n");
}

// Writes to `text` only when it returns true. A link with an unknown format at either end is
// passed over, so false means that no difference was found, not that every link was compared.
bool describe_media_mismatch(char* text, size_t size)
{
  const MediaPipelineRecord& m = device.media;
  if (!m.found) return false;
  // From the source to the node, then along the other branches: the first
  // link whose ends disagree.
  for (int k = 0; k < m.link_count; ++k) {
    // Upstream links are stored from the node outwards, so their order is reversed, while branch
    // links keep theirs. With 2 upstream links out of 3, k = 0, 1, 2 visits l = 1, 0, 2.
    const int l = k < m.upstream_link_count ? m.upstream_link_count - 1 - k : k;
    const MediaLinkRecord& link = m.links[l];
    const MediaEntityRecord& from = m.entities[link.source];
    const MediaEntityRecord& to = m.entities[link.sink];
    if (!from.pad_known[link.source_pad]) continue;
    const v4l2_mbus_framefmt& gives = from.pad_format[link.source_pad];
    char gives_text[64];
    bus_format_text(gives, gives_text, sizeof gives_text);
    // The node in use is compared through `device.v_fmt`, so a format set after the pipeline was
    // reported counts here.
    if (link.sink == 0) {
      const ImageGeometry node = format_geometry(device.v_fmt);
      const uint32_t code = pixel_format_of_bus_code(gives.code);
      if (node.width == gives.width && node.height == gives.height && (code == 0 || node.pixelformat == code)) continue;
      char node_code[5];
      fourcc_text(node.pixelformat, node_code);
      std::snprintf(text, size, "'%s' pad %u gives %s, '%s' asks for %u x %u %s", from.name, link.source_pad,
                    gives_text, to.name, node.width, node.height, node_code);
      return true;
    }
    // A video node holds a pixel format rather than a bus code, so the pad's code is translated
    // before comparing.
    if (to.video_format_known) {
      // Another video node of the pipeline.
      const uint32_t code = pixel_format_of_bus_code(gives.code);
      if (to.video_width == gives.width && to.video_height == gives.height &&
          (code == 0 || to.video_pixelformat == code))
        continue;
      char node_code[5];
      fourcc_text(to.video_pixelformat, node_code);
      std::snprintf(text, size, "'%s' pad %u gives %s, '%s' (%s) asks for %u x %u %s", from.name, link.source_pad,
                    gives_text, to.name, to.video_node, to.video_width, to.video_height, node_code);
      return true;
    }
    if (!to.pad_known[link.sink_pad]) continue;
    const v4l2_mbus_framefmt& asks = to.pad_format[link.sink_pad];
    // Both ends are sub-device pads here, so the bus codes are compared directly: YUYV8_2X8
    // against YUYV8_1X16 is a mismatch although both map to YUYV.
    if (asks.width == gives.width && asks.height == gives.height && asks.code == gives.code) continue;
    char asks_text[64];
    bus_format_text(asks, asks_text, sizeof asks_text);
    std::snprintf(text, size, "'%s' pad %u gives %s, '%s' pad %u asks for %s", from.name, link.source_pad, gives_text,
                  to.name, link.sink_pad, asks_text);
    return true;
  }
  return false;
}
