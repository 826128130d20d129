// The media controller graph around the video node: /dev/media0, the
// sub-device nodes /dev/v4l-subdev<N>, and the pipeline check of STREAMON.
#include <fcntl.h>
#include <linux/media.h>
#include <linux/v4l2-subdev.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "vcam/Device.h"

namespace vcam::detail {
namespace {

// Plays a media controller device and its sub-device nodes on top of the model kept in Device. A
// path is resolved to a node number, opening it yields a real descriptor on /dev/null, and
// media_fds remembers which node that descriptor stands for. Later ioctls look the node up there
// and answer from the model's graph, copying requests in and results out. The functions that fetch
// the shared Device hold its lock for the work, while the helpers and the pipeline check work on
// the model they are handed. Formats set on sub-device pads are what the pipeline check later
// compares.
constexpr int kMediaNode = -1;  // media_fds value of /dev/media0

// Media descriptors open: every ioctl and close of the process asks, so the
// usual answer (none) takes no lock.
std::atomic<int> g_media_open{0};

// Entities count from 1 and the other objects from these bases, so that one id never names two
// objects. The ranges stay apart up to 255 entities, 256 interfaces and 512 pads.
constexpr uint32_t kInterfaceIds = 0x100;
constexpr uint32_t kPadIds = 0x200;
constexpr uint32_t kLinkIds = 0x400;

template <size_t N>
void SetText(char (&field)[N], const std::string& text)
{
  // Clears the whole field first, so bytes after a short text are zero. A text longer than the
  // field is cut to N bytes.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

// The node a path names: kMediaNode, a sub-device index, or -2.
int NodeOfPath(const Model& m, const char* path)
{
  if (!m.media.present || path == nullptr) return -2;
  if (std::strcmp(path, "/dev/media0") == 0) return kMediaNode;
  int n = -1;
  char rest = 0;
  // The extra %c catches trailing characters: "/dev/v4l-subdev1x" converts two items instead of
  // one and is refused. The number must then also belong to an entity of the graph.
  if (std::sscanf(path, "/dev/v4l-subdev%d%c", &n, &rest) != 1 || n < 0) return -2;
  for (const MediaEntity& e : m.media.entities)
    if (e.subdev == n) return n;
  return -2;
}

// Pad ids in list order: the pads of entity 0, then of entity 1, ...
uint32_t PadId(const MediaGraph& g, uint32_t entity, uint32_t pad)
{
  // With one pad on entity 0, pad 1 of entity 1 is 0x200 + 1 + 1 = 0x202. Topology numbers its pad
  // list through this function too, so link ends match the pads it reports.
  uint32_t id = kPadIds;
  for (uint32_t e = 0; e < entity; ++e) id += static_cast<uint32_t>(g.entities[e].pads.size());
  return id + pad;
}

std::string PadFormatText(const v4l2_mbus_framefmt& f)
{
  char text[96];
  std::snprintf(text, sizeof text, " width=%u height=%u code=0x%04x", f.width, f.height, f.code);
  return text;
}

int Topology(Device& d, media_v2_topology& t)
{
  const MediaGraph& g = d.model.media;
  std::vector<media_v2_entity> entities;
  std::vector<media_v2_interface> interfaces;
  std::vector<media_v2_pad> pads;
  std::vector<media_v2_link> links;
  for (size_t i = 0; i < g.entities.size(); ++i) {
    const MediaEntity& e = g.entities[i];
    media_v2_entity me{};
    me.id = static_cast<uint32_t>(i + 1);
    SetText(me.name, e.name);
    me.function = e.function;
    entities.push_back(me);
    for (size_t p = 0; p < e.pads.size(); ++p) {
      media_v2_pad mp{};
      mp.id = PadId(g, static_cast<uint32_t>(i), static_cast<uint32_t>(p));
      mp.entity_id = me.id;
      mp.flags = e.pads[p].flags;
      mp.index = static_cast<uint32_t>(p);
      pads.push_back(mp);
    }
    if (e.subdev >= 0 || e.video_node) {
      media_v2_interface mi{};
      mi.id = kInterfaceIds + static_cast<uint32_t>(interfaces.size());
      mi.intf_type = e.video_node ? MEDIA_INTF_T_V4L_VIDEO : MEDIA_INTF_T_V4L_SUBDEV;
      mi.devnode.major = 81;
      // The video node has minor 0, so sub-device n gets n + 1; subdev_uevent undoes the same
      // shift.
      mi.devnode.minor = e.video_node ? 0 : static_cast<uint32_t>(e.subdev + 1);
      interfaces.push_back(mi);
      media_v2_link ml{};
      ml.id = kLinkIds + static_cast<uint32_t>(links.size());
      ml.source_id = mi.id;
      ml.sink_id = me.id;
      ml.flags = MEDIA_LNK_FL_INTERFACE_LINK | MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE;
      links.push_back(ml);
    }
  }
  for (const MediaLink& l : g.links) {
    media_v2_link ml{};
    // Numbering carries on after the interface links: with three of those, the first data link is
    // 0x403.
    ml.id = kLinkIds + static_cast<uint32_t>(links.size());
    ml.source_id = PadId(g, l.source_entity, l.source_pad);
    ml.sink_id = PadId(g, l.sink_entity, l.sink_pad);
    ml.flags = MEDIA_LNK_FL_DATA_LINK | l.flags;
    links.push_back(ml);
  }
  // Each list is written when the caller gave room for it; the counts are
  // always the graph's.
  const auto put = [](uint64_t ptr, uint32_t room, const auto& list) -> int {
    // A null pointer asks only for the count. A client can call once with null pointers, allocate
    // from the counts, and call again.
    if (ptr == 0) return 0;
    // Too little room is an error, not a partial list. media_ioctl then copies nothing back into
    // the request, though lists handled earlier may already have been written.
    if (room < list.size()) return ENOSPC;
    const size_t bytes = list.size() * sizeof list[0];
    // The topology request carries the client's arrays as 64-bit numbers.
    void* to = reinterpret_cast<void*>(static_cast<uintptr_t>(ptr));  // NOLINT(performance-no-int-to-ptr)
    if (bytes != 0 && !copy_to_client(to, list.data(), bytes)) return EFAULT;
    return 0;
  };
  if (int err = put(t.ptr_entities, t.num_entities, entities)) return err;
  if (int err = put(t.ptr_interfaces, t.num_interfaces, interfaces)) return err;
  if (int err = put(t.ptr_pads, t.num_pads, pads)) return err;
  if (int err = put(t.ptr_links, t.num_links, links)) return err;
  t.topology_version = 1;
  t.num_entities = static_cast<uint32_t>(entities.size());
  t.num_interfaces = static_cast<uint32_t>(interfaces.size());
  t.num_pads = static_cast<uint32_t>(pads.size());
  t.num_links = static_cast<uint32_t>(links.size());
  return 0;
}

// The pointer leads into the model's own entity list, so use it only while the lock is held.
MediaEntity* SubdevEntity(Model& m, int subdev)
{
  for (MediaEntity& e : m.media.entities)
    if (e.subdev == subdev) return &e;
  return nullptr;
}

int SubdevFormat(Device& d, int subdev, unsigned long request, v4l2_subdev_format& f, std::string& keys)
{
  MediaEntity* e = SubdevEntity(d.model, subdev);
  keys = " pad=" + std::to_string(f.pad);
  if (e == nullptr || f.pad >= e->pads.size()) return EINVAL;
  // Only the active format is kept, so try formats are refused.
  if (f.which != V4L2_SUBDEV_FORMAT_ACTIVE) return EINVAL;
  if (request == VIDIOC_SUBDEV_S_FMT) {
    if (d.streaming) return EBUSY;
    // The format is stored as given, without adjusting it to neighbouring pads; a mismatch shows
    // up in ValidatePipeline.
    e->pads[f.pad].format = f.format;
  }
  f.format = e->pads[f.pad].format;
  keys += PadFormatText(f.format);
  return 0;
}

}  // namespace

uint32_t PixelFormatOfBusCode(uint32_t code)
{
  switch (code) {
    case MEDIA_BUS_FMT_RGB888_1X24:
      return V4L2_PIX_FMT_RGB24;
    case MEDIA_BUS_FMT_BGR888_1X24:
      return V4L2_PIX_FMT_BGR24;
    case MEDIA_BUS_FMT_SRGGB8_1X8:
      return V4L2_PIX_FMT_SRGGB8;
    case MEDIA_BUS_FMT_SBGGR8_1X8:
      return V4L2_PIX_FMT_SBGGR8;
    case MEDIA_BUS_FMT_YUYV8_2X8:
    case MEDIA_BUS_FMT_YUYV8_1X16:
      return V4L2_PIX_FMT_YUYV;
    default:
      // Zero stands for a code without a counterpart, which fails the comparison with the video
      // node's format in ValidatePipeline.
      return 0;
  }
}

int ValidatePipeline(const Model& m)
{
  const MediaGraph& g = m.media;
  if (!g.present) return 0;
  const FrameFormat node = CurrentFormat(m);
  for (const MediaLink& l : g.links) {
    if (!(l.flags & MEDIA_LNK_FL_ENABLED)) continue;
    const v4l2_mbus_framefmt& from = g.entities[l.source_entity].pads[l.source_pad].format;
    const MediaEntity& to = g.entities[l.sink_entity];
    if (to.video_node) {
      // The node end is judged by the current capture format, not by its pad: a 1280x720 source
      // feeding a node set to 640x480 gives EPIPE.
      if (from.width != node.width || from.height != node.height || PixelFormatOfBusCode(from.code) != node.pixfmt)
        return EPIPE;
      continue;
    }
    const v4l2_mbus_framefmt& sink = to.pads[l.sink_pad].format;
    if (from.width != sink.width || from.height != sink.height || from.code != sink.code) return EPIPE;
  }
  return 0;
}

bool is_media_path(const char* path)
{
  Device& d = Dev();
  Lock lock(d.mu);
  return NodeOfPath(d.model, path) != -2;
}

bool fd_is_media(int fd)
{
  // media_open raises the counter before it returns the descriptor, so the holder of an open media
  // descriptor does not see zero here.
  if (fd < 0 || g_media_open.load() == 0) return false;
  Device& d = Dev();
  Lock lock(d.mu);
  return d.media_fds.count(fd) != 0;
}

// Expects a path that is_media_path accepts, as the node number is stored without another check.
int media_open(const char* path, int flags)
{
  Device& d = Dev();
  Lock lock(d.mu);
  const int node = NodeOfPath(d.model, path);
  const std::string text = std::string("open ") + path;
  if (d.unplugged) {
    trace_line(text + " -> -1 ENOENT");
    errno = ENOENT;
    return -1;
  }
  // A real descriptor reserves the number in the kernel, so no other open file can share it. Only
  // the non-blocking and close-on-exec flags carry over.
  const int fd = real().open("/dev/null", O_RDWR | (flags & (O_NONBLOCK | O_CLOEXEC)));
  if (fd < 0) return -1;
  d.media_fds[fd] = node;
  ++g_media_open;
  trace_line(text + " -> ok");
  return fd;
}

int media_close(int fd)
{
  Device& d = Dev();
  Lock lock(d.mu);
  // The entry goes before the descriptor is closed, under the same lock, so a number the kernel
  // hands out again is not still taken for a media node.
  if (d.media_fds.erase(fd) != 0) --g_media_open;
  return real().close(fd);
}

int media_ioctl(int fd, unsigned long request, void* arg)
{
  Device& d = Dev();
  Lock lock(d.mu);
  const int node = d.media_fds[fd];
  const std::string where = node == kMediaNode ? "media0" : "v4l-subdev" + std::to_string(node);
  std::string name = "0x" + std::to_string(request);
  std::string keys;
  // Stays in force when no branch matches, so an unknown request, or a sub-device request on
  // media0, ends as ENOTTY.
  int err = ENOTTY;
  if (node == kMediaNode && request == MEDIA_IOC_DEVICE_INFO) {
    name = "MEDIA_IOC_DEVICE_INFO";
    media_device_info info{};
    SetText(info.driver, d.model.media.driver);
    SetText(info.model, d.model.media.model);
    SetText(info.bus_info, d.model.media.bus_info);
    info.media_version = d.model.cap.version;
    info.driver_version = d.model.cap.version;
    err = copy_to_client(arg, &info, sizeof info) ? 0 : EFAULT;
  } else if (node == kMediaNode && request == MEDIA_IOC_G_TOPOLOGY) {
    name = "MEDIA_IOC_G_TOPOLOGY";
    media_v2_topology t{};
    err = copy_from_client(&t, arg, sizeof t) ? Topology(d, t) : EFAULT;
    if (err == 0 && !copy_to_client(arg, &t, sizeof t)) err = EFAULT;
  } else if (node >= 0 && (request == VIDIOC_SUBDEV_G_FMT || request == VIDIOC_SUBDEV_S_FMT)) {
    name = request == VIDIOC_SUBDEV_G_FMT ? "VIDIOC_SUBDEV_G_FMT" : "VIDIOC_SUBDEV_S_FMT";
    v4l2_subdev_format f{};
    err = copy_from_client(&f, arg, sizeof f) ? SubdevFormat(d, node, request, f, keys) : EFAULT;
    // By now a set request has changed the model, so EFAULT from this copy does not undo it.
    if (err == 0 && !copy_to_client(arg, &f, sizeof f)) err = EFAULT;
  }
  trace_line("ioctl " + where + " " + name + keys + " -> " + (err == 0 ? "0" : "-1 " + errno_name(err)));
  if (err != 0) {
    // Set after trace_line, so that nothing done while tracing can overwrite it.
    errno = err;
    return -1;
  }
  return 0;
}

std::string subdev_uevent(unsigned minor)
{
  Device& d = Dev();
  Lock lock(d.mu);
  // Minor 0 is the video node, which is not answered here. Minor 3 gives sub-device 2 and
  // DEVNAME=v4l-subdev2, provided the graph has it.
  if (!d.model.media.present || minor == 0) return "";
  const int subdev = static_cast<int>(minor) - 1;
  if (SubdevEntity(d.model, subdev) == nullptr) return "";
  return "MAJOR=81\nMINOR=" + std::to_string(minor) + "\nDEVNAME=v4l-subdev" + std::to_string(subdev) + "\n";
}

}  // namespace vcam::detail
