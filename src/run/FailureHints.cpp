/*
 * Turns the call name and error number of a run's last error line into one line of advice on
 * standard error. The branches form a single chain, so the first match wins: causes that can
 * strike at any call are tested by error number alone, then come pairs of call and error number,
 * and the last branch reports whatever is left in the system's own words.
 */
#include "run/FailureHints.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Compares the text itself, so a name here must match, brackets included, the one given to
// print_error(), such as "open()".
bool is_call(const ErrorLine& e, const char* call)
{
  return std::strcmp(e.call, call) == 0;
}

}  // namespace

void print_failure_hint(const RunSettings& s, ErrorLine e)
{
  // Has to come before the first is_call(), because strcmp() must not be given a null pointer.
  if (e.call == nullptr) return;
  const char* node = s.szDevice;
  // The causes a user can act on, the call's own first: busy and gone apply
  // to any call.
  if (e.err == EBUSY) {
    std::fprintf(stderr, "vidprobe: %s is busy: another program holds it (fuser -v %s names it); close that program\n",
                 node, node);
  } else if (e.err == ENODEV || e.err == ENXIO) {
    std::fprintf(stderr, "vidprobe: %s has no device behind it: the camera was unplugged or its driver unloaded\n",
                 node);
  } else if (is_call(e, "open()") && (e.err == ENOENT || e.err == ENOTDIR)) {
    std::fprintf(stderr,
                 "vidprobe: there is no device node %s: no camera is connected, or this build names another node "
                 "(v4l2-ctl --list-devices lists them; build with -DVIDPROBE_szDevice=/dev/videoN)\n",
                 node);
  } else if (is_call(e, "open()") && (e.err == EACCES || e.err == EPERM || e.err == EROFS)) {
    std::fprintf(stderr,
                 "vidprobe: no permission to open %s for reading and writing: join the group that owns it, on most "
                 "systems video (sudo adduser $USER video, then log in again)\n",
                 node);
  } else if ((is_call(e, "open()") && e.err == EISDIR) ||
             (is_call(e, "ioctl() VIDIOC_QUERYCAP") && (e.err == ENOTTY || e.err == EINVAL))) {
    // Two ways to the same cause: a directory already fails in open(), while another kind of file
    // can open and then refuse the capability query.
    std::fprintf(stderr,
                 "vidprobe: %s is not a V4L2 device node: build with -DVIDPROBE_szDevice= naming a video capture node "
                 "(v4l2-ctl --list-devices lists them)\n",
                 node);
  } else if (is_call(e, "read()") && e.err == EINVAL) {
    std::fprintf(stderr,
                 "vidprobe: %s does not support read(): build with streaming "
                 "(-DVIDPROBE_bUseOptimizedCaptureLoop=1)\n",
                 node);
  } else if (is_call(e, "calloc()")) {
    // Matched on the call alone, whatever the error number; the size and format shown are those of
    // the settings.
    std::fprintf(stderr, "vidprobe: not enough memory for the capture buffers of %s (%dx%d %s frames)\n", node, s.width,
                 s.height, s.szFourCC);
  } else {
    std::fprintf(stderr, "vidprobe: the run on %s ended at %s: %s\n", node, e.call, std::strerror(e.err));
  }
}
