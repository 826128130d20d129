#include "capture/FrameWait.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "base/Console.h"
#include "base/StopSignal.h"
#include "capture/SourceChange.h"
#include "stages/DeviceState.h"

namespace {

// An interruption is retried this many times in a row at most: a driver that
// answers EINTR with no signal behind it must not hold the run for ever.
constexpr int kMaxRetries = 100;

bool retry(long result, int attempt)
{
  return result == -1 && errno == EINTR && stop_signal() == 0 && attempt < kMaxRetries;
}

// Issues `call` until it is not interrupted (or retry() says stop).
template <typename Call>
auto retrying(Call call)
{
  decltype(call()) result;
  int attempt = 0;
  do {
    result = call();
  } while (retry(result, ++attempt));
  return result;
}

long long now_milliseconds()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int ioctl_retrying(int fd, unsigned long request, void* arg)
{
  return retrying([&] { return ioctl(fd, request, arg); });
}

ssize_t read_retrying(int fd, void* buffer, size_t size)
{
  return retrying([&] { return read(fd, buffer, size); });
}

FrameWait wait_for_frame(const RunSettings& settings)
{
  const bool events = device.watch_source_change != 0;
  if (settings.frametimeout == 0 && !events) return kFrameReady;
  const bool bounded = settings.frametimeout != 0;
  const long long limit = settings.frametimeout;
  const long long start = now_milliseconds();
  for (int attempt = 1;; ++attempt) {
    const long long left = limit - (now_milliseconds() - start);
    pollfd p = {device.fd, static_cast<short>(POLLIN | (events ? POLLPRI : 0)), 0};
    const int wait = !bounded ? -1 : left <= 0 ? 0 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
    const int r = poll(&p, 1, wait);
    if (r > 0) {
      if (events && (p.revents & POLLPRI)) {
        if (take_source_change()) return kFrameSourceChanged;
        if (!(p.revents & ~POLLPRI)) continue;  // another kind of event: wait on
      }
      return kFrameReady;
    }
    if (r == 0) {
      if (left > INT_MAX) continue;  // a limit longer than one poll can wait
      // The wait ended with no frame: the time-out in the program's form.
      errno = ETIME;
      print_warning("poll()");
      return kFrameTimedOut;
    }
    if (stop_signal() != 0) return kFrameWaitStopped;
    // poll cannot tell (or keeps being interrupted): go on as without it.
    if (!retry(r, attempt)) return kFrameReady;
  }
}

bool queue_reports_error()
{
  pollfd p = {device.fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLERR) != 0;
}
