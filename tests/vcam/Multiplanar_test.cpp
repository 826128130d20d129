// The multi-planar profile: formats in pix_mp with their planes, buffers
// with plane arrays (each plane mapped by its own offset, or given by its
// own user pointer), read() of one-plane formats, and the plane faults.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Client.h"
#include "vcam/Internal.h"
#include "vcam/vcam.h"

namespace {

using namespace vcam_test;

// Buffer type 9, the one in the trace lines below. It is passed to each format, buffer and stream
// request that should succeed here; the single-planar type is used only to provoke EINVAL.
constexpr uint32_t kType = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;

// Each test starts from a fresh multi-planar camera and leaves the webcam profile behind, so tests
// that share the process do not inherit its formats.
class Multiplanar : public ::testing::Test {
 protected:
  void SetUp() override { vcam::reset(vcam::Profile::multiplanar); }
  void TearDown() override { vcam::reset(vcam::Profile::webcam); }
};

// A buffer request with room for every plane.
struct PlanarBuffer {
  // Used both ways: the request carries the number of entries in planes, and the answer overwrites
  // length with the number of planes of the buffer.
  v4l2_buffer b{};
  v4l2_plane planes[VIDEO_MAX_PLANES]{};
  PlanarBuffer(uint32_t memory, uint32_t index = 0)
  {
    b.type = kType;
    b.memory = memory;
    b.index = index;
    b.length = VIDEO_MAX_PLANES;
    // Points into this same object, so a copied PlanarBuffer would still refer to the planes of
    // the original. Build a new one for each request instead of copying.
    b.m.planes = planes;
  }
};

std::string Fourcc(uint32_t code)
{
  return vcam::detail::fourcc_text(code);
}

TEST_F(Multiplanar, FormatsCarryTheirPlanesAndRowPadding)
{
  const int fd = OpenDevice();
  v4l2_capability cap{};
  ASSERT_EQ(Request(fd, VIDIOC_QUERYCAP, &cap), 0);
  // Masking with both capture bits and comparing with one of them proves that the multi-planar bit
  // is set and also that the single-planar bit is clear.
  EXPECT_EQ(cap.device_caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE), V4L2_CAP_VIDEO_CAPTURE_MPLANE);
  v4l2_format single{};
  single.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  EXPECT_EQ(Request(fd, VIDIOC_G_FMT, &single), EINVAL);
  v4l2_fmtdesc desc{};
  desc.type = kType;
  std::vector<uint32_t> listed;
  // Counts the index up until the request fails, so the list comes out in the camera's own order,
  // which the comparison checks too.
  for (; Request(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) listed.push_back(desc.pixelformat);
  EXPECT_EQ(listed,
            (std::vector<uint32_t>{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_NV12M, V4L2_PIX_FMT_YUV420M}));
  struct Case {
    uint32_t pixfmt, width;
    std::vector<uint32_t> bytesperline, sizeimage;  // per plane, 240 lines
  };
  // Luma rows are rounded up to 64 bytes: 328 YUYV pixels take 656 bytes and become 704, while 328
  // luma bytes become 384. The contiguous YUV420 reports one plane whose size includes both chroma
  // parts, 384 * 240 + 2 * 192 * 120 = 138240. NV12M keeps the full stride for its interleaved
  // chroma, and YUV420M has half of it for each chroma plane.
  const Case cases[] = {
      {V4L2_PIX_FMT_YUYV, 320, {640}, {640 * 240}},  // whole 64-byte bursts: no padding
      {V4L2_PIX_FMT_YUYV, 328, {704}, {704 * 240}},
      {V4L2_PIX_FMT_YUV420, 328, {384}, {384 * 240 + 2 * 192 * 120}},
      {V4L2_PIX_FMT_NV12M, 320, {320, 320}, {320 * 240, 320 * 120}},
      {V4L2_PIX_FMT_NV12M, 328, {384, 384}, {384 * 240, 384 * 120}},
      {V4L2_PIX_FMT_YUV420M, 328, {384, 192, 192}, {384 * 240, 192 * 120, 192 * 120}},
  };
  for (const Case& c : cases) {
    const v4l2_format f = SetFormat(fd, c.pixfmt, c.width, 240, kType);
    const v4l2_pix_format_mplane& mp = f.fmt.pix_mp;
    const std::string what = Fourcc(c.pixfmt) + " " + std::to_string(c.width);
    // Must stop the test on a mismatch, because the loop below indexes the expected vectors by the
    // camera's plane count.
    ASSERT_EQ(mp.num_planes, c.bytesperline.size()) << what;
    for (uint32_t p = 0; p < mp.num_planes; ++p) {
      EXPECT_EQ(mp.plane_fmt[p].bytesperline, c.bytesperline[p]) << what << " plane " << p;
      EXPECT_EQ(mp.plane_fmt[p].sizeimage, c.sizeimage[p]) << what << " plane " << p;
    }
  }
  // The trace of the last case: the request's values stand before the arrow and the camera's
  // answer after it, with one entry per plane, 384 * 240 = 92160 and 192 * 120 = 23040.
  EXPECT_TRUE(
      TraceHasInOrder({"ioctl VIDIOC_S_FMT type=9 width=328 height=240 fourcc=YM12 field=0 -> 0 width=328 "
                       "height=240 fourcc=YM12 field=1 planes=3 bytesperline=384,192,192 "
                       "sizeimage=92160,23040,23040"}));
  close(fd);
}

// Frames by mmap and by user pointers: the planes put together are the
// contiguous counterpart's frame.
TEST_F(Multiplanar, EachPlaneOfEachBufferCarriesItsPartOfTheFrame)
{
  // One, two and three planes, each with both kinds of memory.
  for (uint32_t pixfmt : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12M, V4L2_PIX_FMT_YUV420M}) {
    for (uint32_t memory : {V4L2_MEMORY_MMAP, V4L2_MEMORY_USERPTR}) {
      // Every combination needs a camera that starts again, since the frames are compared with
      // numbers 0, 1 and 2.
      vcam::reset(vcam::Profile::multiplanar);
      const std::string what = Fourcc(pixfmt) + (memory == V4L2_MEMORY_MMAP ? " mmap" : " userptr");
      const int fd = OpenDevice();
      const v4l2_format f = SetFormat(fd, pixfmt, 328, 48, kType);
      const v4l2_pix_format_mplane& mp = f.fmt.pix_mp;
      ASSERT_EQ(RequestBuffers(fd, memory, 2, nullptr, kType), 0);
      std::vector<std::vector<uint8_t*>> memory_of(2);
      // Sized once for both buffers and never grown, so the plane addresses handed to the camera
      // stay valid until the stream is off. Plane p of buffer i is at i * num_planes + p.
      std::vector<std::vector<uint8_t>> own(size_t{2} * mp.num_planes);
      for (uint32_t i = 0; i < 2; ++i) {
        PlanarBuffer q(memory, i);
        ASSERT_EQ(Request(fd, VIDIOC_QUERYBUF, &q.b), 0) << what;
        // The request offered VIDEO_MAX_PLANES entries; the answer has cut that down to the planes
        // of the format.
        ASSERT_EQ(q.b.length, mp.num_planes) << what;
        for (uint32_t p = 0; p < mp.num_planes; ++p) {
          ASSERT_EQ(q.planes[p].length, mp.plane_fmt[p].sizeimage) << what;
          if (memory == V4L2_MEMORY_MMAP) {
            void* m = mmap(nullptr, q.planes[p].length, PROT_READ, MAP_SHARED, fd, q.planes[p].m.mem_offset);
            ASSERT_NE(m, MAP_FAILED) << what << " plane " << p;
            memory_of[i].push_back(static_cast<uint8_t*>(m));
          } else {
            // A filler other than zero, so that bytes the camera fails to write, padding included,
            // show up in the frame comparison.
            own[i * mp.num_planes + p].assign(mp.plane_fmt[p].sizeimage, 0xee);
            memory_of[i].push_back(own[i * mp.num_planes + p].data());
            // Only the address has to be added: the query has already filled in the plane's
            // length, and the same record is then queued.
            q.planes[p].m.userptr = reinterpret_cast<unsigned long>(memory_of[i][p]);
          }
        }
        ASSERT_EQ(Request(fd, VIDIOC_QBUF, &q.b), 0) << what;
      }
      ASSERT_EQ(StreamOn(fd, kType), 0);
      // Three frames from two buffers, so the last one can only arrive in a buffer that was queued
      // again below.
      for (uint32_t k = 0; k < 3; ++k) {
        PlanarBuffer d(memory);
        ASSERT_EQ(Request(fd, VIDIOC_DQBUF, &d.b), 0) << what;
        ASSERT_EQ(d.b.length, mp.num_planes);
        std::vector<uint8_t> frame;
        for (uint32_t p = 0; p < mp.num_planes; ++p) {
          EXPECT_EQ(d.planes[p].bytesused, mp.plane_fmt[p].sizeimage) << what;
          EXPECT_EQ(d.planes[p].data_offset, 0u);
          // The dequeued index picks the memory. Joining the planes in order gives the contiguous
          // layout because each is filled to its full size with no data offset.
          frame.insert(frame.end(), memory_of[d.b.index][p], memory_of[d.b.index][p] + d.planes[p].bytesused);
        }
        EXPECT_EQ(frame, vcam::encode_frame(pixfmt, k, 328, 48, mp.plane_fmt[0].bytesperline)) << what << " " << k;
        ASSERT_EQ(Request(fd, VIDIOC_QBUF, &d.b), 0);
      }
      ASSERT_EQ(StreamOff(fd, kType), 0);
      if (memory == V4L2_MEMORY_MMAP) {
        for (uint32_t i = 0; i < 2; ++i)
          for (uint32_t p = 0; p < mp.num_planes; ++p) EXPECT_EQ(munmap(memory_of[i][p], mp.plane_fmt[p].sizeimage), 0);
      }
      close(fd);
    }
  }
  // The trace lists each plane.
  EXPECT_TRUE(
      TraceHasInOrder({"ioctl VIDIOC_QUERYBUF type=9 memory=2 index=0 -> 0 planes=3 length=18432,4608,4608 "
                       "offset=0,0,0",
                       "ioctl VIDIOC_QBUF type=9 memory=2 index=0 length=18432,4608,4608 -> 0",
                       "ioctl VIDIOC_DQBUF type=9 memory=2 -> 0 index=0 bytesused=18432,4608,4608 "
                       "sequence=0 planes=3"}));
}

// Each plane's part of the frame behind the model's data offset (bytesused
// counting it, the header left as it was); planes of a code the camera has no
// layout for carry the filler through all of them.
TEST_F(Multiplanar, DataOffsetsAndPlanesOfAnUnknownLayout)
{
  // A code made up for the test, for which the camera has no pixel layout.
  constexpr uint32_t kUnknown = v4l2_fourcc('Q', 'Q', 'Q', 'Q');
  struct Case {
    uint32_t pixfmt;
    uint32_t offsets[2];
  };
  for (const Case& c : {Case{V4L2_PIX_FMT_NV12M, {16, 8}}, Case{kUnknown, {0, 0}}, Case{kUnknown, {24, 24}}}) {
    vcam::reset(vcam::Profile::multiplanar);
    const std::string what = Fourcc(c.pixfmt) + " offset " + std::to_string(c.offsets[0]);
    vcam::Model& m = vcam::model();
    m.data_offset[0] = c.offsets[0];
    m.data_offset[1] = c.offsets[1];
    const int fd = OpenDevice();
    v4l2_format f = SetFormat(fd, V4L2_PIX_FMT_NV12M, 64, 32, kType);
    if (c.pixfmt == kUnknown) {
      // The sizes are negotiated as NV12M and only the code is swapped, directly in the model. The
      // buffers therefore still have two planes, of 2048 and 1024 bytes.
      f.fmt.pix_mp.pixelformat = kUnknown;  // a current format the camera has no layout for
      m.format = f;
    }
    const v4l2_pix_format_mplane& mp = f.fmt.pix_mp;
    ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 2, nullptr, kType), 0);
    std::vector<uint8_t*> planes(2);
    for (uint32_t i = 0; i < 2; ++i) {
      PlanarBuffer q(V4L2_MEMORY_MMAP, i);
      ASSERT_EQ(Request(fd, VIDIOC_QUERYBUF, &q.b), 0) << what;
      // Only buffer 0 is mapped: a single frame is dequeued, and it is asserted below to come from
      // that buffer.
      for (uint32_t p = 0; p < 2 && i == 0; ++p) {
        EXPECT_EQ(q.planes[p].data_offset, c.offsets[p]) << what;
        void* map = mmap(nullptr, q.planes[p].length, PROT_READ, MAP_SHARED, fd, q.planes[p].m.mem_offset);
        ASSERT_NE(map, MAP_FAILED) << what;
        planes[p] = static_cast<uint8_t*>(map);
      }
      ASSERT_EQ(Request(fd, VIDIOC_QBUF, &q.b), 0) << what;
    }
    ASSERT_EQ(StreamOn(fd, kType), 0);
    PlanarBuffer d(V4L2_MEMORY_MMAP);
    ASSERT_EQ(Request(fd, VIDIOC_DQBUF, &d.b), 0) << what;
    ASSERT_EQ(d.b.index, 0u);
    const uint32_t total = mp.plane_fmt[0].sizeimage + mp.plane_fmt[1].sizeimage;
    // An unknown code gives no size of its own, so the total of both planes, 3072 bytes, is passed
    // in; NV12M passes 0 and its size follows from the geometry.
    const std::vector<uint8_t> frame =
        vcam::encode_frame(c.pixfmt, 0, 64, 32, mp.plane_fmt[0].bytesperline, c.pixfmt == kUnknown ? total : 0);
    ASSERT_EQ(frame.size(), total) << what;
    uint32_t from = 0;
    for (uint32_t p = 0; p < 2; ++p) {
      const uint32_t size = mp.plane_fmt[p].sizeimage;
      const uint32_t at = c.offsets[p];
      EXPECT_EQ(d.planes[p].data_offset, at) << what;
      EXPECT_EQ(d.planes[p].bytesused, size) << what;
      EXPECT_EQ(std::vector<uint8_t>(planes[p], planes[p] + at), std::vector<uint8_t>(at, 0)) << what;
      // The offset takes room from the plane, so the end of its part is lost. With offsets 16 and
      // 8, plane 0 holds frame bytes 0 to 2031 and plane 1 holds 2048 to 3063.
      EXPECT_EQ(std::vector<uint8_t>(planes[p] + at, planes[p] + size),
                std::vector<uint8_t>(frame.begin() + from, frame.begin() + from + size - at))
          << what << " plane " << p;
      // Advances by the whole plane, not by what fitted: the next plane starts at its usual place
      // in the frame whatever the offset.
      from += size;
    }
    ASSERT_EQ(StreamOff(fd, kType), 0);
    for (uint32_t p = 0; p < 2; ++p) EXPECT_EQ(munmap(planes[p], mp.plane_fmt[p].sizeimage), 0);
    close(fd);
  }
}

// The buffer records of a driver whose offsets mmap does not know, and a
// query that answers fewer planes than the format has.
TEST_F(Multiplanar, ForeignOffsetsAndAQueryOfOtherPlanes)
{
  const int fd = OpenDevice();
  SetFormat(fd, V4L2_PIX_FMT_NV12M, 64, 32, kType);
  ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 2, nullptr, kType), 0);
  // Base, step per buffer and step per plane: buffer 1 gives 0x40000000 + 0x100000 = 0x40100000
  // for plane 0, and 0x10000 more for plane 1.
  vcam::frame_faults().foreign_offsets = vcam::ForeignOffsets{0x40000000U, 0x100000U, 0x10000U};
  vcam::frame_faults().querybuf_planes = 1;
  PlanarBuffer q(V4L2_MEMORY_MMAP, 1);
  ASSERT_EQ(Request(fd, VIDIOC_QUERYBUF, &q.b), 0);
  // Only the reported count shrinks to 1; the second plane's record is still filled in, as its
  // offset below shows.
  EXPECT_EQ(q.b.length, 1u);
  EXPECT_EQ(q.planes[0].m.mem_offset, 0x40100000U);
  EXPECT_EQ(q.planes[1].m.mem_offset, 0x40110000U);
  EXPECT_EQ(mmap(nullptr, q.planes[0].length, PROT_READ, MAP_SHARED, fd, q.planes[0].m.mem_offset), MAP_FAILED);
  EXPECT_EQ(errno, EINVAL);
  close(fd);
}

TEST_F(Multiplanar, PlaneArraysAndPlanesThatDoNotFit)
{
  const int fd = OpenDevice();
  const v4l2_format f = SetFormat(fd, V4L2_PIX_FMT_NV12M, 64, 32, kType);
  ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_USERPTR, 2, nullptr, kType), 0);
  PlanarBuffer q(V4L2_MEMORY_USERPTR);
  q.b.length = 1;  // fewer entries than planes
  EXPECT_EQ(Request(fd, VIDIOC_QUERYBUF, &q.b), EINVAL);
  q.b.length = VIDEO_MAX_PLANES + 1;
  EXPECT_EQ(Request(fd, VIDIOC_QUERYBUF, &q.b), EINVAL);
  // Back to a length that fits the format, so that the null array is the only thing left to
  // refuse.
  q.b.length = 2;
  q.b.m.planes = nullptr;
  EXPECT_EQ(Request(fd, VIDIOC_QUERYBUF, &q.b), EFAULT);
  // A user plane shorter than its size.
  std::vector<uint8_t> luma(f.fmt.pix_mp.plane_fmt[0].sizeimage), chroma(f.fmt.pix_mp.plane_fmt[1].sizeimage);
  PlanarBuffer u(V4L2_MEMORY_USERPTR);
  u.planes[0] = {static_cast<uint32_t>(luma.size()), static_cast<uint32_t>(luma.size()), {}, 0, {}};
  u.planes[0].m.userptr = reinterpret_cast<unsigned long>(luma.data());
  // One byte short, while plane 0 is complete, so the refusal has to come from checking the second
  // plane as well.
  u.planes[1].length = static_cast<uint32_t>(chroma.size() - 1);
  u.planes[1].m.userptr = reinterpret_cast<unsigned long>(chroma.data());
  EXPECT_EQ(Request(fd, VIDIOC_QBUF, &u.b), EINVAL);
  close(fd);
}

TEST_F(Multiplanar, ReadDeliversOnePlaneFormatsOnly)
{
  const int fd = OpenDevice();
  const v4l2_format f = SetFormat(fd, V4L2_PIX_FMT_YUV420, 328, 16, kType);
  std::vector<uint8_t> frame(f.fmt.pix_mp.plane_fmt[0].sizeimage);
  // No buffers are requested first. The one plane holds luma and both chroma parts, 384 * 16 + 2 *
  // 192 * 8 = 9216 bytes.
  ASSERT_EQ(read(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  EXPECT_EQ(frame, vcam::encode_frame(V4L2_PIX_FMT_YUV420, 0, 328, 16, 384));
  close(fd);
  const int other = OpenDevice();
  SetFormat(other, V4L2_PIX_FMT_NV12M, 64, 16, kType);
  // The buffer is larger than the 1536 bytes this format needs, so the refusal is due to its two
  // planes and not to a lack of room.
  EXPECT_EQ(read(other, frame.data(), frame.size()), -1);
  EXPECT_EQ(errno, EBUSY);
  close(other);
}

TEST_F(Multiplanar, PlaneFaults)
{
  const int fd = OpenDevice();
  const v4l2_format f = SetFormat(fd, V4L2_PIX_FMT_YUV420M, 64, 32, kType);
  ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 2, nullptr, kType), 0);
  PlanarBuffer q(V4L2_MEMORY_MMAP);
  ASSERT_EQ(Request(fd, VIDIOC_QUERYBUF, &q.b), 0);
  // The second plane's mapping fails.
  vcam::fail_call(vcam::Call::mmap, ENOMEM, 2);
  void* first = mmap(nullptr, q.planes[0].length, PROT_READ, MAP_SHARED, fd, q.planes[0].m.mem_offset);
  EXPECT_NE(first, MAP_FAILED);
  EXPECT_EQ(mmap(nullptr, q.planes[1].length, PROT_READ, MAP_SHARED, fd, q.planes[1].m.mem_offset), MAP_FAILED);
  EXPECT_EQ(errno, ENOMEM);
  // Short planes, then an answer with a plane count the format does not have.
  vcam::set_short_frames(100);
  ASSERT_EQ(Request(fd, VIDIOC_QBUF, &q.b), 0);
  // Without a type the helper asks for single-planar capture. The refusal must leave the stream
  // off, ready for the correct start that follows.
  ASSERT_EQ(StreamOn(fd), EINVAL);  // single-planar type
  ASSERT_EQ(StreamOn(fd, kType), 0);
  PlanarBuffer d(V4L2_MEMORY_MMAP);
  ASSERT_EQ(Request(fd, VIDIOC_DQBUF, &d.b), 0);
  for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(d.planes[p].bytesused, 100u) << p;
  // A short frame still carries real data: the first byte is that of frame 0.
  EXPECT_EQ(static_cast<const uint8_t*>(first)[0], vcam::encode_frame(V4L2_PIX_FMT_YUV420M, 0, 64, 32)[0]);
  vcam::set_dqbuf_planes(VIDEO_MAX_PLANES + 1);
  ASSERT_EQ(Request(fd, VIDIOC_QBUF, &d.b), 0);
  PlanarBuffer bad(V4L2_MEMORY_MMAP);
  // The request itself succeeds although it reports 9 planes, one more than the array holds, so
  // b.length must not be used as a loop bound here.
  ASSERT_EQ(Request(fd, VIDIOC_DQBUF, &bad.b), 0);
  EXPECT_EQ(bad.b.length, VIDEO_MAX_PLANES + 1u);
  EXPECT_EQ(bad.planes[3].length, 0u);  // nothing past the format's planes
  // Only the first plane was ever mapped, the second mapping having failed above.
  EXPECT_EQ(munmap(first, f.fmt.pix_mp.plane_fmt[0].sizeimage), 0);
  close(fd);
}

}  // namespace
