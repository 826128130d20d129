// Runs one whole vidprobe run per case in a child process, against the
// linked-in virtual camera, and checks what the run left behind: exit status,
// printed lines, signals and hangs, mappings, allocations, descriptors, the
// device's close and the frame files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/RunSettings.h"

namespace reliability {

// A named build: the settings vidprobe would be built with (name=value, as
// vidprobe_add_variant takes them) and the device it runs against.
struct Build {
  std::string name;
  std::vector<std::string> settings;
  std::function<void()> device;  // prepares the virtual camera after its reset
};

// The settings of a build: the defaults with the build's assignments applied.
RunSettings SettingsOf(const Build& build);

// What a case must show.
struct Expect {
  int status = 0;
  // Lines that must appear in the output (without their line break).
  std::vector<std::string> lines;
  // Lines that must appear exactly once.
  std::vector<std::string> once;
  // Lines that must not appear.
  std::vector<std::string> absent;
  // The request the case fails at its first call, and the error's name: the
  // trace must show that call failing so.
  std::string first_call;
  std::string first_call_error;
  // When set, the whole output must be exactly this.
  bool exact = false;
  std::string output;
  // The device can never hand back a frame: the run waits in VIDIOC_DQBUF.
  bool blocks = false;
  // How often the device is closed (0 on the fatal capability path).
  int closes = 1;
  // The number of frame files, or -1 for any number up to maxcount.
  int frames = -1;
  // Frame files are empty (the image could not be allocated).
  bool empty_frames = false;
  // Mappings left in place because their munmap failed.
  int mappings_left = 0;
  // Descriptors still open after the run; -1: the device's when it is never
  // closed, else none.
  int descriptors_left = -1;
};

struct Case {
  std::string name;
  const Build* build = nullptr;
  std::function<void()> faults;  // scripted after the build's device is ready
  Expect expect;
};

// Everything a finished child left for the checks.
struct RunResult {
  bool exited = false;
  int status = -1;
  int signal = 0;
  bool timed_out = false;
  bool blocked = false;  // the virtual camera gave up on a wait for ever
  std::string out;
  std::string err;
  std::string trace;
  int fds_before = -1;
  int fds_after = -1;
  int leaks = -1;  // -1: no leak checker in this build
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<std::string> files;        // frame folder entries, sorted
  std::vector<std::string> empty_files;  // those of them that are empty
  std::vector<std::string> file_problems;
  std::string kept;  // the case's folder, when kept for a look
};

// A warning and an error line for a failed call, with the system's text.
std::string Warning(const std::string& call, int err);
std::string Error(const std::string& call, int err);

// The problems found, empty when the case held. A blocked case that was
// expected to block holds.
std::vector<std::string> CheckCase(const Case& c, const RunResult& r);

// Empty where the children can check what the matrix asks of them; otherwise
// why not: the leak checker cannot run (LeakSanitizer stops the threads with
// ptrace, which qemu-user lacks), or, without it, the address space limit that
// makes absurd allocations fail is not applied (qemu-user ignores it).
std::string WhyCasesCannotRunHere();

// Runs each case in a fresh child and working folder (removed afterwards), a
// few children at a time, and returns their results in order.
std::vector<RunResult> RunCases(const std::vector<Case>& cases, int parallel);

// Trace helpers: the ioctl names a run issued, in first-call order.
std::vector<std::string> RequestsIssued(const std::string& trace);

}  // namespace reliability
