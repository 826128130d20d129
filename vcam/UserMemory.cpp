// Copies between the client's memory and the camera's, with the kernel's
// answer to a bad address (EFAULT, never a crash), at the cost of a memcpy
// in the common case.
//
// A range is first checked against a cached view of the process's mappings
// (/proc/self/maps, read once and again whenever a range is not covered).
// The view can be stale (memory unmapped since it was read, e.g. by free()
// inside the C library), so the copy itself runs under a SIGSEGV/SIGBUS
// guard that turns a fault into a failed copy. A range the view does not
// cover after a fresh read goes to the kernel (process_vm_readv/writev, or a
// pipe where those are forbidden), whose answer decides.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vcam/Internal.h"

// Present only when AddressSanitizer is linked in: it keeps SIGSEGV for
// itself, so the guard cannot work there.
extern "C" int __asan_address_is_poisoned(void const volatile* addr) __attribute__((weak));

namespace vcam::detail {
namespace {

struct Region {
  uintptr_t lo, hi;
  bool readable, writable;
};

std::mutex& RegionMutex()
{
  static std::mutex mutex;
  return mutex;
}
std::vector<Region>& Regions()
{
  static std::vector<Region>* regions = new std::vector<Region>;  // never destroyed: calls may come at exit
  return *regions;
}

unsigned long ParseHex(const char*& p)
{
  unsigned long v = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      v = v * 16 + static_cast<unsigned long>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = v * 16 + static_cast<unsigned long>(c - 'a' + 10);
    } else {
      return v;
    }
  }
}

void ReadRegions()
{
  std::vector<Region>& regions = Regions();
  regions.clear();
  const int fd = real().open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string text;
  char chunk[16384];
  for (ssize_t r; (r = real().read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(r));
  real().close(fd);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const char* p = text.c_str() + pos;
    Region region{};
    region.lo = ParseHex(p);
    if (*p == '-') {
      ++p;
      region.hi = ParseHex(p);
      if (*p == ' ' && eol - pos > static_cast<size_t>(p - (text.c_str() + pos)) + 3) {
        region.readable = p[1] == 'r';
        region.writable = p[2] == 'w';
        if (region.hi > region.lo) regions.push_back(region);
      }
    }
    pos = eol + 1;
  }
  std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) { return a.lo < b.lo; });
}

// Whether [addr, addr + n) lies in contiguous mappings of the view with the
// access asked for.
bool Covered(uintptr_t addr, size_t n, bool write)
{
  const std::vector<Region>& regions = Regions();
  if (addr + n < addr) return false;
  const uintptr_t end = addr + n;
  // Most records come from the same stack or heap mapping as the last one.
  static size_t last_hit = 0;
  if (last_hit < regions.size()) {
    const Region& r = regions[last_hit];
    if (r.lo <= addr && end <= r.hi && (write ? r.writable : r.readable)) return true;
  }
  auto it =
      std::upper_bound(regions.begin(), regions.end(), addr, [](uintptr_t a, const Region& r) { return a < r.lo; });
  if (it == regions.begin()) return false;
  --it;
  uintptr_t need = addr;
  last_hit = static_cast<size_t>(it - regions.begin());
  for (; it != regions.end() && need < end; ++it) {
    if (it->lo > need || need >= it->hi) return false;
    if (write ? !it->writable : !it->readable) return false;
    need = it->hi;
  }
  return need >= end;
}

// ---- the fault guard ---------------------------------------------------------

// Seen by the handler on this thread's own stack: an atomic, so that the
// compiler keeps the stores around the copy.
thread_local std::atomic<sigjmp_buf*> t_guard{nullptr};
struct sigaction g_previous_segv;
struct sigaction g_previous_bus;

void FaultHandler(int sig, siginfo_t* info, void* context)
{
  if (sigjmp_buf* guard = t_guard.load(std::memory_order_relaxed)) {
    t_guard.store(nullptr, std::memory_order_relaxed);
    siglongjmp(*guard, 1);
  }
  // Not ours: whatever was installed before gets it.
  const struct sigaction& previous = sig == SIGSEGV ? g_previous_segv : g_previous_bus;
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(sig, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
    return;
  }
  // The default action: restored, and met again by the faulting
  // instruction (or raised anew for a signal that was sent).
  sigaction(sig, &previous, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

// Whether the guard is in place. Where the handler cannot be installed
// (AddressSanitizer keeps SIGSEGV for itself unless told otherwise), every
// copy goes to the kernel instead.
bool GuardReady()
{
  static const bool ready = [] {
    if (__asan_address_is_poisoned != nullptr) return false;
    struct sigaction action {};
    action.sa_sigaction = FaultHandler;
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSEGV, &action, &g_previous_segv) != 0 || sigaction(SIGBUS, &action, &g_previous_bus) != 0) {
      return false;
    }
    struct sigaction now {};
    for (int sig : {SIGSEGV, SIGBUS}) {
      if (sigaction(sig, nullptr, &now) != 0 || !(now.sa_flags & SA_SIGINFO) || now.sa_sigaction != FaultHandler) {
        return false;
      }
    }
    return true;
  }();
  return ready;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void PlainCopy(void* dst, const void* src, size_t n)
{
  std::memcpy(dst, src, n);
}

__attribute__((noinline)) bool GuardedCopy(void* dst, const void* src, size_t n)
{
  sigjmp_buf env;
  if (sigsetjmp(env, 0) != 0) return false;  // a fault inside the copy
  t_guard.store(&env, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  PlainCopy(dst, src, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard.store(nullptr, std::memory_order_relaxed);
  return true;
}

// ---- the kernel's answer -----------------------------------------------------

bool PipeCopy(void* dst, const void* src, size_t n)
{
  static int pipe_fds[2] = {-1, -1};
  if (pipe_fds[0] < 0 && pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  while (n > 0) {
    size_t chunk = std::min<size_t>(n, 4096);
    ssize_t w = write(pipe_fds[1], s, chunk);
    if (w <= 0) return false;
    ssize_t r = real().read(pipe_fds[0], d, static_cast<size_t>(w));
    if (r != w) {
      uint8_t drain[4096];
      ssize_t ignored = real().read(pipe_fds[0], drain, static_cast<size_t>(w));
      (void)ignored;
      return false;
    }
    d += w, s += w, n -= static_cast<size_t>(w);
  }
  return true;
}

bool KernelCopy(void* dst, const void* src, size_t n, bool to_client)
{
  iovec local{to_client ? const_cast<void*>(src) : dst, n};
  iovec remote{to_client ? dst : const_cast<void*>(src), n};
  ssize_t r = to_client ? process_vm_writev(getpid(), &local, 1, &remote, 1, 0)
                        : process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (r == static_cast<ssize_t>(n)) return true;
  if (r < 0 && (errno == ENOSYS || errno == EPERM)) return PipeCopy(dst, src, n);
  return false;
}

bool Copy(void* dst, const void* src, size_t n, bool to_client)
{
  if (n == 0) return true;
  const void* user = to_client ? dst : src;
  if (user == nullptr) return false;
  const int saved_errno = errno;
  const auto addr = reinterpret_cast<uintptr_t>(user);
  if (!GuardReady()) {
    const bool done = KernelCopy(dst, src, n, to_client);
    errno = saved_errno;
    return done;
  }
  std::lock_guard lock(RegionMutex());
  bool done = Covered(addr, n, to_client) && GuardedCopy(dst, src, n);
  if (!done) {
    ReadRegions();
    done = Covered(addr, n, to_client) ? GuardedCopy(dst, src, n) || KernelCopy(dst, src, n, to_client)
                                       : KernelCopy(dst, src, n, to_client);
  }
  errno = saved_errno;
  return done;
}

}  // namespace

bool copy_from_client(void* dst, const void* user, size_t n)
{
  return Copy(dst, user, n, false);
}

bool copy_to_client(void* user, const void* src, size_t n)
{
  return Copy(user, src, n, true);
}

}  // namespace vcam::detail
