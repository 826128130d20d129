// A scripted client against the in-process virtual camera: captures by each
// I/O method and checks the driver rules, the faults and the trace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "Client.h"
#include "support/StdoutCapture.h"
#include "vcam/Internal.h"
#include "vcam/vcam.h"

namespace {

using namespace vcam_test;

// Plays a client program against the in-process camera with plain open, ioctl, mmap, read and poll
// calls, and checks the returned records, errno values, frame bytes and trace lines. The camera's
// state is shared by the whole process, so the fixtures reset it around each test, and a test that
// needs another profile resets again before it opens the device. Within a test the calls build on
// each other: a format is set before buffers are requested, buffers are queued so that a dequeue
// has something to return, and scripted faults are armed before the call they are to hit.
class Camera : public ::testing::Test {
 protected:
  void SetUp() override { vcam::reset(vcam::Profile::webcam); }
  // Runs even when a failed ASSERT leaves the test body early, so a test that switched to another
  // profile does not pass it on to the next one.
  void TearDown() override { vcam::reset(vcam::Profile::webcam); }
};

// ---- capture once per method ----------------------------------------------

enum class Method { read, mmap, userptr };

// Each method, with packed rows and with rows padded to 160 bytes.
class Capture : public ::testing::TestWithParam<std::tuple<Method, uint32_t>> {
 protected:
  // All three methods need one profile that supports them. The webcam profile will not do, because
  // it answers read() with EINVAL.
  void SetUp() override { vcam::reset(vcam::Profile::all_formats); }
  void TearDown() override { vcam::reset(vcam::Profile::webcam); }
};

// Fetches three frames and compares each with what encode_frame gives for the same frame number,
// so a lost, repeated or reordered frame shows up as a mismatch. With only two buffers, the third
// streamed frame depends on a buffer having been queued again.
TEST_P(Capture, DeliversTheEncodedPatternFrameByFrame)
{
  const auto [method, asked_bytesperline] = GetParam();
  const uint32_t w = 64, h = 48;
  const int fd = OpenDevice();
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix.width = w;
  f.fmt.pix.height = h;
  f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  f.fmt.pix.field = V4L2_FIELD_ANY;
  f.fmt.pix.bytesperline = asked_bytesperline;
  ASSERT_EQ(Request(fd, VIDIOC_S_FMT, &f), 0);
  const uint32_t bpl = f.fmt.pix.bytesperline;
  const uint32_t size = f.fmt.pix.sizeimage;
  // The driver keeps the longer of the asked row and the packed row. YUYV takes 2 bytes a pixel,
  // so 64 pixels need 128 bytes: asking 0 gives 128 and a 6144-byte image, asking 160 gives 160
  // and 7680 bytes.
  ASSERT_EQ(bpl, std::max(asked_bytesperline, w * 2));
  ASSERT_EQ(size, bpl * h);
  std::vector<std::vector<uint8_t>> frames;

  if (method == Method::read) {
    std::vector<uint8_t> buf(size);
    for (int i = 0; i < 3; ++i) {
      // One read() of sizeimage bytes returns one whole frame, so the loop index matches the frame
      // number checked at the end.
      ASSERT_EQ(read(fd, buf.data(), size), static_cast<ssize_t>(size));
      frames.push_back(buf);
    }
  } else {
    const uint32_t memory = method == Method::mmap ? V4L2_MEMORY_MMAP : V4L2_MEMORY_USERPTR;
    uint32_t granted = 0;
    ASSERT_EQ(RequestBuffers(fd, memory, 2, &granted), 0);
    ASSERT_EQ(granted, 2u);
    std::vector<void*> memory_of(2);
    // Used only by the userptr method. The camera writes straight into these vectors, so they must
    // keep their size and address and outlive the streaming.
    std::vector<std::vector<uint8_t>> own(2, std::vector<uint8_t>(size));
    for (uint32_t i = 0; i < 2; ++i) {
      if (memory == V4L2_MEMORY_MMAP) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = memory;
        b.index = i;
        // QUERYBUF supplies the length and the offset that mmap() needs; the offset is the
        // driver's handle for this buffer and cannot be worked out by the client.
        ASSERT_EQ(Request(fd, VIDIOC_QUERYBUF, &b), 0);
        ASSERT_EQ(b.length, size);
        memory_of[i] = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
        ASSERT_NE(memory_of[i], MAP_FAILED);
        ASSERT_EQ(Queue(fd, memory, i), 0);
      } else {
        memory_of[i] = own[i].data();
        ASSERT_EQ(Queue(fd, memory, i, own[i].data(), size), 0);
      }
    }
    // Both buffers are already queued, in the order 0, 1, and are filled in that order. That is
    // what makes the index check in the loop below predictable.
    ASSERT_EQ(StreamOn(fd), 0);
    for (uint32_t k = 0; k < 3; ++k) {
      v4l2_buffer b{};
      ASSERT_EQ(Dequeue(fd, memory, b), 0);
      // Frames 0, 1 and 2 arrive in buffers 0, 1 and 0. The third works because buffer 0 was
      // queued again after its first use.
      EXPECT_EQ(b.index, k % 2);
      EXPECT_EQ(b.sequence, k);
      EXPECT_EQ(b.bytesused, size);
      EXPECT_EQ(b.flags & V4L2_BUF_FLAG_QUEUED, 0u);
      if (memory == V4L2_MEMORY_USERPTR) {
        EXPECT_EQ(b.m.userptr, reinterpret_cast<unsigned long>(memory_of[b.index]));
      }
      const auto* p = static_cast<const uint8_t*>(memory_of[b.index]);
      // The bytes are copied before the buffer goes back to the driver, which may overwrite it
      // with a later frame once it is queued.
      frames.emplace_back(p, p + size);
      // The dequeued record is handed back as it came: it already carries the index and memory
      // type and, for userptr, the address and length.
      ASSERT_EQ(Request(fd, VIDIOC_QBUF, &b), 0);
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    EXPECT_EQ(Request(fd, VIDIOC_STREAMOFF, &type), 0);
    if (memory == V4L2_MEMORY_MMAP) {
      for (void* p : memory_of) EXPECT_EQ(munmap(p, size), 0);
    }
  }
  EXPECT_EQ(close(fd), 0);
  for (uint32_t k = 0; k < frames.size(); ++k) {
    // The expected frame is encoded with the negotiated row length, so in the padded cases the
    // padding bytes are compared as well.
    EXPECT_EQ(frames[k], vcam::encode_frame(V4L2_PIX_FMT_YUYV, k, w, h, bpl)) << "frame " << k;
  }
  EXPECT_NE(frames[0], frames[1]);  // the moving square and the counter move on
  // Both buffers are queued again when streaming stops, but only frames handed to the client
  // count, so the total is 3 for every method.
  EXPECT_EQ(vcam::frames_delivered(), 3u);
}

// Three methods times two row lengths make six cases. The lambda names them, for example "mmap"
// and "mmap_padded"; gtest requires these names to be unique and limited to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EachMethod, Capture,
                         ::testing::Combine(::testing::Values(Method::read, Method::mmap, Method::userptr),
                                            ::testing::Values(0u, 160u)),
                         [](const auto& info) {
                           const Method m = std::get<0>(info.param);
                           return std::string(m == Method::read   ? "read"
                                              : m == Method::mmap ? "mmap"
                                                                  : "userptr") +
                                  (std::get<1>(info.param) ? "_padded" : "");
                         });

// ---- driver rules -----------------------------------------------------------

// A request that fails leaves the caller's record exactly as it was.
TEST_F(Camera, FailedRequestsLeaveTheRecordUntouchedWithTheDriversError)
{
  const int fd = OpenDevice();
  // The record is held as raw bytes so that requests with different argument types fit in one
  // table and one comparison covers every byte, padding included.
  struct Case {
    const char* what;
    unsigned long request;
    std::vector<unsigned char> record;
    int err;
  };
  auto bytes = [](const auto& rec) {
    const auto* p = reinterpret_cast<const unsigned char*>(&rec);
    return std::vector<unsigned char>(p, p + sizeof rec);
  };
  v4l2_input input{};
  input.index = 1;  // one input only
  // Output fields are filled with recognisable values here and in the records below, so that a
  // driver that clears or half fills a record before failing is noticed. An all-zero record could
  // hide that.
  std::memset(input.name, 'x', sizeof input.name);
  v4l2_fmtdesc desc{};
  desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  desc.index = 7;
  v4l2_queryctrl ctrl{};
  ctrl.id = V4L2_CID_BASE + 36;
  ctrl.type = 99;
  v4l2_format wrong_type{};
  // The request dispatches on the type field, so the pixel width is only a marker that must
  // survive.
  wrong_type.type = V4L2_BUF_TYPE_VBI_CAPTURE;
  wrong_type.fmt.pix.width = 1234;
  v4l2_std_id std = 0x55;
  v4l2_querymenu skipped{};
  skipped.id = V4L2_CID_PRIVATE_BASE + 1;
  skipped.index = 1;
  v4l2_control button{};
  // A button triggers an action and holds no value to read, hence EACCES and not the EINVAL of an
  // absent control.
  button.id = V4L2_CID_DO_WHITE_BALANCE;
  button.value = 77;
  v4l2_control disabled{};
  disabled.id = V4L2_CID_HUE_AUTO;
  disabled.value = 1;
  v4l2_frmsizeenum size{};
  size.pixel_format = V4L2_PIX_FMT_YUYV;
  size.index = 6;
  v4l2_frmivalenum interval{};
  interval.pixel_format = V4L2_PIX_FMT_YUYV;
  // Frame intervals are looked up by exact size. S_FMT would turn 321 into the nearby 320, but
  // this enumeration must not.
  interval.width = 321;
  interval.height = 240;
  v4l2_cropcap cropcap{};
  cropcap.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  cropcap.bounds.width = 9;
  int input_index = 3;
  std::vector<Case> cases = {
      {"ENUMINPUT past the end", VIDIOC_ENUMINPUT, bytes(input), EINVAL},
      {"ENUM_FMT past the end", VIDIOC_ENUM_FMT, bytes(desc), EINVAL},
      {"ENUM_FRAMESIZES past the end", VIDIOC_ENUM_FRAMESIZES, bytes(size), EINVAL},
      {"ENUM_FRAMEINTERVALS for an unlisted size", VIDIOC_ENUM_FRAMEINTERVALS, bytes(interval), EINVAL},
      {"QUERYCTRL of an absent control", VIDIOC_QUERYCTRL, bytes(ctrl), EINVAL},
      {"QUERYMENU of a skipped entry", VIDIOC_QUERYMENU, bytes(skipped), EINVAL},
      {"G_CTRL of a button", VIDIOC_G_CTRL, bytes(button), EACCES},
      {"S_CTRL of a disabled control", VIDIOC_S_CTRL, bytes(disabled), EINVAL},
      {"G_FMT of another buffer type", VIDIOC_G_FMT, bytes(wrong_type), EINVAL},
      {"G_STD on a camera", VIDIOC_G_STD, bytes(std), ENOTTY},
      {"CROPCAP on a camera", VIDIOC_CROPCAP, bytes(cropcap), ENOTTY},
      {"S_INPUT past the end", VIDIOC_S_INPUT, bytes(input_index), EINVAL},
  };
  for (Case& c : cases) {
    // The ioctl works on a copy, so the original in the table stays available as the reference.
    // The bytes come from operator new, which aligns them well enough for any of these records.
    std::vector<unsigned char> record = c.record;
    errno = 0;
    EXPECT_EQ(ioctl(fd, c.request, record.data()), -1) << c.what;
    EXPECT_EQ(errno, c.err) << c.what;
    EXPECT_EQ(record, c.record) << c.what;
  }
  // A scripted failure of a request that would succeed behaves the same way.
  vcam::fail_request(VIDIOC_G_FMT, EIO);
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix.width = 4321;
  const std::vector<unsigned char> before = bytes(f);
  EXPECT_EQ(Request(fd, VIDIOC_G_FMT, &f), EIO);
  EXPECT_EQ(bytes(f), before);
  close(fd);
}

// The camera runs inside the test process, so following a bad pointer would kill the whole run.
// Each bad argument must therefore be noticed first and come back as an errno.
TEST_F(Camera, BadInputGetsAnErrorNeverACrash)
{
  const int fd = OpenDevice();
  // An unknown request, and a known one with a record of the wrong size.
  int dummy = 0;
  EXPECT_EQ(Request(fd, _IOWR('V', 250, int), &dummy), ENOTTY);
  // Number 4 is that of VIDIOC_G_FMT, but the record size is part of a request code. With an int
  // in place of v4l2_format the code matches no known request, hence ENOTTY.
  EXPECT_EQ(Request(fd, _IOWR('V', 4, int), &dummy), ENOTTY);
  // Records at addresses the client cannot use.
  EXPECT_EQ(Request(fd, VIDIOC_QUERYCAP, static_cast<v4l2_capability*>(nullptr)), EFAULT);
  // A small address that is not null but lies in the unmapped start of the address space, so a
  // plain null check does not catch it.
  EXPECT_EQ(Request(fd, VIDIOC_G_FMT, reinterpret_cast<v4l2_format*>(16)), EFAULT);
  const size_t page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* page = mmap(nullptr, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  auto* read_only = static_cast<v4l2_capability*>(page);
  // The page can be read, but QUERYCAP has to write its answer, so write access is what counts.
  EXPECT_EQ(Request(fd, VIDIOC_QUERYCAP, read_only), EFAULT);
  // Memory the camera has seen in use, gone since without the C library's
  // munmap (as free() gives it back): still EFAULT, for records and frames.
  auto* gone =
      static_cast<uint8_t*>(mmap(nullptr, 2 * page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(gone, MAP_FAILED);
  auto* in_gone = reinterpret_cast<v4l2_format*>(gone);
  in_gone->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // This success matters for what follows: it gives the camera a chance to remember the address as
  // usable, and the later calls check that it does not rely on such a memory.
  EXPECT_EQ(Request(fd, VIDIOC_G_FMT, in_gone), 0);
  // A record running from a usable page into one that is no longer mapped.
  ASSERT_EQ(syscall(SYS_munmap, gone + page_size, page_size), 0);
  // Checking only the first byte would pass here. On a 64-bit build the record takes 208 bytes, so
  // the first half, with the type field, is mapped and the second half is not.
  auto* straddling = reinterpret_cast<v4l2_format*>(gone + page_size - 104);  // aligned, 104 bytes before the gap
  straddling->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  EXPECT_EQ(Request(fd, VIDIOC_G_FMT, straddling), EFAULT);
  ASSERT_EQ(syscall(SYS_munmap, gone, page_size), 0);
  // From here on in_gone dangles. It may be passed to the camera, but the test itself must not
  // read or write through it.
  EXPECT_EQ(Request(fd, VIDIOC_G_FMT, in_gone), EFAULT);
  EXPECT_EQ(Request(fd, VIDIOC_S_FMT, in_gone), EFAULT);
  // User pointers that are not writable memory of the client, or too short.
  ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_USERPTR, 2), 0);
  // 614400 bytes, the frame size of the 640x480 YUYV format the webcam profile starts with; no
  // S_FMT has changed it.
  const uint32_t size = 640 * 480 * 2;
  // The null pointer and the read-only page claim the full frame length, so the length is not at
  // fault and the answer is EFAULT. The third case has writable memory but too little of it, which
  // is EINVAL.
  EXPECT_EQ(Queue(fd, V4L2_MEMORY_USERPTR, 0, nullptr, size), EFAULT);
  EXPECT_EQ(Queue(fd, V4L2_MEMORY_USERPTR, 0, page, size), EFAULT);
  std::vector<uint8_t> small(100);
  EXPECT_EQ(Queue(fd, V4L2_MEMORY_USERPTR, 0, small.data(), 100), EINVAL);
  // Index out of range, wrong memory type.
  std::vector<uint8_t> enough(size);
  // Two buffers were requested, so 0 and 1 are the valid indexes. Pointer and length are good
  // here, which leaves the index as the only reason to refuse.
  EXPECT_EQ(Queue(fd, V4L2_MEMORY_USERPTR, 2, enough.data(), size), EINVAL);
  EXPECT_EQ(Queue(fd, V4L2_MEMORY_MMAP, 0), EINVAL);
  munmap(page, page_size);
  close(fd);
}

// One long sequence in which each step relies on the state left by the one before: allocation,
// streaming, dequeuing, stopping, then freeing. Moving a step changes which error the later ones
// get.
TEST_F(Camera, BuffersFollowTheVideobuf2Rules)
{
  const int fd = OpenDevice();
  EXPECT_EQ(StreamOn(fd), EINVAL);  // no buffers allocated
  uint32_t granted = 0;
  ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 1, &granted), 0);
  EXPECT_EQ(granted, 2u);  // rounded up to the driver's minimum
  // A new request replaces the earlier buffers without freeing them first. With 32 granted, the
  // valid indexes below are 0 to 31.
  ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 100, &granted), 0);
  EXPECT_EQ(granted, 32u);  // and down to its maximum

  // Format and input changes are refused while buffers exist.
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ASSERT_EQ(Request(fd, VIDIOC_G_FMT, &f), 0);
  // Refused even though the record holds the current format unchanged. TRY_FMT stores nothing, so
  // it stays allowed.
  EXPECT_EQ(Request(fd, VIDIOC_S_FMT, &f), EBUSY);
  EXPECT_EQ(Request(fd, VIDIOC_TRY_FMT, &f), 0);

  // Streaming starts with nothing queued; a dequeue then blocks.
  EXPECT_EQ(StreamOn(fd), 0);
  EXPECT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 4), EBUSY);
  // Nothing is queued, so the dequeue has no frame to wait for. The limit ends the wait as a
  // signal would, with EINTR, so the test goes on.
  vcam::set_block_limit(50, vcam::BlockEnd::interrupt);
  v4l2_buffer b{};
  EXPECT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), EINTR);
  // The block line comes before the line with the result, which shows that the call waited before
  // it failed. In the trace, type=1 is video capture and memory=1 is mmap.
  EXPECT_TRUE(TraceHasInOrder({"block VIDIOC_DQBUF", "ioctl VIDIOC_DQBUF type=1 memory=1 -> -1 EINTR"}));

  // A queued buffer cannot be queued again; once filled it comes back.
  EXPECT_EQ(Queue(fd, V4L2_MEMORY_MMAP, 5), 0);
  EXPECT_EQ(Queue(fd, V4L2_MEMORY_MMAP, 5), EINVAL);
  // One past the last index, 31.
  EXPECT_EQ(Queue(fd, V4L2_MEMORY_MMAP, 32), EINVAL);
  ASSERT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), 0);
  EXPECT_EQ(b.index, 5u);
  EXPECT_EQ(b.bytesused, 640u * 480 * 2);

  // A descriptor opened without blocking gets EAGAIN instead of waiting.
  const int nonblocking = OpenDevice(O_RDWR | O_NONBLOCK);
  // Ownership is checked before the state of the queue, so this descriptor gets EBUSY and not the
  // EAGAIN that its O_NONBLOCK flag might suggest.
  EXPECT_EQ(Dequeue(nonblocking, V4L2_MEMORY_MMAP, b), EBUSY);  // the other descriptor owns the queue
  close(nonblocking);
  // The flag is changed on a descriptor already in use, so the camera has to look at the current
  // flags on each call and not only at those given to open(). Buffer 5 is back with the client, so
  // no frame can arrive.
  ASSERT_EQ(fcntl(fd, F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), EAGAIN);

  // After STREAMOFF everything is dequeued and DQBUF refuses.
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  EXPECT_EQ(Request(fd, VIDIOC_STREAMOFF, &type), 0);
  // O_NONBLOCK is still set, yet the answer is EINVAL and not EAGAIN: a stopped stream is an
  // error, not a matter of trying again later.
  EXPECT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), EINVAL);
  EXPECT_EQ(Queue(fd, V4L2_MEMORY_MMAP, 5), 0);  // no longer queued

  // Mapped buffers can be freed: the mapping stays usable (orphaned).
  v4l2_buffer q{};
  q.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  q.memory = V4L2_MEMORY_MMAP;
  q.index = 0;
  ASSERT_EQ(Request(fd, VIDIOC_QUERYBUF, &q), 0);
  void* p = mmap(nullptr, q.length, PROT_READ, MAP_SHARED, fd, q.m.offset);
  ASSERT_NE(p, MAP_FAILED);
  EXPECT_EQ(mmap(nullptr, q.length, PROT_READ, MAP_PRIVATE, fd, q.m.offset), MAP_FAILED);  // must be shared
  // mmap() works in whole pages, so a slightly larger length could still round to the same
  // mapping. Two extra pages are beyond the buffer however the rounding falls.
  EXPECT_EQ(
      mmap(nullptr, q.length + 2 * static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_READ, MAP_SHARED, fd, q.m.offset),
      MAP_FAILED);
  EXPECT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 0, &granted), 0);
  EXPECT_EQ(granted, 0u);
  // Reads the last byte through the mapping after its buffer was freed. Buffer 0 was never queued
  // in this test, so no frame was drawn into it and the byte is still 0.
  EXPECT_EQ(static_cast<volatile uint8_t*>(p)[q.length - 1], 0);
  EXPECT_EQ(munmap(p, q.length), 0);
  // The same request that got EBUSY above succeeds now that no buffers exist.
  EXPECT_EQ(Request(fd, VIDIOC_S_FMT, &f), 0);
  close(fd);
}

TEST_F(Camera, SeveralDescriptorsShareTheDeviceLikeARealNode)
{
  const int a = OpenDevice();
  const int b = OpenDevice();
  // The descriptor that allocates buffers owns the queue.
  ASSERT_EQ(RequestBuffers(a, V4L2_MEMORY_MMAP, 2), 0);
  EXPECT_EQ(RequestBuffers(b, V4L2_MEMORY_MMAP, 2), EBUSY);
  EXPECT_EQ(StreamOn(b), EBUSY);
  // A count of 0 frees the buffers and gives up ownership. Without it, the EBUSY that S_FMT
  // returns further down could come from the buffers and would prove nothing about priority.
  ASSERT_EQ(RequestBuffers(a, V4L2_MEMORY_MMAP, 0), 0);

  // A descriptor below another's priority may look but not change.
  uint32_t prio = V4L2_PRIORITY_RECORD;
  ASSERT_EQ(Request(a, VIDIOC_S_PRIORITY, &prio), 0);
  // G_PRIORITY reports the highest priority held on the device, so b sees the value that a has
  // set, not its own.
  ASSERT_EQ(Request(b, VIDIOC_G_PRIORITY, &prio), 0);
  EXPECT_EQ(prio, static_cast<uint32_t>(V4L2_PRIORITY_RECORD));
  v4l2_control c{V4L2_CID_BRIGHTNESS, 10};
  EXPECT_EQ(Request(b, VIDIOC_S_CTRL, &c), EBUSY);
  EXPECT_EQ(Request(b, VIDIOC_G_CTRL, &c), 0);
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ASSERT_EQ(Request(b, VIDIOC_G_FMT, &f), 0);
  EXPECT_EQ(Request(b, VIDIOC_S_FMT, &f), EBUSY);
  EXPECT_EQ(Request(b, VIDIOC_TRY_FMT, &f), 0);

  // Control events: the initial state on subscription, then changes made
  // through other descriptors; poll reports them as priority data.
  v4l2_event_subscription sub{};
  sub.type = V4L2_EVENT_CTRL;
  sub.id = V4L2_CID_BRIGHTNESS;
  // Puts an event with the current state in the queue at the moment of subscribing, so the reader
  // needs no separate G_CTRL to learn the starting value.
  sub.flags = V4L2_EVENT_SUB_FL_SEND_INITIAL;
  ASSERT_EQ(Request(b, VIDIOC_SUBSCRIBE_EVENT, &sub), 0);
  c = {V4L2_CID_BRIGHTNESS, 200};
  ASSERT_EQ(Request(a, VIDIOC_S_CTRL, &c), 0);
  pollfd p{b, POLLPRI, 0};
  // A timeout of 0 is enough: both events are queued before poll is called, so nothing has to be
  // waited for.
  EXPECT_EQ(poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLPRI);
  v4l2_event e{};
  ASSERT_EQ(Request(b, VIDIOC_DQEVENT, &e), 0);
  // 128 and not 10, which also confirms that the S_CTRL refused for low priority changed nothing.
  EXPECT_EQ(e.u.ctrl.value, 128);  // the initial value
  // Counts the events still waiting after this one, here the change to 200.
  EXPECT_EQ(e.pending, 1u);
  ASSERT_EQ(Request(b, VIDIOC_DQEVENT, &e), 0);
  EXPECT_EQ(e.u.ctrl.changes, static_cast<uint32_t>(V4L2_EVENT_CTRL_CH_VALUE));
  EXPECT_EQ(e.u.ctrl.value, 200);
  EXPECT_EQ(Request(b, VIDIOC_DQEVENT, &e), ENOENT);

  // Closing the high-priority descriptor lets the other one change things.
  close(a);
  c = {V4L2_CID_BRIGHTNESS, 10};
  EXPECT_EQ(Request(b, VIDIOC_S_CTRL, &c), 0);
  close(b);
}

// Checks three things in turn: how sizes and codes are adjusted, how the row length is chosen, and
// how the frame interval follows the size. An unsuitable request succeeds and the record comes
// back with what the driver chose, so the client has to read it again.
TEST_F(Camera, FormatRequestsAreAdjustedLikeARealDriver)
{
  struct Case {
    vcam::Profile profile;
    uint32_t pixfmt, width, height;
    uint32_t want_pixfmt, want_width, want_height, want_bytesperline, want_sizeimage, want_colorspace, want_field;
    bool round_down = false;  // the model rounds stepwise sizes down to the step
  };
  // On the tv profile 322x241 lies midway between 320x240 and 324x242; ties go up, or down with
  // round_down. Y41P packs 12 bits a pixel, so a width of 20 becomes 24 and a row takes 24 * 12 /
  // 8 = 36 bytes. MJPEG has no rows: its line length is 0 and its size allows one byte a pixel,
  // 640 * 480 = 307200.
  const Case cases[] = {
      // Discrete sizes: the nearest one.
      {vcam::Profile::webcam, V4L2_PIX_FMT_YUYV, 321, 241, V4L2_PIX_FMT_YUYV, 320, 240, 640, 153600,
       V4L2_COLORSPACE_SRGB, V4L2_FIELD_NONE},
      {vcam::Profile::webcam, V4L2_PIX_FMT_YUYV, 10000, 10000, V4L2_PIX_FMT_YUYV, 1280, 720, 2560, 1843200,
       V4L2_COLORSPACE_SRGB, V4L2_FIELD_NONE},
      // An unknown code becomes the first format.
      {vcam::Profile::webcam, v4l2_fourcc('N', 'O', 'P', 'E'), 640, 480, V4L2_PIX_FMT_YUYV, 640, 480, 1280, 614400,
       V4L2_COLORSPACE_SRGB, V4L2_FIELD_NONE},
      {vcam::Profile::webcam, V4L2_PIX_FMT_MJPEG, 640, 480, V4L2_PIX_FMT_MJPEG, 640, 480, 0, 307200,
       V4L2_COLORSPACE_JPEG, V4L2_FIELD_NONE},
      // Stepwise: clamped into the range and rounded to the step.
      {vcam::Profile::tv, V4L2_PIX_FMT_YUYV, 322, 241, V4L2_PIX_FMT_YUYV, 324, 242, 648, 648 * 242,
       V4L2_COLORSPACE_SMPTE170M, V4L2_FIELD_INTERLACED},
      {vcam::Profile::tv, V4L2_PIX_FMT_YUYV, 1, 1, V4L2_PIX_FMT_YUYV, 48, 32, 96, 96 * 32, V4L2_COLORSPACE_SMPTE170M,
       V4L2_FIELD_INTERLACED},
      {vcam::Profile::tv, V4L2_PIX_FMT_YUYV, 322, 241, V4L2_PIX_FMT_YUYV, 320, 240, 640, 640 * 240,
       V4L2_COLORSPACE_SMPTE170M, V4L2_FIELD_INTERLACED, true},
      {vcam::Profile::tv, V4L2_PIX_FMT_YUV420, 100, 100, V4L2_PIX_FMT_YUV420, 96, 96, 96, 96 * 96 * 3 / 2,
       V4L2_COLORSPACE_SMPTE170M, V4L2_FIELD_INTERLACED},
      {vcam::Profile::all_formats, V4L2_PIX_FMT_SBGGR8, 33, 33, V4L2_PIX_FMT_SBGGR8, 34, 34, 34, 34 * 34,
       V4L2_COLORSPACE_RAW, V4L2_FIELD_NONE},
      {vcam::Profile::all_formats, V4L2_PIX_FMT_Y41P, 20, 16, V4L2_PIX_FMT_Y41P, 24, 16, 36, 36 * 16,
       V4L2_COLORSPACE_SRGB, V4L2_FIELD_NONE},
  };
  for (const Case& c : cases) {
    vcam::reset(c.profile);
    // Set after the reset, which puts the profile in place, and before the first format request,
    // which uses it.
    vcam::model().adjust.round_sizes_down = c.round_down;
    const int fd = OpenDevice();
    // Both requests must give the same answer. TRY_FMT goes first because it leaves the current
    // format alone; the G_FMT after the loop then shows that S_FMT stored the adjusted one.
    for (unsigned long request : {VIDIOC_TRY_FMT, VIDIOC_S_FMT}) {
      v4l2_format f{};
      f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      f.fmt.pix.width = c.width;
      f.fmt.pix.height = c.height;
      f.fmt.pix.pixelformat = c.pixfmt;
      f.fmt.pix.field = V4L2_FIELD_ANY;
      ASSERT_EQ(Request(fd, request, &f), 0);
      const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
      EXPECT_EQ(f.fmt.pix.pixelformat, c.want_pixfmt) << what;
      EXPECT_EQ(f.fmt.pix.width, c.want_width) << what;
      EXPECT_EQ(f.fmt.pix.height, c.want_height) << what;
      EXPECT_EQ(f.fmt.pix.bytesperline, c.want_bytesperline) << what;
      EXPECT_EQ(f.fmt.pix.sizeimage, c.want_sizeimage) << what;
      EXPECT_EQ(f.fmt.pix.colorspace, c.want_colorspace) << what;
      EXPECT_EQ(f.fmt.pix.field, c.want_field) << what;
    }
    v4l2_format now{};
    now.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ASSERT_EQ(Request(fd, VIDIOC_G_FMT, &now), 0);
    EXPECT_EQ(now.fmt.pix.width, c.want_width);
    close(fd);
  }
  // A larger line length asked for is kept (up to a 16384-pixel row) and
  // the image size follows, for packed and planar formats alike; rows are
  // padded to the model's alignment; formats without rows keep their own.
  struct Stride {
    vcam::Profile profile;
    uint32_t pixfmt, width, height, asked, alignment;
    uint32_t want_bytesperline, want_sizeimage;
  };
  // RGB24 at 100 pixels needs 300 bytes, and alignment 64 makes that 320. GREY asked for 130
  // becomes 192. YUV420 at 100 pixels gets a luma row of 128 and chroma rows of half that, so 128
  // * 16 + 2 * 64 * 8 = 3072 bytes. NV12 interleaves its chroma, so those rows keep the full
  // length. An asked length of 100 for YUYV is below the 640 needed and is ignored.
  const Stride strides[] = {
      {vcam::Profile::webcam, V4L2_PIX_FMT_YUYV, 320, 240, 1280, 0, 1280, 1280 * 240},
      {vcam::Profile::webcam, V4L2_PIX_FMT_YUYV, 320, 240, 100, 0, 640, 640 * 240},
      {vcam::Profile::webcam, V4L2_PIX_FMT_MJPEG, 320, 240, 1000, 0, 0, 320 * 240},
      {vcam::Profile::tv, V4L2_PIX_FMT_YUV420, 96, 96, 128, 0, 128, 128 * 96 + 2 * 64 * 48},
      {vcam::Profile::all_formats, V4L2_PIX_FMT_NV12, 64, 32, 96, 0, 96, 96 * 32 + 96 * 16},
      {vcam::Profile::all_formats, V4L2_PIX_FMT_RGB24, 64, 16, 1000000, 0, 16384 * 3, 16384 * 3 * 16},
      {vcam::Profile::all_formats, V4L2_PIX_FMT_RGB24, 100, 16, 0, 64, 320, 320 * 16},
      {vcam::Profile::all_formats, V4L2_PIX_FMT_YUV420, 100, 16, 0, 64, 128, 128 * 16 + 2 * 64 * 8},
      {vcam::Profile::all_formats, V4L2_PIX_FMT_GREY, 128, 16, 130, 64, 192, 192 * 16},
  };
  for (const Stride& c : strides) {
    vcam::reset(c.profile);
    // 0 in the table means no padding, so only the asked and the packed length count.
    vcam::model().adjust.row_alignment = c.alignment;
    const int fd = OpenDevice();
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = c.width;
    f.fmt.pix.height = c.height;
    f.fmt.pix.pixelformat = c.pixfmt;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    f.fmt.pix.bytesperline = c.asked;
    ASSERT_EQ(Request(fd, VIDIOC_TRY_FMT, &f), 0);
    const std::string what = vcam::detail::fourcc_text(c.pixfmt) + " asked " + std::to_string(c.asked);
    EXPECT_EQ(f.fmt.pix.bytesperline, c.want_bytesperline) << what;
    EXPECT_EQ(f.fmt.pix.sizeimage, c.want_sizeimage) << what;
    close(fd);
  }
  // A size that does not offer the current frame interval brings its own.
  vcam::reset(vcam::Profile::webcam);
  const int fd = OpenDevice();
  SetFormat(fd, V4L2_PIX_FMT_YUYV, 1280, 720);
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ASSERT_EQ(Request(fd, VIDIOC_G_PARM, &parm), 0);
  EXPECT_EQ(parm.parm.capture.timeperframe.numerator, 1u);
  EXPECT_EQ(parm.parm.capture.timeperframe.denominator, 10u);
  // One sixth of a second lies between the offered 1/5 and 1/10. It is about 0.033 s from the
  // first and 0.067 s from the second, so 1/5 is chosen and written back into the record.
  parm.parm.capture.timeperframe = {1, 6};
  ASSERT_EQ(Request(fd, VIDIOC_S_PARM, &parm), 0);
  EXPECT_EQ(parm.parm.capture.timeperframe.denominator, 5u);  // the nearest offered
  close(fd);
}

TEST_F(Camera, ControlsAndStandardsFollowTheFrameworkRules)
{
  int fd = OpenDevice();
  v4l2_control c{V4L2_CID_SATURATION, 128};
  ASSERT_EQ(Request(fd, VIDIOC_S_CTRL, &c), 0);
  // An integer control out of range is no error: the request succeeds and the record returns the
  // value that was applied.
  EXPECT_EQ(c.value, 100);  // clamped to the range
  c = {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 3004};
  ASSERT_EQ(Request(fd, VIDIOC_S_CTRL, &c), 0);
  EXPECT_EQ(c.value, 3000);  // rounded to the step
  c = {V4L2_CID_POWER_LINE_FREQUENCY, 3};
  // A menu has no nearest entry, so a bad index is refused and not clamped like the integer
  // controls above.
  EXPECT_EQ(Request(fd, VIDIOC_S_CTRL, &c), ERANGE);
  c = {V4L2_CID_POWER_LINE_FREQUENCY, 0};
  ASSERT_EQ(Request(fd, VIDIOC_G_CTRL, &c), 0);
  // The refused 3 was not stored, and the 0 placed in the record beforehand shows that the 2
  // really came from the driver.
  EXPECT_EQ(c.value, 2);
  // The walk with the NEXT flag visits every control once, in id order.
  v4l2_queryctrl q{};
  std::vector<uint32_t> ids;
  // Each answer replaces the id with that of the control found; setting the flag again asks for
  // the next higher one. The loop ends with the error returned after the last control.
  for (q.id = V4L2_CTRL_FLAG_NEXT_CTRL; Request(fd, VIDIOC_QUERYCTRL, &q) == 0; q.id |= V4L2_CTRL_FLAG_NEXT_CTRL) {
    ids.push_back(q.id);
  }
  EXPECT_EQ(ids.size(), vcam::model().controls.size());
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  close(fd);

  // A camera has no video standards and answers these requests with ENOTTY, so the rest of the
  // test needs the tv profile.
  vcam::reset(vcam::Profile::tv);
  fd = OpenDevice();
  v4l2_std_id id = V4L2_STD_PAL | V4L2_STD_ATSC_8_VSB;  // the ATSC bit is not offered
  ASSERT_EQ(Request(fd, VIDIOC_S_STD, &id), 0);
  ASSERT_EQ(Request(fd, VIDIOC_G_STD, &id), 0);
  // Only the bits the device offers are kept. When none is left, as with the ATSC request below,
  // the answer is EINVAL.
  EXPECT_EQ(id, V4L2_STD_PAL);
  id = V4L2_STD_ATSC;
  EXPECT_EQ(Request(fd, VIDIOC_S_STD, &id), EINVAL);
  v4l2_standard s{};
  uint32_t listed = 0;
  for (s.index = 0; Request(fd, VIDIOC_ENUMSTD, &s) == 0; ++s.index) {
    ++listed;
    // The two families differ in frame rate too: 525-line standards run at 30000/1001 frames a
    // second, 625-line ones at 25.
    const bool lines525 = (s.id & V4L2_STD_525_60) != 0;
    EXPECT_EQ(s.framelines, lines525 ? 525u : 625u) << s.name;
    EXPECT_EQ(s.frameperiod.denominator, lines525 ? 30000u : 25u) << s.name;
  }
  EXPECT_EQ(listed, vcam::model().standards.size());
  // Composite has no signal: nothing is sensed there.
  int input = 1;
  ASSERT_EQ(Request(fd, VIDIOC_S_INPUT, &input), 0);
  ASSERT_EQ(Request(fd, VIDIOC_QUERYSTD, &id), 0);
  // The missing signal is not an error: the request succeeds and replaces the earlier value in id
  // with the empty set.
  EXPECT_EQ(id, V4L2_STD_UNKNOWN);
  close(fd);
}

// ---- faults -----------------------------------------------------------------

TEST_F(Camera, ScriptedFaultsHitTheirCallOnly)
{
  vcam::fail_call(vcam::Call::open, ENOENT, 1);
  // Calls open() directly because OpenDevice would report the expected failure as a failed test.
  EXPECT_EQ(open("/dev/video0", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  const int fd = OpenDevice();  // only the first open fails

  // The last argument picks which call fails, counting from 1: the first passes, the second gets
  // EIO, the third passes again.
  vcam::fail_request(VIDIOC_G_INPUT, EIO, 2);
  int input = -1;
  EXPECT_EQ(Request(fd, VIDIOC_G_INPUT, &input), 0);
  EXPECT_EQ(Request(fd, VIDIOC_G_INPUT, &input), EIO);
  EXPECT_EQ(Request(fd, VIDIOC_G_INPUT, &input), 0);

  // Buffers: an absurd grant, a failing mmap, frames that lie about their size.
  vcam::set_reqbufs_grant(0x40000000);
  uint32_t granted = 0;
  ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 4, &granted), 0);
  EXPECT_EQ(granted, 0x40000000u);
  v4l2_buffer q{};
  q.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  q.memory = V4L2_MEMORY_MMAP;
  // The last index of the claimed grant, 0x40000000 - 1. The camera keeps up the claim when asked
  // about a buffer that far out.
  q.index = 0x3fffffff;
  EXPECT_EQ(Request(fd, VIDIOC_QUERYBUF, &q), 0);
  // Clears the false grant so that the next request allocates an ordinary pair of buffers for the
  // remaining steps.
  vcam::model().grant_override.reset();
  ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 2), 0);
  vcam::fail_call(vcam::Call::mmap, ENOMEM, 1);
  EXPECT_EQ(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0), MAP_FAILED);
  EXPECT_EQ(errno, ENOMEM);
  vcam::set_bytesused(0);
  // Only the second dequeue reports index 7. The first must come back with the true index, because
  // its record is used to queue buffer 0 again.
  vcam::set_dqbuf_index(7, 2);
  ASSERT_EQ(Queue(fd, V4L2_MEMORY_MMAP, 0), 0);
  ASSERT_EQ(StreamOn(fd), 0);
  v4l2_buffer b{};
  ASSERT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), 0);
  EXPECT_EQ(b.bytesused, 0u);
  ASSERT_EQ(Request(fd, VIDIOC_QBUF, &b), 0);
  ASSERT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), 0);
  EXPECT_EQ(b.index, 7u);  // out of the list; buffer 0 stays with the driver
  // With two buffers, index 7 cannot be queued. The next dequeue still delivers, because the
  // misreported buffer 0 did not leave the driver's queue.
  EXPECT_EQ(Request(fd, VIDIOC_QBUF, &b), EINVAL);
  ASSERT_EQ(Dequeue(fd, V4L2_MEMORY_MMAP, b), 0);
  EXPECT_EQ(b.index, 0u);
  close(fd);
}

// The camera may announce sizes that no client can map or allocate. The failure must then reach
// the client as an ordinary error, while the camera itself keeps working.
TEST_F(Camera, AbsurdSizesFailTheClientsAllocationsNotTheCamera)
{
  vcam::reset(vcam::Profile::tv);
  vcam::model().adjust.sizeimage_override = 0xFFFFFFFF;
  const int fd = OpenDevice();
  const v4l2_format f = SetFormat(fd, V4L2_PIX_FMT_YUYV, 320, 240);
  EXPECT_EQ(f.fmt.pix.sizeimage, 0xFFFFFFFFu);
  ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 2), 0);
  v4l2_buffer q{};
  q.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  q.memory = V4L2_MEMORY_MMAP;
  ASSERT_EQ(Request(fd, VIDIOC_QUERYBUF, &q), 0);
  EXPECT_EQ(q.length, 0xFFFFFFFFu);
  EXPECT_EQ(mmap(nullptr, q.length, PROT_READ, MAP_SHARED, fd, q.m.offset), MAP_FAILED);
  EXPECT_EQ(errno, ENOMEM);
  // V4L2 does not mix read() with allocated streaming buffers, so they are freed before the read
  // below.
  ASSERT_EQ(RequestBuffers(fd, V4L2_MEMORY_MMAP, 0), 0);
  // A geometry far too large to draw still delivers what fits, as zeros.
  vcam::model().format.fmt.pix.width = 60000;
  vcam::model().format.fmt.pix.height = 60000;
  // Filled with a value other than 0, so that the zeros expected afterwards must have been written
  // by read().
  std::vector<uint8_t> buf(4096, 0xee);
  EXPECT_EQ(read(fd, buf.data(), buf.size()), 4096);
  EXPECT_EQ(buf, std::vector<uint8_t>(4096, 0));
  close(fd);
}

TEST_F(Camera, ShortAndFailingReads)
{
  vcam::reset(vcam::Profile::tv);
  const int fd = OpenDevice();
  const v4l2_format f = SetFormat(fd, V4L2_PIX_FMT_GREY, 64, 32);
  const size_t size = f.fmt.pix.sizeimage;
  std::vector<uint8_t> buf(size);
  // The first argument is what read() returns, the errno matters only when that is -1, and the
  // last picks the read. Reads are counted from the start of the test, not from this call, which
  // is why the later calls name 3 and 4.
  vcam::set_read_result(100, EIO, 1);
  EXPECT_EQ(read(fd, buf.data(), size), 100);  // the rest of frame 0 is lost
  EXPECT_EQ(read(fd, buf.data(), size), static_cast<ssize_t>(size));
  // Frame 1, not the remainder of frame 0: a short read gives up the rest of its frame, so the
  // next read starts on a frame boundary.
  EXPECT_EQ(buf, vcam::encode_frame(V4L2_PIX_FMT_GREY, 1, 64, 32));
  vcam::set_read_result(0, EIO, 3);
  EXPECT_EQ(read(fd, buf.data(), size), 0);
  vcam::set_read_result(-1, EIO, 4);
  EXPECT_EQ(read(fd, buf.data(), size), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(read(fd, nullptr, size), -1);
  EXPECT_EQ(errno, EFAULT);
  // Short frames: a frame carries fewer bytes than the format needs.
  vcam::set_short_frames(10);
  // The new limit does not touch the frame already under way; it first shows in the read after
  // this one.
  EXPECT_EQ(read(fd, buf.data(), size), static_cast<ssize_t>(size));  // the frame in progress
  EXPECT_EQ(read(fd, buf.data(), size), 10);
  close(fd);

  vcam::reset(vcam::Profile::webcam);
  const int cam = OpenDevice();
  EXPECT_EQ(read(cam, buf.data(), size), -1);  // no read() on this device
  EXPECT_EQ(errno, EINVAL);
  close(cam);
}

TEST(CameraBlocking, AWaitNothingCanEndFailsTheTestLoudly)
{
  // gtest runs the block in a child process and matches the text against its standard error. No
  // buffer is queued, so the dequeue cannot finish, and with no end given to set_block_limit the
  // camera stops the process with a message in place of hanging the run.
  EXPECT_DEATH(
      {
        vcam::reset(vcam::Profile::webcam);
        vcam::set_block_limit(20);
        const int fd = open("/dev/video0", O_RDWR);
        RequestBuffers(fd, V4L2_MEMORY_MMAP, 2);
        StreamOn(fd);
        v4l2_buffer b{};
        Dequeue(fd, V4L2_MEMORY_MMAP, b);
      },
      "VIDIOC_DQBUF would block for ever");
  // What the block did to the camera stayed in the child process. This test has no fixture, so it
  // does its own reset.
  vcam::reset(vcam::Profile::webcam);
}

// ---- trace ------------------------------------------------------------------

TEST_F(Camera, TraceRecordsEveryCallAndInterleavesWithWhatWasPrinted)
{
  // Standard output to a file, so that its offsets can be taken.
  testsupport::StdoutCapture capture;

  std::printf("before open\n");
  const int fd = open("/dev/video0", O_RDWR);
  // This text is still in the stream's buffer when the next request is traced. The transcript must
  // nevertheless place it before that request.
  std::printf("opened");  // no line end: the trace line starts a new one
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ioctl(fd, VIDIOC_G_FMT, &f);
  // Printed and flushed by the program: nothing is left in the stream's
  // buffer, yet the next request comes after the text.
  std::printf("flushed\n");
  std::fflush(stdout);
  // The record still holds the 1280-byte row from G_FMT, and a longer row is kept. That is why the
  // answer below has bytesperline=1280 and sizeimage=1280 * 240 = 307200, not the packed 640 and
  // 153600.
  f.fmt.pix.width = 320, f.fmt.pix.height = 240, f.fmt.pix.field = V4L2_FIELD_ANY;
  ioctl(fd, VIDIOC_TRY_FMT, &f);
  usleep(100000);
  std::printf("done\n");
  close(fd);

  // Restores standard output before the checks, so that gtest's failure messages reach the real
  // output and not the captured text.
  const std::string printed = capture.finish();

  EXPECT_EQ(vcam::trace_text(),
            "open /dev/video0 rdwr -> ok\n"
            "ioctl VIDIOC_G_FMT type=1 -> 0 width=640 height=480 fourcc=YUYV field=1 bytesperline=1280 "
            "sizeimage=614400\n"
            "ioctl VIDIOC_TRY_FMT type=1 width=320 height=240 fourcc=YUYV field=0 -> 0 width=320 height=240 "
            "fourcc=YUYV field=1 bytesperline=1280 sizeimage=307200\n"
            "usleep 100000\n"
            "close -> 0\n");
  // The same trace lines, marked with "> " and inserted where they fell in the printed text. The
  // unfinished "opened" gets a line end so that the mark starts its own line.
  EXPECT_EQ(vcam::transcript(printed),
            "before open\n"
            "> open /dev/video0 rdwr -> ok\n"
            "opened\n"
            "> ioctl VIDIOC_G_FMT type=1 -> 0 width=640 height=480 fourcc=YUYV field=1 bytesperline=1280 "
            "sizeimage=614400\n"
            "flushed\n"
            "> ioctl VIDIOC_TRY_FMT type=1 width=320 height=240 fourcc=YUYV field=0 -> 0 width=320 height=240 "
            "fourcc=YUYV field=1 bytesperline=1280 sizeimage=307200\n"
            "> usleep 100000\n"
            "done\n"
            "> close -> 0\n");
}

TEST_F(Camera, HookAnswersInsteadOfTheDriverAndIsTraced)
{
  const int fd = OpenDevice();
  // The hook sees a request before the model does. A returned value becomes the result of the
  // ioctl, while nullopt passes the request on, so one request can be replaced and the rest left
  // as they are.
  vcam::set_ioctl_hook([](unsigned long request, void* arg) -> std::optional<int> {
    if (request != VIDIOC_G_INPUT) return std::nullopt;
    *static_cast<int*>(arg) = 9;
    return 0;
  });
  int input = 0;
  EXPECT_EQ(Request(fd, VIDIOC_G_INPUT, &input), 0);
  EXPECT_EQ(input, 9);
  v4l2_capability cap{};
  EXPECT_EQ(Request(fd, VIDIOC_QUERYCAP, &cap), 0);  // others go to the model
  EXPECT_STREQ(reinterpret_cast<const char*>(cap.driver), "vcam");
  EXPECT_TRUE(TraceHasInOrder({"ioctl VIDIOC_G_INPUT -> 0", "ioctl VIDIOC_QUERYCAP -> 0"}));
  // Programs often check that a path is a character device before using it, so fstat on the
  // camera's descriptor has to report one.
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  close(fd);
}

}  // namespace
