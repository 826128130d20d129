// The virtual camera's media graph (the media profile): the media node's
// topology in the two-call pattern, the sub-devices' pad formats, and the
// stream start that validates every enabled link; and the HDMI receiver's
// DV timings and EDID requests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/media.h>
#include <linux/v4l2-subdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "vcam/vcam.h"

namespace {

TEST(MediaGraph, TopologyCountsThenListsAndRefusesTooLittleRoom)
{
  vcam::reset(vcam::Profile::media);
  const int fd = open("/dev/media0", O_RDWR);
  ASSERT_GE(fd, 0);
  media_v2_topology t{};
  ASSERT_EQ(ioctl(fd, MEDIA_IOC_G_TOPOLOGY, &t), 0);
  EXPECT_EQ(t.num_entities, 4u);
  EXPECT_EQ(t.num_interfaces, 4u);  // three sub-devices and the video node
  EXPECT_EQ(t.num_pads, 6u);
  EXPECT_EQ(t.num_links, 7u);  // four interface links, three data links
  std::vector<media_v2_entity> entities(t.num_entities);
  std::vector<media_v2_link> links(t.num_links - 1);
  t.ptr_entities = reinterpret_cast<uintptr_t>(entities.data());
  t.ptr_links = reinterpret_cast<uintptr_t>(links.data());
  t.num_links = static_cast<uint32_t>(links.size());
  errno = 0;
  EXPECT_EQ(ioctl(fd, MEDIA_IOC_G_TOPOLOGY, &t), -1);
  EXPECT_EQ(errno, ENOSPC);
  links.resize(7);
  t.ptr_links = reinterpret_cast<uintptr_t>(links.data());
  t.num_links = 7;
  ASSERT_EQ(ioctl(fd, MEDIA_IOC_G_TOPOLOGY, &t), 0);
  EXPECT_STREQ(entities[2].name, "Scaler");
  EXPECT_EQ(entities[3].function, uint32_t{MEDIA_ENT_F_IO_V4L});
  media_device_info info{};
  ASSERT_EQ(ioctl(fd, MEDIA_IOC_DEVICE_INFO, &info), 0);
  EXPECT_STREQ(info.driver, "vcam");
  close(fd);
}

TEST(MediaGraph, SubdevicePadsAndTheStreamStart)
{
  vcam::reset(vcam::Profile::media);
  const int sub = open("/dev/v4l-subdev1", O_RDWR);
  ASSERT_GE(sub, 0);
  v4l2_subdev_format f{};
  f.which = V4L2_SUBDEV_FORMAT_ACTIVE;
  f.pad = 1;
  ASSERT_EQ(ioctl(sub, VIDIOC_SUBDEV_G_FMT, &f), 0);
  EXPECT_EQ(f.format.code, uint32_t{MEDIA_BUS_FMT_RGB888_1X24});
  EXPECT_EQ(f.format.width, 640u);
  f.pad = 2;
  EXPECT_EQ(ioctl(sub, VIDIOC_SUBDEV_G_FMT, &f), -1);
  EXPECT_EQ(errno, EINVAL);
  close(sub);
  EXPECT_LT(open("/dev/v4l-subdev3", O_RDWR), 0) << "the graph has three sub-devices";

  // The node starts at 320x240: the stream start fails until it takes the
  // scaler's 640x480.
  const int fd = open("/dev/video0", O_RDWR);
  ASSERT_GE(fd, 0);
  v4l2_requestbuffers req{};
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  req.count = 2;
  ASSERT_EQ(ioctl(fd, VIDIOC_REQBUFS, &req), 0);
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  errno = 0;
  EXPECT_EQ(ioctl(fd, VIDIOC_STREAMON, &type), -1);
  EXPECT_EQ(errno, EPIPE);
  req.count = 0;
  ASSERT_EQ(ioctl(fd, VIDIOC_REQBUFS, &req), 0);
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = 640;
  fmt.fmt.pix.height = 480;
  fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
  ASSERT_EQ(ioctl(fd, VIDIOC_S_FMT, &fmt), 0);
  req.count = 2;
  ASSERT_EQ(ioctl(fd, VIDIOC_REQBUFS, &req), 0);
  EXPECT_EQ(ioctl(fd, VIDIOC_STREAMON, &type), 0);
  close(fd);
}

TEST(HdmiReceiver, TimingsEdidAndTheirErrors)
{
  vcam::reset(vcam::Profile::hdmi);
  const int fd = open("/dev/video0", O_RDWR);
  ASSERT_GE(fd, 0);
  v4l2_dv_timings t{};
  ASSERT_EQ(ioctl(fd, VIDIOC_QUERY_DV_TIMINGS, &t), 0);
  EXPECT_EQ(t.bt.width, 1920u);
  ASSERT_EQ(ioctl(fd, VIDIOC_G_DV_TIMINGS, &t), 0);
  EXPECT_EQ(t.bt.width, 1280u);
  t.bt.width = 4096;  // outside the receiver's range
  EXPECT_EQ(ioctl(fd, VIDIOC_S_DV_TIMINGS, &t), -1);
  EXPECT_EQ(errno, EINVAL);
  vcam::model().dv_query_error = ENOLCK;
  EXPECT_EQ(ioctl(fd, VIDIOC_QUERY_DV_TIMINGS, &t), -1);
  EXPECT_EQ(errno, ENOLCK);

  v4l2_edid edid{};
  ASSERT_EQ(ioctl(fd, VIDIOC_G_EDID, &edid), 0);
  EXPECT_EQ(edid.blocks, 2u);
  unsigned char block[256] = {};
  edid.start_block = 1;
  edid.blocks = 4;
  edid.edid = block;
  ASSERT_EQ(ioctl(fd, VIDIOC_G_EDID, &edid), 0);
  EXPECT_EQ(edid.blocks, 1u);
  EXPECT_EQ(block[0], 0x02);  // the CEA-861 extension
  edid.start_block = 2;
  EXPECT_EQ(ioctl(fd, VIDIOC_G_EDID, &edid), -1);
  EXPECT_EQ(errno, ENODATA);

  // A source change reaches a subscriber as an event and as POLLPRI.
  v4l2_event_subscription sub{};
  sub.type = V4L2_EVENT_SOURCE_CHANGE;
  ASSERT_EQ(ioctl(fd, VIDIOC_SUBSCRIBE_EVENT, &sub), 0);
  vcam::change_source(v4l2_dv_timings{});
  v4l2_event e{};
  ASSERT_EQ(ioctl(fd, VIDIOC_DQEVENT, &e), 0);
  EXPECT_EQ(e.type, uint32_t{V4L2_EVENT_SOURCE_CHANGE});
  EXPECT_EQ(e.u.src_change.changes, uint32_t{V4L2_EVENT_SRC_CH_RESOLUTION});
  EXPECT_EQ(ioctl(fd, VIDIOC_QUERY_DV_TIMINGS, &t), -1);
  EXPECT_EQ(errno, ENOLINK);
  close(fd);
}

}  // namespace
