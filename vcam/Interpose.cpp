// The interposed C library calls: those that concern the device path or
// the virtual descriptor go to the virtual camera, everything else to the
// C library's own functions unchanged.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vcam/Internal.h"

namespace vcam::detail {
namespace {

template <typename F>
void Resolve(F& slot, const char* name)
{
  void* p = dlsym(RTLD_NEXT, name);
  if (!p) p = dlsym(RTLD_DEFAULT, name);
  slot = reinterpret_cast<F>(p);
}

RealCalls Lookup()
{
  RealCalls r{};
  Resolve(r.open, "open");
  Resolve(r.open64, "open64");
  Resolve(r.openat, "openat");
  Resolve(r.openat64, "openat64");
  Resolve(r.open_2, "__open_2");
  Resolve(r.open64_2, "__open64_2");
  Resolve(r.openat_2, "__openat_2");
  Resolve(r.openat64_2, "__openat64_2");
  Resolve(r.close, "close");
  Resolve(r.ioctl, "ioctl");
  Resolve(r.mmap, "mmap");
  Resolve(r.mmap64, "mmap64");
  Resolve(r.munmap, "munmap");
  Resolve(r.read, "read");
  Resolve(r.read_chk, "__read_chk");
  Resolve(r.usleep, "usleep");
  Resolve(r.poll, "poll");
  Resolve(r.ppoll, "ppoll");
  Resolve(r.select, "select");
  Resolve(r.pselect, "pselect");
  if (!r.open || !r.close || !r.ioctl || !r.mmap || !r.munmap || !r.read || !r.usleep || !r.poll) {
    std::fputs("vcam: cannot find the C library's functions\n", stderr);
    std::abort();
  }
  return r;
}

bool NeedsMode(int flags)
{
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

const RealCalls& real()
{
  static const RealCalls calls = Lookup();
  return calls;
}

int real_fflush(FILE* stream)
{
  static const auto next = reinterpret_cast<int (*)(FILE*)>(dlsym(RTLD_NEXT, "fflush"));
  return next ? next(stream) : EOF;
}

}  // namespace vcam::detail

using vcam::Call;
using namespace vcam::detail;

namespace {

// v4l2-ctl and friends learn what a node is from its sysfs entry: the
// virtual node gets one, served from memory.
int OpenSysfsEntry(const char* path)
{
  if (!path || std::strcmp(path, "/sys/dev/char/81:0/uevent") != 0) return -2;
  std::string text = "MAJOR=81\nMINOR=0\nDEVNAME=" + device_node_name() + "\n";
  int fd = memfd_create("vcam-uevent", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || lseek(fd, 0, SEEK_SET) != 0) {
    real().close(fd);
    errno = EIO;
    return -1;
  }
  return fd;
}

int OpenPath(const char* path, int flags, mode_t mode, int (*pass)(const char*, int, ...))
{
  if (is_device_path(path)) return device_open(path, flags);
  if (int fd = OpenSysfsEntry(path); fd != -2) return fd;
  return pass(path, flags, mode);
}

int OpenAtPath(int dirfd, const char* path, int flags, mode_t mode, int (*pass)(int, const char*, int, ...))
{
  if (path && (path[0] == '/' || dirfd == AT_FDCWD) && is_device_path(path)) return device_open(path, flags);
  if (int fd = OpenSysfsEntry(path); fd != -2) return fd;
  return pass(dirfd, path, flags, mode);
}

mode_t ModeArg(int flags, va_list ap)
{
  // The caller has started ap.
  return NeedsMode(flags) ? static_cast<mode_t>(va_arg(ap, int)) : 0;  // NOLINT(clang-analyzer-valist.Uninitialized)
}

long long NowNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// poll() over a set that holds the virtual descriptor: its readiness comes
// from the device, the other descriptors' from the C library. timeout_ns < 0
// waits for ever.
int PollWithDevice(struct pollfd* fds, nfds_t n, long long timeout_ns, const sigset_t* mask)
{
  const long long start = NowNs();
  std::vector<struct pollfd> others(fds, fds + n);
  for (;;) {
    int ready = 0;
    long long device_wait = -1;
    bool device_ready = false;
    for (nfds_t i = 0; i < n; ++i) {
      if (!fd_is_virtual(fds[i].fd)) continue;
      long long wait = -1;
      fds[i].revents = device_poll_events(fds[i].fd, fds[i].events, &wait);
      others[i].fd = -1;
      if (fds[i].revents) device_ready = true;
      if (wait >= 0 && (device_wait < 0 || wait < device_wait)) device_wait = wait;
    }
    long long left = timeout_ns < 0 ? -1 : timeout_ns - (NowNs() - start);
    if (left < 0 && timeout_ns >= 0) left = 0;
    long long slice = device_ready ? 0 : left;
    if (!device_ready && device_wait >= 0 && (slice < 0 || device_wait < slice)) slice = device_wait;
    // Nothing will make the device ready without another thread: look
    // again now and then, so that a buffer queued meanwhile is seen.
    const bool device_stuck = !device_ready && device_wait < 0;
    if (device_stuck && (slice < 0 || slice > 20'000'000)) slice = 20'000'000;
    // In fast mode a bounded wait for the device ends at once.
    const bool timed_out_now = device_stuck && timeout_ns >= 0 && device_fast_mode();
    if (timed_out_now) slice = 0;
    timespec ts{static_cast<time_t>(slice / 1'000'000'000), static_cast<long>(slice % 1'000'000'000)};
    int r = real().ppoll(others.data(), n, &ts, mask);
    if (r < 0) return -1;
    for (nfds_t i = 0; i < n; ++i) {
      if (fd_is_virtual(fds[i].fd)) {
        if (fds[i].revents) ++ready;
      } else {
        fds[i].revents = others[i].revents;
        if (fds[i].revents) ++ready;
      }
    }
    if (ready > 0) return ready;
    if (timed_out_now || (timeout_ns >= 0 && NowNs() - start >= timeout_ns)) return 0;
    if (device_stuck && timeout_ns < 0 && r == 0) {
      bool only_device = true;
      for (nfds_t i = 0; i < n; ++i) only_device = only_device && (fds[i].fd < 0 || fd_is_virtual(fds[i].fd));
      if (only_device) {
        // Waits for a change the way DQBUF does (the block limit applies).
        errno = 0;
        device_block_wait("poll");
        if (errno == EINTR) return -1;
      }
    }
  }
}

bool AnyVirtual(const struct pollfd* fds, nfds_t n)
{
  for (nfds_t i = 0; i < n; ++i)
    if (fd_is_virtual(fds[i].fd)) return true;
  return false;
}

bool AnyVirtual(int nfds, const fd_set* a, const fd_set* b, const fd_set* c)
{
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd) {
    if (!fd_is_virtual(fd)) continue;
    if ((a && FD_ISSET(fd, a)) || (b && FD_ISSET(fd, b)) || (c && FD_ISSET(fd, c))) return true;
  }
  return false;
}

int SelectWithDevice(int nfds, fd_set* rd, fd_set* wr, fd_set* ex, long long timeout_ns, const sigset_t* mask)
{
  std::vector<struct pollfd> list;
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd) {
    short ev = 0;
    if (rd && FD_ISSET(fd, rd)) ev |= POLLIN;
    if (wr && FD_ISSET(fd, wr)) ev |= POLLOUT;
    if (ex && FD_ISSET(fd, ex)) ev |= POLLPRI;
    if (ev) list.push_back({fd, ev, 0});
  }
  int r = PollWithDevice(list.data(), list.size(), timeout_ns, mask);
  if (r < 0) return -1;
  if (rd) FD_ZERO(rd);
  if (wr) FD_ZERO(wr);
  if (ex) FD_ZERO(ex);
  int count = 0;
  for (const struct pollfd& p : list) {
    // An error condition makes a descriptor readable for select().
    if (rd && (p.events & POLLIN) && (p.revents & (POLLIN | POLLHUP | POLLERR))) FD_SET(p.fd, rd), ++count;
    if (wr && (p.events & POLLOUT) && (p.revents & (POLLOUT | POLLERR))) FD_SET(p.fd, wr), ++count;
    if (ex && (p.events & POLLPRI) && (p.revents & POLLPRI)) FD_SET(p.fd, ex), ++count;
  }
  return count;
}

// The device node as a client sees it: a character device with the V4L
// major number, whatever /dev/null (the descriptor behind it) is.
template <typename Stat>
int StatDevice(Stat* st, int (*real_stat)(const char*, Stat*))
{
  if (!real_stat) {
    errno = ENOSYS;
    return -1;
  }
  int r = real_stat("/dev/null", st);
  if (r == 0) st->st_rdev = makedev(81, 0);
  return r;
}

template <typename F>
F Next(const char* name)
{
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// epoll: the virtual descriptors an epoll set watches are kept here (the
// descriptor behind the device cannot be watched by the kernel), and
// epoll_wait merges their readiness with the kernel's answer for the rest.
// Level-triggered only.
struct EpollSets {
  std::mutex mutex;
  std::map<int, std::map<int, epoll_event>> watched;  // epfd -> fd -> event
};
EpollSets& Epoll()
{
  static EpollSets* sets = new EpollSets;
  return *sets;
}
std::atomic<bool> g_any_epoll{false};

int EpollWithDevice(int epfd, epoll_event* events, int max, long long timeout_ns, const sigset_t* mask,
                    int (*real_pwait)(int, epoll_event*, int, int, const sigset_t*))
{
  const long long start = NowNs();
  for (;;) {
    std::map<int, epoll_event> watched;
    {
      std::lock_guard lock(Epoll().mutex);
      watched = Epoll().watched[epfd];
    }
    int n = 0;
    long long device_wait = -1;
    for (const auto& [fd, ev] : watched) {
      if (n >= max) break;
      long long wait = -1;
      const short want =
          static_cast<short>(((ev.events & EPOLLIN) ? POLLIN : 0) | ((ev.events & EPOLLPRI) ? POLLPRI : 0) |
                             ((ev.events & EPOLLRDNORM) ? POLLRDNORM : 0));
      const short got = device_poll_events(fd, want, &wait);
      if (got) {
        uint32_t out = 0;
        if (got & POLLIN) out |= EPOLLIN;
        if (got & POLLPRI) out |= EPOLLPRI;
        if (got & POLLRDNORM) out |= EPOLLRDNORM;
        if (got & POLLERR) out |= EPOLLERR;
        if (got & POLLHUP) out |= EPOLLHUP;
        events[n].events = out;
        events[n].data = ev.data;
        ++n;
      }
      if (wait >= 0 && (device_wait < 0 || wait < device_wait)) device_wait = wait;
    }
    long long left = timeout_ns < 0 ? -1 : std::max(0LL, timeout_ns - (NowNs() - start));
    long long slice = n > 0 ? 0 : left;
    if (n == 0 && device_wait >= 0 && (slice < 0 || device_wait < slice)) slice = device_wait;
    if (n == 0 && (slice < 0 || slice > 20'000'000)) slice = 20'000'000;  // look again now and then
    const bool timed_out_now = n == 0 && device_wait < 0 && timeout_ns >= 0 && device_fast_mode();
    if (timed_out_now) slice = 0;
    const int ms = static_cast<int>((slice + 999'999) / 1'000'000);
    int r = n < max ? real_pwait(epfd, events + n, max - n, ms, mask) : 0;
    if (r < 0) return n > 0 ? n : -1;
    n += r;
    if (n > 0) return n;
    if (timed_out_now || (timeout_ns >= 0 && NowNs() - start >= timeout_ns)) return 0;
  }
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode)
{
  static auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
  if (int fd = OpenSysfsEntry(path); fd != -2) return fd < 0 ? nullptr : fdopen(fd, "r");
  return next(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
  static auto next = Next<FILE* (*)(const char*, const char*)>("fopen64");
  if (int fd = OpenSysfsEntry(path); fd != -2) return fd < 0 ? nullptr : fdopen(fd, "r");
  return next(path, mode);
}

int stat(const char* path, struct stat* st) noexcept
{
  static auto next = Next<int (*)(const char*, struct stat*)>("stat");
  if (is_device_path(path)) return StatDevice(st, next);
  return next(path, st);
}

int stat64(const char* path, struct stat64* st) noexcept
{
  static auto next = Next<int (*)(const char*, struct stat64*)>("stat64");
  if (is_device_path(path)) return StatDevice(st, next);
  return next(path, st);
}

int lstat(const char* path, struct stat* st) noexcept
{
  static auto next = Next<int (*)(const char*, struct stat*)>("lstat");
  static auto next_stat = Next<int (*)(const char*, struct stat*)>("stat");
  if (is_device_path(path)) return StatDevice(st, next_stat);
  return next(path, st);
}

int lstat64(const char* path, struct stat64* st) noexcept
{
  static auto next = Next<int (*)(const char*, struct stat64*)>("lstat64");
  static auto next_stat = Next<int (*)(const char*, struct stat64*)>("stat64");
  if (is_device_path(path)) return StatDevice(st, next_stat);
  return next(path, st);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) noexcept
{
  static auto next = Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  static auto next_stat = Next<int (*)(const char*, struct stat*)>("stat");
  if ((path[0] == '/' || dirfd == AT_FDCWD) && is_device_path(path)) return StatDevice(st, next_stat);
  return next(dirfd, path, st, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) noexcept
{
  static auto next = Next<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
  static auto next_stat = Next<int (*)(const char*, struct stat64*)>("stat64");
  if ((path[0] == '/' || dirfd == AT_FDCWD) && is_device_path(path)) return StatDevice(st, next_stat);
  return next(dirfd, path, st, flags);
}

int fstat(int fd, struct stat* st) noexcept
{
  static auto next = Next<int (*)(int, struct stat*)>("fstat");
  int r = next(fd, st);
  if (r == 0 && fd_is_virtual(fd)) st->st_rdev = makedev(81, 0);
  return r;
}

int fstat64(int fd, struct stat64* st) noexcept
{
  static auto next = Next<int (*)(int, struct stat64*)>("fstat64");
  int r = next(fd, st);
  if (r == 0 && fd_is_virtual(fd)) st->st_rdev = makedev(81, 0);
  return r;
}

int access(const char* path, int mode) noexcept
{
  static auto next = Next<int (*)(const char*, int)>("access");
  if (is_device_path(path)) return next("/dev/null", mode);
  return next(path, mode);
}

int open(const char* path, int flags, ...)
{
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenPath(path, flags, mode, real().open);
}

int open64(const char* path, int flags, ...)
{
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenPath(path, flags, mode, real().open64 ? real().open64 : real().open);
}

int openat(int dirfd, const char* path, int flags, ...)
{
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenAtPath(dirfd, path, flags, mode, real().openat);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenAtPath(dirfd, path, flags, mode, real().openat64 ? real().openat64 : real().openat);
}

int __open_2(const char* path, int flags)
{
  if (is_device_path(path)) return device_open(path, flags);
  return real().open_2 ? real().open_2(path, flags) : real().open(path, flags);
}

int __open64_2(const char* path, int flags)
{
  if (is_device_path(path)) return device_open(path, flags);
  return real().open64_2 ? real().open64_2(path, flags) : real().open(path, flags);
}

int __openat_2(int dirfd, const char* path, int flags)
{
  if (path && (path[0] == '/' || dirfd == AT_FDCWD) && is_device_path(path)) return device_open(path, flags);
  return real().openat_2 ? real().openat_2(dirfd, path, flags) : real().openat(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char* path, int flags)
{
  if (path && (path[0] == '/' || dirfd == AT_FDCWD) && is_device_path(path)) return device_open(path, flags);
  return real().openat64_2 ? real().openat64_2(dirfd, path, flags) : real().openat(dirfd, path, flags);
}

#ifndef VCAM_PRELOAD
// In-process, trace entries carry the offset of standard output; these
// calls may rebind descriptor 1 or flush the stream, so the next entry asks
// the kernel again.
int dup2(int oldfd, int newfd) noexcept
{
  static auto next = Next<int (*)(int, int)>("dup2");
  const int r = next(oldfd, newfd);
  if (newfd == STDOUT_FILENO) stdout_rebound();
  return r;
}

int dup3(int oldfd, int newfd, int flags) noexcept
{
  static auto next = Next<int (*)(int, int, int)>("dup3");
  const int r = next(oldfd, newfd, flags);
  if (newfd == STDOUT_FILENO) stdout_rebound();
  return r;
}

int fflush(FILE* stream)
{
  const int r = real_fflush(stream);
  if (stream == nullptr || stream == stdout) stdout_rebound();
  return r;
}

int fflush_unlocked(FILE* stream)
{
  static auto next = Next<int (*)(FILE*)>("fflush_unlocked");
  const int r = next(stream);
  if (stream == nullptr || stream == stdout) stdout_rebound();
  return r;
}

FILE* freopen(const char* path, const char* mode, FILE* stream)
{
  static auto next = Next<FILE* (*)(const char*, const char*, FILE*)>("freopen");
  FILE* r = next(path, mode, stream);
  stdout_rebound();
  return r;
}

FILE* freopen64(const char* path, const char* mode, FILE* stream)
{
  static auto next = Next<FILE* (*)(const char*, const char*, FILE*)>("freopen64");
  FILE* r = next(path, mode, stream);
  stdout_rebound();
  return r;
}
#endif

int close(int fd)
{
#ifndef VCAM_PRELOAD
  if (fd == STDOUT_FILENO) stdout_rebound();
#endif
  if (fd_is_virtual(fd)) {
    if (g_any_epoll) {
      std::lock_guard lock(Epoll().mutex);
      for (auto& [epfd, watched] : Epoll().watched) watched.erase(fd);
    }
    return device_close(fd);
  }
  if (g_any_epoll) {
    std::lock_guard lock(Epoll().mutex);
    Epoll().watched.erase(fd);
  }
  return real().close(fd);
}

int epoll_ctl(int epfd, int op, int fd, struct epoll_event* event) noexcept
{
  static auto next = Next<int (*)(int, int, int, epoll_event*)>("epoll_ctl");
  if (!fd_is_virtual(fd)) return next(epfd, op, fd, event);
  std::lock_guard lock(Epoll().mutex);
  std::map<int, epoll_event>& watched = Epoll().watched[epfd];
  const bool present = watched.count(fd) != 0;
  if ((op == EPOLL_CTL_ADD && present) || (op != EPOLL_CTL_ADD && !present)) {
    errno = op == EPOLL_CTL_ADD ? EEXIST : ENOENT;
    return -1;
  }
  if (op == EPOLL_CTL_DEL) {
    watched.erase(fd);
    return 0;
  }
  if (!event || (op != EPOLL_CTL_ADD && op != EPOLL_CTL_MOD)) {
    errno = EINVAL;
    return -1;
  }
  watched[fd] = *event;
  g_any_epoll = true;
  return 0;
}

int epoll_pwait(int epfd, struct epoll_event* events, int max, int timeout, const sigset_t* mask)
{
  static auto next = Next<int (*)(int, epoll_event*, int, int, const sigset_t*)>("epoll_pwait");
  bool ours = false;
  if (g_any_epoll) {
    std::lock_guard lock(Epoll().mutex);
    auto it = Epoll().watched.find(epfd);
    ours = it != Epoll().watched.end() && !it->second.empty();
  }
  if (!ours || max <= 0) return next(epfd, events, max, timeout, mask);
  return EpollWithDevice(epfd, events, max, timeout < 0 ? -1 : timeout * 1'000'000LL, mask, next);
}

int epoll_wait(int epfd, struct epoll_event* events, int max, int timeout)
{
  return epoll_pwait(epfd, events, max, timeout, nullptr);
}

// Not noexcept, although <sys/ioctl.h> (not included here) says so: a
// blocking DQBUF is a cancellation point, and a thread cancelled there
// unwinds through this frame, as with the C library's own ioctl.
int ioctl(int fd, unsigned long request, ...)
{
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (fd_is_virtual(fd)) return device_ioctl(fd, request, arg);
  return real().ioctl(fd, request, arg);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) noexcept
{
  if (fd_is_virtual(fd)) return device_mmap(addr, length, prot, flags, fd, offset);
  return real().mmap(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) noexcept
{
  if (fd_is_virtual(fd)) return device_mmap(addr, length, prot, flags, fd, static_cast<off_t>(offset));
  return real().mmap64 ? real().mmap64(addr, length, prot, flags, fd, offset)
                       : real().mmap(addr, length, prot, flags, fd, static_cast<off_t>(offset));
}

int munmap(void* addr, size_t length) noexcept
{
  return device_munmap(addr, length);
}

ssize_t read(int fd, void* buf, size_t count)
{
  if (fd_is_virtual(fd)) return device_read(fd, buf, count);
  return real().read(fd, buf, count);
}

ssize_t __read_chk(int fd, void* buf, size_t count, size_t buflen)
{
  if (fd_is_virtual(fd)) {
    if (count > buflen) std::abort();  // what the fortified check does
    return device_read(fd, buf, count);
  }
  return real().read_chk ? real().read_chk(fd, buf, count, buflen) : real().read(fd, buf, count);
}

int usleep(useconds_t usec)
{
  return device_usleep(usec);
}

int poll(struct pollfd* fds, nfds_t n, int timeout)
{
  if (!AnyVirtual(fds, n)) return real().poll(fds, n, timeout);
  if (device_poll_fault(Call::poll)) {
    int err = errno;
    device_poll_trace("poll", -1, err);
    errno = err;
    return -1;
  }
  int r = PollWithDevice(fds, n, timeout < 0 ? -1 : timeout * 1'000'000LL, nullptr);
  int err = errno;
  device_poll_trace("poll", r, err);
  errno = err;
  return r;
}

int __poll_chk(struct pollfd* fds, nfds_t n, int timeout, size_t)
{
  return poll(fds, n, timeout);
}

int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask)
{
  if (!AnyVirtual(fds, n)) return real().ppoll(fds, n, timeout, mask);
  if (device_poll_fault(Call::poll)) {
    int err = errno;
    device_poll_trace("ppoll", -1, err);
    errno = err;
    return -1;
  }
  long long ns = timeout ? timeout->tv_sec * 1'000'000'000LL + timeout->tv_nsec : -1;
  int r = PollWithDevice(fds, n, ns, mask);
  int err = errno;
  device_poll_trace("ppoll", r, err);
  errno = err;
  return r;
}

int select(int nfds, fd_set* rd, fd_set* wr, fd_set* ex, struct timeval* timeout)
{
  if (!AnyVirtual(nfds, rd, wr, ex)) return real().select(nfds, rd, wr, ex, timeout);
  if (device_poll_fault(Call::select)) {
    int err = errno;
    device_poll_trace("select", -1, err);
    errno = err;
    return -1;
  }
  long long ns = timeout ? timeout->tv_sec * 1'000'000'000LL + timeout->tv_usec * 1000LL : -1;
  int r = SelectWithDevice(nfds, rd, wr, ex, ns, nullptr);
  int err = errno;
  device_poll_trace("select", r, err);
  errno = err;
  return r;
}

int pselect(int nfds, fd_set* rd, fd_set* wr, fd_set* ex, const struct timespec* timeout, const sigset_t* mask)
{
  if (!AnyVirtual(nfds, rd, wr, ex)) return real().pselect(nfds, rd, wr, ex, timeout, mask);
  if (device_poll_fault(Call::select)) {
    int err = errno;
    device_poll_trace("pselect", -1, err);
    errno = err;
    return -1;
  }
  long long ns = timeout ? timeout->tv_sec * 1'000'000'000LL + timeout->tv_nsec : -1;
  int r = SelectWithDevice(nfds, rd, wr, ex, ns, mask);
  int err = errno;
  device_poll_trace("pselect", r, err);
  errno = err;
  return r;
}

}  // extern "C"
