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

// Defines open, stat, mmap, ioctl, close and related C library calls under their own names, so
// that a program's calls arrive here first. Paths and descriptors of the virtual camera, its media
// nodes and its sysfs entries are answered by the device_* and media_* functions or from memory;
// other calls go on through the table that real() returns. That table is filled once, at first
// use, and passing on must go through it, because the plain name of a wrapped function would enter
// the wrapper again. The dup2, fflush and freopen wrappers exist only without VCAM_PRELOAD, to
// tell the trace writer that standard output may have moved.
template <typename F>
void Resolve(F& slot, const char* name)
{
  // RTLD_NEXT searches the objects loaded after this one, which skips the wrapper of the same name
  // defined here. A name found by neither search leaves the slot null.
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
  Resolve(r.epoll_ctl, "epoll_ctl");
  Resolve(r.epoll_pwait, "epoll_pwait");
  Resolve(r.fopen, "fopen");
  Resolve(r.fopen64, "fopen64");
  Resolve(r.stat_, "stat");
  Resolve(r.stat64_, "stat64");
  Resolve(r.lstat_, "lstat");
  Resolve(r.lstat64_, "lstat64");
  Resolve(r.fstatat_, "fstatat");
  Resolve(r.fstatat64_, "fstatat64");
  Resolve(r.fstat_, "fstat");
  Resolve(r.fstat64_, "fstat64");
  Resolve(r.statx_, "statx");
  Resolve(r.xstat_, "__xstat");
  Resolve(r.xstat64_, "__xstat64");
  Resolve(r.lxstat_, "__lxstat");
  Resolve(r.lxstat64_, "__lxstat64");
  Resolve(r.fxstat_, "__fxstat");
  Resolve(r.fxstat64_, "__fxstat64");
  Resolve(r.fxstatat_, "__fxstatat");
  Resolve(r.fxstatat64_, "__fxstatat64");
  Resolve(r.access_, "access");
  Resolve(r.dup2, "dup2");
  Resolve(r.dup3, "dup3");
  Resolve(r.fflush, "fflush");
  Resolve(r.fflush_unlocked, "fflush_unlocked");
  Resolve(r.freopen, "freopen");
  Resolve(r.freopen64, "freopen64");
  // Without these eight nothing can be passed on, so the process stops at once. Other slots may
  // stay null, which is why several wrappers test theirs and fall back to a sibling call or
  // ENOSYS.
  if (!r.open || !r.close || !r.ioctl || !r.mmap || !r.munmap || !r.read || !r.usleep || !r.poll) {
    std::fputs("vcam: cannot find the C library's functions\n", stderr);
    std::abort();
  }
  return r;
}

// Tells whether open() was given a third argument. O_TMPFILE shares a bit with O_DIRECTORY, so the
// whole mask is compared: a plain O_DIRECTORY open would pass a simple "flags & O_TMPFILE" test
// and a mode that was never sent would be read.
bool NeedsMode(int flags)
{
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

const RealCalls& real()
{
  // A function-local static is built on the first call and under the language's own lock, so a
  // wrapper called before this object's initialisers have run, or from two threads at once, still
  // gets a filled table.
  static const RealCalls calls = Lookup();
  return calls;
}

// Flushes without going through the fflush wrapper, so stdout_rebound() is not triggered by it.
// Returns EOF when the function was not found.
int real_fflush(FILE* stream)
{
  return real().fflush ? real().fflush(stream) : EOF;
}

}  // namespace vcam::detail

using vcam::Call;
using namespace vcam::detail;

namespace {

// v4l2-ctl and friends learn what a node is from its sysfs entry: the
// virtual node gets one, served from memory.
int OpenSysfsEntry(const char* path)
{
  // Three results are possible: -2 means the path is not served here and the caller goes on with
  // it, -1 means it is served but failed with errno set, and anything else is an open descriptor.
  // Callers must compare with -2, not test for a negative value.
  if (!path) return -2;
  std::string text;
  unsigned minor = 0;
  // Catches text after the name: "/sys/dev/char/81:3/uevent" converts only the minor, 3, and
  // sscanf returns 1, while one more character at the end fills rest, makes it 2 and leaves the
  // path unserved.
  char rest = 0;
  if (std::strcmp(path, "/sys/dev/char/81:0/uevent") == 0) {
    text = "MAJOR=81\nMINOR=0\nDEVNAME=" + device_node_name() + "\n";
  } else if (std::sscanf(path, "/sys/dev/char/81:%u/uevent%c", &minor, &rest) == 1) {
    text = subdev_uevent(minor);  // a sub-device of the media graph
  }
  // Also reached for a minor without a sub-device, where subdev_uevent gave an empty text; the
  // path then goes to the real system.
  if (text.empty()) return -2;
  // A memory file is a true kernel descriptor, so the client's read, fstat and close work on it
  // with no further handling here.
  int fd = memfd_create("vcam-uevent", MFD_CLOEXEC);
  if (fd < 0) return -1;
  // Writing leaves the file position at the end; without the seek back to 0 the client would read
  // an empty file.
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || lseek(fd, 0, SEEK_SET) != 0) {
    // errno is set after the close, which could otherwise overwrite it.
    real().close(fd);
    errno = EIO;
    return -1;
  }
  return fd;
}

// The camera's paths are tried before the real call, so they need not exist on the machine. pass
// is the C library function matching the wrapper that was called, which lets open and open64 share
// this code; mode is 0 when the flags call for none, and is ignored then.
int OpenPath(const char* path, int flags, mode_t mode, int (*pass)(const char*, int, ...))
{
  if (is_device_path(path)) return device_open(path, flags);
  if (is_media_path(path)) return media_open(path, flags);
  if (int fd = OpenSysfsEntry(path); fd != -2) return fd;
  return pass(path, flags, mode);
}

// As OpenPath, but a relative path can name the device only when dirfd is AT_FDCWD, since
// is_device_path knows nothing of other folders. Media nodes are matched by absolute path alone.
// The sysfs names are absolute too, so dirfd plays no part for them.
int OpenAtPath(int dirfd, const char* path, int flags, mode_t mode, int (*pass)(int, const char*, int, ...))
{
  if (path && (path[0] == '/' || dirfd == AT_FDCWD) && is_device_path(path)) return device_open(path, flags);
  if (path && path[0] == '/' && is_media_path(path)) return media_open(path, flags);
  if (int fd = OpenSysfsEntry(path); fd != -2) return fd;
  return pass(dirfd, path, flags, mode);
}

// Reads the mode only when the flags promise one, as va_arg on an argument that was not passed is
// undefined. After this call the caller may do nothing with ap but va_end it.
mode_t ModeArg(int flags, va_list ap)
{
  // The caller has started ap.
  return NeedsMode(flags) ? static_cast<mode_t>(va_arg(ap, int)) : 0;  // NOLINT(clang-analyzer-valist.Uninitialized)
}

// The device node as a client sees it: a character device with the V4L
// major number, whatever /dev/null (the descriptor behind it) is.
template <typename Stat>
int StatDevice(Stat* st, int (*real_stat)(const char*, Stat*))
{
  // The slot is null when the C library does not export this stat function.
  if (!real_stat) {
    errno = ENOSYS;
    return -1;
  }
  int r = real_stat("/dev/null", st);
  if (r == 0) st->st_rdev = makedev(81, 0);
  return r;
}

// A path relative to dirfd names the device only when it is absolute or
// taken from the working folder.
bool AtDevicePath(int dirfd, const char* path)
{
  return path && (path[0] == '/' || dirfd == AT_FDCWD) && is_device_path(path);
}

// An empty path with AT_EMPTY_PATH asks about dirfd itself.
bool AtVirtualDescriptor(int dirfd, const char* path, int flags)
{
  return path && path[0] == '\0' && (flags & AT_EMPTY_PATH) && fd_is_virtual(dirfd);
}

// Completes a stat already made on the virtual descriptor itself, where StatDevice makes its own
// by path. On failure the record is left alone and r passes through with errno as it was.
template <typename Stat>
int MarkDevice(int r, Stat* st)
{
  if (r == 0) st->st_rdev = makedev(81, 0);
  return r;
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode)
{
  // The entry is read-only text, so the stream is opened with "r" whatever mode was asked. The
  // stream then owns the descriptor, and fclose releases it.
  if (int fd = OpenSysfsEntry(path); fd != -2) return fd < 0 ? nullptr : fdopen(fd, "r");
  return real().fopen(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
  if (int fd = OpenSysfsEntry(path); fd != -2) return fd < 0 ? nullptr : fdopen(fd, "r");
  return real().fopen64(path, mode);
}

int stat(const char* path, struct stat* st) noexcept
{
  if (is_device_path(path)) return StatDevice(st, real().stat_);
  return real().stat_(path, st);
}

int stat64(const char* path, struct stat64* st) noexcept
{
  if (is_device_path(path)) return StatDevice(st, real().stat64_);
  return real().stat64_(path, st);
}

int lstat(const char* path, struct stat* st) noexcept
{
  // Uses stat rather than lstat on purpose: the device is presented as a node, not a symbolic
  // link, so both calls give the same answer for it.
  if (is_device_path(path)) return StatDevice(st, real().stat_);
  return real().lstat_(path, st);
}

int lstat64(const char* path, struct stat64* st) noexcept
{
  if (is_device_path(path)) return StatDevice(st, real().stat64_);
  return real().lstat64_(path, st);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) noexcept
{
  // The path is tested before the real call because the device need not exist there. The
  // descriptor case below works the other way round: the real call runs first and only its device
  // number is replaced.
  if (AtDevicePath(dirfd, path)) return StatDevice(st, real().stat_);
  const int r = real().fstatat_(dirfd, path, st, flags);
  return AtVirtualDescriptor(dirfd, path, flags) ? MarkDevice(r, st) : r;
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) noexcept
{
  if (AtDevicePath(dirfd, path)) return StatDevice(st, real().stat64_);
  const int r = real().fstatat64_(dirfd, path, st, flags);
  return AtVirtualDescriptor(dirfd, path, flags) ? MarkDevice(r, st) : r;
}

int fstat(int fd, struct stat* st) noexcept
{
  const int r = real().fstat_(fd, st);
  return fd_is_virtual(fd) ? MarkDevice(r, st) : r;
}

int fstat64(int fd, struct stat64* st) noexcept
{
  const int r = real().fstat64_(fd, st);
  return fd_is_virtual(fd) ? MarkDevice(r, st) : r;
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* stx) noexcept
{
  // An older C library has no statx; ENOSYS is also what a kernel without the call answers, so
  // clients that know how to fall back will do so.
  if (!real().statx_) {
    errno = ENOSYS;
    return -1;
  }
  const bool device = AtDevicePath(dirfd, path);
  // "/dev/null" is absolute, so the client's dirfd has no effect once the path is swapped.
  const int r = real().statx_(dirfd, device ? "/dev/null" : path, flags, mask, stx);
  if (r == 0 && (device || AtVirtualDescriptor(dirfd, path, flags))) {
    stx->stx_rdev_major = 81;
    stx->stx_rdev_minor = 0;
  }
  return r;
}

// The older C library's versioned stat calls (a program built before
// stat() became a function of its own calls these). `ver` passes through.
int __xstat(int ver, const char* path, struct stat* st)
{
  if (is_device_path(path)) return StatDevice(st, real().stat_);
  // When the versioned entry is missing, plain stat fills the same structure and ver is dropped.
  // The other versioned wrappers below fall back in the same way.
  return real().xstat_ ? real().xstat_(ver, path, st) : real().stat_(path, st);
}

int __xstat64(int ver, const char* path, struct stat64* st)
{
  if (is_device_path(path)) return StatDevice(st, real().stat64_);
  return real().xstat64_ ? real().xstat64_(ver, path, st) : real().stat64_(path, st);
}

int __lxstat(int ver, const char* path, struct stat* st)
{
  if (is_device_path(path)) return StatDevice(st, real().stat_);
  return real().lxstat_ ? real().lxstat_(ver, path, st) : real().lstat_(path, st);
}

int __lxstat64(int ver, const char* path, struct stat64* st)
{
  if (is_device_path(path)) return StatDevice(st, real().stat64_);
  return real().lxstat64_ ? real().lxstat64_(ver, path, st) : real().lstat64_(path, st);
}

int __fxstat(int ver, int fd, struct stat* st)
{
  const int r = real().fxstat_ ? real().fxstat_(ver, fd, st) : real().fstat_(fd, st);
  return fd_is_virtual(fd) ? MarkDevice(r, st) : r;
}

int __fxstat64(int ver, int fd, struct stat64* st)
{
  const int r = real().fxstat64_ ? real().fxstat64_(ver, fd, st) : real().fstat64_(fd, st);
  return fd_is_virtual(fd) ? MarkDevice(r, st) : r;
}

int __fxstatat(int ver, int dirfd, const char* path, struct stat* st, int flags)
{
  if (AtDevicePath(dirfd, path)) return StatDevice(st, real().stat_);
  const int r =
      real().fxstatat_ ? real().fxstatat_(ver, dirfd, path, st, flags) : real().fstatat_(dirfd, path, st, flags);
  return AtVirtualDescriptor(dirfd, path, flags) ? MarkDevice(r, st) : r;
}

int __fxstatat64(int ver, int dirfd, const char* path, struct stat64* st, int flags)
{
  if (AtDevicePath(dirfd, path)) return StatDevice(st, real().stat64_);
  const int r =
      real().fxstatat64_ ? real().fxstatat64_(ver, dirfd, path, st, flags) : real().fstatat64_(dirfd, path, st, flags);
  return AtVirtualDescriptor(dirfd, path, flags) ? MarkDevice(r, st) : r;
}

int access(const char* path, int mode) noexcept
{
  // The answer is that of /dev/null: existence, reading and writing normally succeed, and
  // execution is refused.
  if (is_device_path(path)) return real().access_("/dev/null", mode);
  return real().access_(path, mode);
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
  // Without a separate open64 the plain open takes its place; both have the same signature.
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

// Fortified programs call this in place of open() when they pass no mode, so there is none to read
// or to hand on.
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
  const int r = real().dup2(oldfd, newfd);
  // Only the target matters, as oldfd stays what it was. The mark comes after the real call, so
  // that the offset is asked of the new file; after a failed dup2 it costs one needless query.
  if (newfd == STDOUT_FILENO) stdout_rebound();
  return r;
}

int dup3(int oldfd, int newfd, int flags) noexcept
{
  const int r = real().dup3(oldfd, newfd, flags);
  if (newfd == STDOUT_FILENO) stdout_rebound();
  return r;
}

int fflush(FILE* stream)
{
  const int r = real_fflush(stream);
  // A null stream flushes every open output stream, standard output among them.
  if (stream == nullptr || stream == stdout) stdout_rebound();
  return r;
}

int fflush_unlocked(FILE* stream)
{
  const int r = real().fflush_unlocked(stream);
  if (stream == nullptr || stream == stdout) stdout_rebound();
  return r;
}

FILE* freopen(const char* path, const char* mode, FILE* stream)
{
  FILE* r = real().freopen(path, mode, stream);
  // Done for any stream, since the reopened file may land on descriptor 1.
  stdout_rebound();
  return r;
}

FILE* freopen64(const char* path, const char* mode, FILE* stream)
{
  FILE* r = real().freopen64(path, mode, stream);
  stdout_rebound();
  return r;
}
#endif

int close(int fd)
{
#ifndef VCAM_PRELOAD
  if (fd == STDOUT_FILENO) stdout_rebound();
#endif
  // Asked once, before anything is released, so that the watch cleanup and the choice of close
  // below act on the same answer.
  const bool virtual_fd = fd_is_virtual(fd);
  // Must come before the close: afterwards another thread could be given the same number, and the
  // watches of its new file would be dropped.
  forget_watches(fd, virtual_fd);
  if (!virtual_fd && fd_is_media(fd)) return media_close(fd);
  return virtual_fd ? device_close(fd) : real().close(fd);
}

// Not noexcept, although <sys/ioctl.h> (not included here) says so: a
// blocking DQBUF is a cancellation point, and a thread cancelled there
// unwinds through this frame, as with the C library's own ioctl.
int ioctl(int fd, unsigned long request, ...)
{
  va_list ap;
  va_start(ap, request);
  // Read as a pointer whatever the request is; for requests that take a number or nothing, the
  // word is handed on without being used here.
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (fd_is_virtual(fd)) return device_ioctl(fd, request, arg);
  if (fd_is_media(fd)) return media_ioctl(fd, request, arg);
  return real().ioctl(fd, request, arg);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) noexcept
{
  if (fd_is_virtual(fd)) return device_mmap(addr, length, prot, flags, fd, offset);
  return real().mmap(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) noexcept
{
  // In V4L2 the offset is the value VIDIOC_QUERYBUF gave for a buffer, not a position in a file,
  // so it must reach device_mmap unchanged.
  if (fd_is_virtual(fd)) return device_mmap(addr, length, prot, flags, fd, static_cast<off_t>(offset));
  return real().mmap64 ? real().mmap64(addr, length, prot, flags, fd, offset)
                       : real().mmap(addr, length, prot, flags, fd, static_cast<off_t>(offset));
}

int munmap(void* addr, size_t length) noexcept
{
  // The call carries no descriptor to decide by, so every range goes to device_munmap, which finds
  // the camera's mappings inside it.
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
    // The virtual read does not pass through the C library's check, so it is repeated here before
    // any byte is written: a count of 4096 for a buffer of 1024 ends the program.
    if (count > buflen) std::abort();  // what the fortified check does
    return device_read(fd, buf, count);
  }
  return real().read_chk ? real().read_chk(fd, buf, count, buflen) : real().read(fd, buf, count);
}

int usleep(useconds_t usec)
{
  // There is no descriptor here either, so all pauses in the program go to the device code,
  // including those unrelated to the camera.
  return device_usleep(usec);
}

}  // extern "C"
