// A small client run under the preload library by the tests: it reports,
// one "key value" line each, what an unmodified program sees of the
// virtual device. With the argument "lost": what it sees of a device whose
// frames stall and that is then unplugged (VCAM_FAULTS=STALL,UNPLUG=DQBUF:2).
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// The older C library's stat entry points, which programs built against it
// call (the headers no longer declare them).
extern "C" {
int __xstat(int ver, const char* path, struct stat* st);
int __lxstat(int ver, const char* path, struct stat* st);
int __fxstat(int ver, int fd, struct stat* st);
int __fxstatat(int ver, int dirfd, const char* path, struct stat* st, int flags);
}

namespace {

#if defined(__x86_64__)
constexpr int kStatVersion = 1;
#else
constexpr int kStatVersion = 0;
#endif

// Whether a stat answer is the V4L2 character device 81:0.
int IsVideoNode(int r, const struct stat& st)
{
  return r == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 81 && minor(st.st_rdev) == 0;
}

int IsVideoNode(int r, const struct statx& stx)
{
  return r == 0 && S_ISCHR(stx.stx_mode) && stx.stx_rdev_major == 81 && stx.stx_rdev_minor == 0;
}

// What every stat entry point says of the node by its path, and of `fd`.
std::string StatVariants(int fd)
{
  const char* node = "/dev/video0";
  struct stat st {};
  struct statx stx {};
  std::string text;
  auto add = [&text](const char* name, int ok) { text += std::string(" ") + name + "=" + std::to_string(ok); };
  add("stat", IsVideoNode(stat(node, &st), st));
  add("lstat", IsVideoNode(lstat(node, &st), st));
  add("fstatat", IsVideoNode(fstatat(AT_FDCWD, node, &st, 0), st));
  add("statx", IsVideoNode(statx(AT_FDCWD, node, 0, STATX_BASIC_STATS, &stx), stx));
  add("__xstat", IsVideoNode(__xstat(kStatVersion, node, &st), st));
  add("__lxstat", IsVideoNode(__lxstat(kStatVersion, node, &st), st));
  add("__fxstatat", IsVideoNode(__fxstatat(kStatVersion, AT_FDCWD, node, &st, 0), st));
  add("fstat", IsVideoNode(fstat(fd, &st), st));
  add("fstatat_fd", IsVideoNode(fstatat(fd, "", &st, AT_EMPTY_PATH), st));
  add("statx_fd", IsVideoNode(statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &stx), stx));
  add("__fxstat", IsVideoNode(__fxstat(kStatVersion, fd, &st), st));
  return text;
}

// Requests `count` mmap buffers, maps and queues each: the mappings made.
std::vector<std::pair<void*, uint32_t>> MapAndQueue(int fd, uint32_t count)
{
  v4l2_requestbuffers rb{};
  rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  rb.memory = V4L2_MEMORY_MMAP;
  rb.count = count;
  // The driver writes the number of buffers it granted back into rb.count, and the loop below runs
  // to that number. A request for 4 that is granted 2 gives two mappings.
  ioctl(fd, VIDIOC_REQBUFS, &rb);
  std::vector<std::pair<void*, uint32_t>> maps;
  for (uint32_t i = 0; i < rb.count; ++i) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = i;
    // QUERYBUF fills in the length and offset that mmap needs. The same struct then queues the
    // buffer, since its type, memory and index still name it.
    ioctl(fd, VIDIOC_QUERYBUF, &b);
    maps.emplace_back(mmap(nullptr, b.length, PROT_READ, MAP_SHARED, fd, b.m.offset), b.length);
    ioctl(fd, VIDIOC_QBUF, &b);
  }
  return maps;
}

// Results are printed, not judged, so it returns 0 whatever the device does. The order of the
// DQBUF calls matters, because the fault setting counts them: the first meets the stall, the
// second the unplugging.
int Lost()
{
  // Non-blocking, so that a DQBUF without a frame returns at once instead of waiting on the
  // stalled device.
  const int fd = open("/dev/video0", O_RDWR | O_NONBLOCK);
  const std::vector<std::pair<void*, uint32_t>> maps = MapAndQueue(fd, 2);
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ioctl(fd, VIDIOC_STREAMON, &type);
  pollfd p{fd, POLLIN, 0};
  std::printf("stalled_poll %d\n", poll(&p, 1, 100));
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  int r = ioctl(fd, VIDIOC_DQBUF, &b);
  std::printf("stalled_dqbuf %d %s\n", r, std::strerror(errno));
  r = ioctl(fd, VIDIOC_DQBUF, &b);
  std::printf("unplugged_dqbuf %d %s\n", r, std::strerror(errno));
  p.revents = 0;
  // No timeout: only an event ends this wait. POLLERR and POLLHUP are reported although just
  // POLLIN was asked for, and the 1 printed below needs exactly those two bits.
  r = poll(&p, 1, -1);
  std::printf("unplugged_poll %d %d\n", r, p.revents == (POLLERR | POLLHUP));
  int unmapped = 0;
  // Adds 1 for each mapping released, so two granted buffers print 2 when both succeed.
  for (const auto& [addr, length] : maps) unmapped += munmap(addr, length) == 0;
  std::printf("unmapped %d close %d\n", unmapped, close(fd));
  r = open("/dev/video0", O_RDWR);
  std::printf("reopen %d %s\n", r, std::strerror(errno));
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc > 1 && std::strcmp(argv[1], "lost") == 0) return Lost();
  struct stat st {};
  std::printf("stat_chr %d\n", stat("/dev/video0", &st) == 0 && S_ISCHR(st.st_mode));
  const int fd = open("/dev/video0", O_RDWR);
  if (fd < 0) {
    std::printf("open_error %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("fstat_chr %d\n", fstat(fd, &st) == 0 && S_ISCHR(st.st_mode));
  std::printf("stat_variants%s\n", StatVariants(fd).c_str());
  v4l2_capability cap{};
  std::printf("querycap %d %s\n", ioctl(fd, VIDIOC_QUERYCAP, &cap), reinterpret_cast<const char*>(cap.card));
  int input = -1;
  const int got_input = ioctl(fd, VIDIOC_G_INPUT, &input);
  std::printf("g_input %d %s\n", got_input, std::strerror(errno));

  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ioctl(fd, VIDIOC_G_FMT, &f);
  std::vector<unsigned char> frame(f.fmt.pix.sizeimage);
  std::printf("read %zd of %u\n", read(fd, frame.data(), frame.size()), f.fmt.pix.sizeimage);

  // A second descriptor streams (the first one is busy reading).
  close(fd);
  const int s = open("/dev/video0", O_RDWR | O_NONBLOCK);
  const std::vector<std::pair<void*, uint32_t>> maps = MapAndQueue(s, 4);  // the environment limits the grant to 2
  std::printf("granted %zu\n", maps.size());
  for (const auto& [addr, length] : maps) std::printf("mmap %d\n", addr != MAP_FAILED);
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ioctl(s, VIDIOC_STREAMON, &type);
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  const int early = ioctl(s, VIDIOC_DQBUF, &b);
  const char* why = early ? std::strerror(errno) : "";
  std::printf("dqbuf_before_frame %d %s\n", early, why);
  pollfd p{s, POLLIN, 0};
  const int ready = poll(&p, 1, 2000);
  std::printf("poll_ready %d %d\n", ready, (p.revents & POLLIN) != 0);
  const int first = ioctl(s, VIDIOC_DQBUF, &b);
  std::printf("dqbuf %d sequence %u\n", first, b.sequence);
  fd_set rd;
  FD_ZERO(&rd);
  FD_SET(s, &rd);
  timeval tv{2, 0};
  const int selected = select(s + 1, &rd, nullptr, nullptr, &tv);
  std::printf("select_ready %d %d\n", selected, FD_ISSET(s, &rd) ? 1 : 0);
  const int last = ioctl(s, VIDIOC_DQBUF, &b);
  std::printf("dqbuf %d sequence %u\n", last, b.sequence);
  ioctl(s, VIDIOC_QBUF, &b);
  const int ep = epoll_create1(0);
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.u32 = 77;
  const int added = epoll_ctl(ep, EPOLL_CTL_ADD, s, &watch);
  epoll_event got{};
  const int woke = epoll_wait(ep, &got, 1, 2000);
  std::printf("epoll %d %d %u %d\n", added, woke, got.data.u32, (got.events & EPOLLIN) != 0);
  const int again = ioctl(s, VIDIOC_DQBUF, &b);
  std::printf("dqbuf %d sequence %u\n", again, b.sequence);
  close(ep);
  // Both buffers are with the client now: nothing will become ready.
  std::printf("poll_nothing_queued %d\n", poll(&p, 1, 50));
  close(s);
  return 0;
}
