/*
 * Answers a command line that carries arguments, either with the version or with a usage text
 * built from the settings alone. The reply and the exit status are picked first; the usage text
 * then gets its capture line and its frame files line from two helpers. Both helpers ask the same
 * predicate whether frames are taken at all, so the two lines cannot contradict each other.
 */
#include "run/Arguments.h"

#include <linux/videodev2.h>

#include <cstring>

#ifndef VIDPROBE_VERSION
#define VIDPROBE_VERSION "unknown"
#endif

namespace {

// True only when streaming is chosen with a memory kind other than mmap or user pointer; with
// read() the memory kind does not matter.
bool captures_nothing(const RunSettings& s)
{
  return s.bUseOptimizedCaptureLoop != 0 && s.memorytype != V4L2_MEMORY_MMAP && s.memorytype != V4L2_MEMORY_USERPTR;
}

void print_capture(std::FILE* to, const RunSettings& s)
{
  std::fprintf(to, "  capture      ");
  if (captures_nothing(s)) {
    std::fprintf(to, "none: %d buffers of streaming memory kind %d are requested\n", s.nbframes, s.memorytype);
    return;
  }
  std::fprintf(to, "%u frame%s, ", s.maxcount, s.maxcount == 1 ? "" : "s");
  if (s.bUseOptimizedCaptureLoop == 0) {
    std::fprintf(to, "read()\n");
  } else if (s.memorytype == V4L2_MEMORY_MMAP) {
    std::fprintf(to, "memory-mapped streaming (%d buffers)\n", s.nbframes);
  } else {
    // User pointer is the one kind left here, because captures_nothing() has already turned the
    // others away.
    std::fprintf(to, "user-pointer streaming (%d buffers)\n", s.nbframes);
  }
}

void print_frame_files(std::FILE* to, const RunSettings& s)
{
  std::fprintf(to, "  frame files  ");
  if (captures_nothing(s) || s.maxcount == 0) {
    std::fprintf(to, "none\n");
    return;
  }
  if (s.maxcount == 1) {
    std::fprintf(to, "00000000.ppm");
  } else {
    // A count of 0 has returned above, so the subtraction cannot wrap; 10 frames give 00000000.ppm
    // to 00000009.ppm.
    std::fprintf(to, "00000000.ppm to %.8u.ppm", s.maxcount - 1);
  }
  std::fprintf(to, " in the current folder");
  if (s.bEnableVideoDataFormatChoice && s.width > 0 && s.height > 0) {
    // RGB24 behind a header of about 15 bytes, at the size asked for.
    const unsigned long long bytes = 3ULL * static_cast<unsigned>(s.width) * static_cast<unsigned>(s.height) + 15;
    // Adding 500 rounds to the nearest kB: 640x480 gives 921615 bytes, printed as 922 kB.
    std::fprintf(to, ", about %llu kB each", (bytes + 500) / 1000);
  }
  std::fprintf(to, "\n");
}

}  // namespace

void print_usage(std::FILE* to, const RunSettings& s)
{
  std::fprintf(to, "usage: vidprobe            (no arguments: every choice is fixed when it is built)\n");
  std::fprintf(to, "       vidprobe --version\n");
  std::fprintf(to, "This build:\n");
  std::fprintf(to, "  device       %s\n", s.szDevice);
  if (s.bEnableVideoDataFormatChoice) {
    std::fprintf(to, "  format       %dx%d %s\n", s.width, s.height, s.szFourCC);
  } else {
    std::fprintf(to, "  format       the device's current one\n");
  }
  print_capture(to, s);
  print_frame_files(to, s);
  std::fprintf(to, "To change a setting, configure a build of your own, for example:\n");
  std::fprintf(to, "  cmake -S . -B build/camera -DBUILD_TESTING=OFF -DVIDPROBE_szDevice=/dev/video2\n");
  std::fprintf(to, "Every setting, its meaning and this build's value: man vidprobe\n");
}

// Needs argc of at least 2, since argv[1] is printed unchecked.
int answer_arguments(const RunSettings& settings, int argc, const char* const* argv)
{
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vidprobe %s\n", VIDPROBE_VERSION);
    return 0;
  }
  std::fprintf(stderr, "vidprobe: takes no arguments (given: %s%s)\n", argv[1], argc > 2 ? " ..." : "");
  print_usage(stderr, settings);
  return 2;
}
