// The interposed readiness calls: poll, ppoll, select, pselect and epoll
// over sets that hold a virtual descriptor take its readiness from the
// device and the other descriptors' from the C library.
#undef _FORTIFY_SOURCE
#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "vcam/Internal.h"

using vcam::Call;
using namespace vcam::detail;

namespace {

// The steady clock is used so that a change of the system time can neither stretch nor cut short a
// wait.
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
  // A private copy for the C library; fds itself keeps the caller's descriptor numbers, which each
  // later pass needs to tell device entries from the rest.
  std::vector<struct pollfd> others(fds, fds + n);
  for (;;) {
    int ready = 0;
    long long device_wait = -1;
    bool device_ready = false;
    for (nfds_t i = 0; i < n; ++i) {
      if (!fd_is_virtual(fds[i].fd)) continue;
      long long wait = -1;
      fds[i].revents = device_poll_events(fds[i].fd, fds[i].events, &wait);
      // A negative descriptor makes ppoll skip the entry, while the indices of others and fds stay
      // aligned for the merge below.
      others[i].fd = -1;
      if (fds[i].revents) device_ready = true;
      if (wait >= 0 && (device_wait < 0 || wait < device_wait)) device_wait = wait;
    }
    long long left = timeout_ns < 0 ? -1 : timeout_ns - (NowNs() - start);
    // A negative value would read as waiting for ever: a 50 ms timeout looked at after 60 ms gives
    // -10 ms and must become 0.
    if (left < 0 && timeout_ns >= 0) left = 0;
    long long slice = device_ready ? 0 : left;
    // Sleeps no longer than the earliest moment the device named: with 100 ms left and a device
    // wait of 33 ms, the slice is 33 ms.
    if (!device_ready && device_wait >= 0 && (slice < 0 || device_wait < slice)) slice = device_wait;
    // Nothing will make the device ready without another thread: look
    // again now and then, so that a buffer queued meanwhile is seen.
    const bool device_stuck = !device_ready && device_wait < 0;
    if (device_stuck && (slice < 0 || slice > 20'000'000)) slice = 20'000'000;
    // In fast mode a bounded wait for the device ends at once.
    const bool timed_out_now = device_stuck && timeout_ns >= 0 && device_fast_mode();
    if (timed_out_now) slice = 0;
    // The slice cannot be negative here, since an endless wait was replaced by the device's wait
    // or the 20 ms cap. 1'500'000'000 ns splits into 1 s and 500'000'000 ns.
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
    // Tested after the look at the descriptors, so even a timeout of 0 gets one full pass.
    if (timed_out_now || (timeout_ns >= 0 && NowNs() - start >= timeout_ns)) return 0;
    if (device_stuck && timeout_ns < 0 && r == 0) {
      bool only_device = true;
      // Blocking on the device is only possible when no other descriptor could become ready
      // meanwhile; negative entries are ignored by poll and do not count.
      for (nfds_t i = 0; i < n; ++i) only_device = only_device && (fds[i].fd < 0 || fd_is_virtual(fds[i].fd));
      if (only_device) {
        // Waits for a change the way DQBUF does (the block limit applies).
        errno = 0;
        // The outcome is read from errno, which is why it is cleared first: an old EINTR would
        // otherwise end the poll.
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
  // FD_ISSET is undefined at FD_SETSIZE and above, so the walk stops there even for a larger nfds.
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd) {
    if (!fd_is_virtual(fd)) continue;
    if ((a && FD_ISSET(fd, a)) || (b && FD_ISSET(fd, b)) || (c && FD_ISSET(fd, c))) return true;
  }
  return false;
}

// Turns the three sets into one pollfd list, waits through PollWithDevice and writes the answer
// back into the sets.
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
  // Leaves before the sets are cleared, so a failed call keeps what the caller asked for.
  if (r < 0) return -1;
  if (rd) FD_ZERO(rd);
  if (wr) FD_ZERO(wr);
  if (ex) FD_ZERO(ex);
  // Counts set bits, not descriptors, as select() does: one descriptor ready for both reading and
  // writing adds 2.
  int count = 0;
  for (const struct pollfd& p : list) {
    // An error condition makes a descriptor readable for select().
    if (rd && (p.events & POLLIN) && (p.revents & (POLLIN | POLLHUP | POLLERR))) FD_SET(p.fd, rd), ++count;
    if (wr && (p.events & POLLOUT) && (p.revents & (POLLOUT | POLLERR))) FD_SET(p.fd, wr), ++count;
    if (ex && (p.events & POLLPRI) && (p.revents & POLLPRI)) FD_SET(p.fd, ex), ++count;
  }
  return count;
}

// epoll: the virtual descriptors an epoll set watches are kept here (the
// descriptor behind the device cannot be watched by the kernel), and
// epoll_wait merges their readiness with the kernel's answer for the rest.
// Level-triggered only.
struct EpollSets {
  // Guards watched; it is held for table access only, never during a wait.
  std::mutex mutex;
  std::map<int, std::map<int, epoll_event>> watched;  // epfd -> fd -> event
};
EpollSets& Epoll()
{
  // Allocated once and never destroyed, so calls made while the process exits still find the
  // table.
  static EpollSets* sets = new EpollSets;
  return *sets;
}
// Lets the hot paths skip the mutex until the first virtual descriptor is watched; it is not reset
// afterwards.
std::atomic<bool> g_any_epoll{false};

int EpollWithDevice(int epfd, epoll_event* events, int max, long long timeout_ns, const sigset_t* mask,
                    int (*real_pwait)(int, epoll_event*, int, int, const sigset_t*))
{
  const long long start = NowNs();
  for (;;) {
    // Each pass works on a fresh copy, so an epoll_ctl from another thread is noticed on the next
    // pass, without holding the lock while asleep.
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
      // Only these three conditions are asked for; errors and hang-ups are passed on below if the
      // device reports them, as epoll does unasked.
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
    // Rounds up to whole milliseconds: 400'000 ns becomes 1 ms, where rounding down would give 0
    // and a busy loop.
    const int ms = static_cast<int>((slice + 999'999) / 1'000'000);
    // Kernel events go behind the device's. A full array skips the call, because epoll_pwait
    // rejects a room of 0.
    int r = n < max ? real_pwait(epfd, events + n, max - n, ms, mask) : 0;
    // Device events already collected win over a failure of the kernel's part.
    if (r < 0) return n > 0 ? n : -1;
    n += r;
    if (n > 0) return n;
    if (timed_out_now || (timeout_ns >= 0 && NowNs() - start >= timeout_ns)) return 0;
  }
}

// A readiness call over the virtual descriptor: its scripted fault, or the
// wait; traced either way.
template <typename Wait>
int TracedWait(const char* name, Call call, Wait wait)
{
  int r = -1;
  // A scripted fault skips the wait and leaves r at -1, with errno as the fault left it.
  if (!device_poll_fault(call)) r = wait();
  // Saved around the trace, which may change errno before the caller reads it.
  const int err = errno;
  device_poll_trace(name, r, err);
  errno = err;
  return r;
}

// A null timeout becomes -1, the mark for waiting without end; 2 s and 500'000'000 ns become
// 2'500'000'000.
long long Nanoseconds(const timespec* timeout)
{
  return timeout ? timeout->tv_sec * 1'000'000'000LL + timeout->tv_nsec : -1;
}

}  // namespace

namespace vcam::detail {

// Descriptor numbers are reused, so stale entries would attach to an unrelated descriptor. A
// virtual one is removed from every set; any other is taken as a possible epoll descriptor, and
// erasing an absent key does nothing.
void forget_watches(int fd, bool virtual_fd)
{
  if (!g_any_epoll) return;
  std::lock_guard lock(Epoll().mutex);
  if (virtual_fd) {
    for (auto& [epfd, watched] : Epoll().watched) watched.erase(fd);
  } else {
    Epoll().watched.erase(fd);
  }
}

}  // namespace vcam::detail

extern "C" {

int epoll_ctl(int epfd, int op, int fd, struct epoll_event* event) noexcept
{
  if (!fd_is_virtual(fd)) return real().epoll_ctl(epfd, op, fd, event);
  std::lock_guard lock(Epoll().mutex);
  std::map<int, epoll_event>& watched = Epoll().watched[epfd];
  const bool present = watched.count(fd) != 0;
  // Answers as the kernel would: a second ADD gives EEXIST, and MOD or DEL of an unwatched
  // descriptor gives ENOENT.
  if ((op == EPOLL_CTL_ADD && present) || (op != EPOLL_CTL_ADD && !present)) {
    errno = op == EPOLL_CTL_ADD ? EEXIST : ENOENT;
    return -1;
  }
  // Handled before the null check, since DEL needs no event.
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
  bool ours = false;
  if (g_any_epoll) {
    std::lock_guard lock(Epoll().mutex);
    auto it = Epoll().watched.find(epfd);
    ours = it != Epoll().watched.end() && !it->second.empty();
  }
  // A max of 0 or less is left to the C library to judge, so EpollWithDevice has room for at least
  // one event.
  if (!ours || max <= 0) return real().epoll_pwait(epfd, events, max, timeout, mask);
  // The LL factor widens before multiplying: 5000 ms is 5'000'000'000 ns, too much for an int.
  return EpollWithDevice(epfd, events, max, timeout < 0 ? -1 : timeout * 1'000'000LL, mask, real().epoll_pwait);
}

int epoll_wait(int epfd, struct epoll_event* events, int max, int timeout)
{
  return epoll_pwait(epfd, events, max, timeout, nullptr);
}

int poll(struct pollfd* fds, nfds_t n, int timeout)
{
  if (!AnyVirtual(fds, n)) return real().poll(fds, n, timeout);
  return TracedWait("poll", Call::poll,
                    [&] { return PollWithDevice(fds, n, timeout < 0 ? -1 : timeout * 1'000'000LL, nullptr); });
}

// Programs built with fortified headers call this in place of poll, so it must lead to the same
// path.
int __poll_chk(struct pollfd* fds, nfds_t n, int timeout, size_t)
{
  return poll(fds, n, timeout);
}

int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask)
{
  if (!AnyVirtual(fds, n)) return real().ppoll(fds, n, timeout, mask);
  return TracedWait("ppoll", Call::poll, [&] { return PollWithDevice(fds, n, Nanoseconds(timeout), mask); });
}

int select(int nfds, fd_set* rd, fd_set* wr, fd_set* ex, struct timeval* timeout)
{
  if (!AnyVirtual(nfds, rd, wr, ex)) return real().select(nfds, rd, wr, ex, timeout);
  // Microseconds here, unlike the other calls: 1 s and 500'000 us become 1'500'000'000 ns.
  const long long ns = timeout ? timeout->tv_sec * 1'000'000'000LL + timeout->tv_usec * 1000LL : -1;
  return TracedWait("select", Call::select, [&] { return SelectWithDevice(nfds, rd, wr, ex, ns, nullptr); });
}

int pselect(int nfds, fd_set* rd, fd_set* wr, fd_set* ex, const struct timespec* timeout, const sigset_t* mask)
{
  if (!AnyVirtual(nfds, rd, wr, ex)) return real().pselect(nfds, rd, wr, ex, timeout, mask);
  return TracedWait("pselect", Call::select,
                    [&] { return SelectWithDevice(nfds, rd, wr, ex, Nanoseconds(timeout), mask); });
}

}  // extern "C"
