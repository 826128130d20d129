/*
 * Forks one child per case; the child redirects its output into a scratch folder, scripts the
 * virtual camera, calls RunVidprobe and writes down its trace and a line of numbers. The parent
 * polls the children, reads those files back into a RunResult, and CheckCase later holds that
 * against the case's Expect without touching the disk. Folder and wait status are the whole
 * channel between the two processes, so the files have to be written before the child ends and
 * read before the folder is removed. Builds with and without a leak checker take different paths
 * to make absurd allocations fail.
 */
#include "reliability/CaseRunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "run/RunSequence.h"
#include "stages/DeviceState.h"
#include "support/ScratchDir.h"
#include "vcam/vcam.h"

// Present when the build links a leak checker (LeakSanitizer alone, or with
// AddressSanitizer): a run's leaks are then looked for before the child ends.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

// Allocations too large for any sane frame fail instead of ending the process,
// as they would on a machine without the memory: the absurd-size cases need the
// allocation to fail, whatever the machine's overcommit policy.
extern "C" const char* __lsan_default_options()
{
  // 1024 MB is the same 1 GiB that LimitAddressSpace leaves as headroom in a build without a leak
  // checker, so both kinds of build refuse sizes of the same order.
  return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
// Each sanitizer runtime looks up its defaults under its own function name, so the string is given
// twice; keep the two alike.
extern "C" const char* __asan_default_options()
{
  return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

namespace reliability {

namespace {

// A wait that only another thread could end is given up after this long; a
// run that has not ended after kTimeout is killed.
constexpr long kBlockLimitMs = 300;
constexpr auto kTimeout = std::chrono::seconds(120);

// RunSettings.def is included in the body with the macros below, so every entry turns into one
// comparison that stores the value and returns. A number that cannot be parsed throws out of
// std::stoll or std::stoull, and nothing here catches it.
bool ApplySetting(RunSettings& s, const std::string& name, const std::string& value)
{
// The size parameter is not used: the copy is bounded by sizeof s.n, which works because the field
// is an array. A longer value is cut short, still terminated.
#define VIDPROBE_SETTING_TEXT(n, size, v, m)             \
  if (name == #n) {                                      \
    std::snprintf(s.n, sizeof s.n, "%s", value.c_str()); \
    return true;                                         \
  }
#define VIDPROBE_SETTING_FOURCC(n, v, m) VIDPROBE_SETTING_TEXT(n, 5, v, m)
// Base 0 takes the base from the prefix: "16", "0x10" and "020" all give 16. Going through long
// long lets 0xFFFFFFFF pass and become -1, where a direct conversion to int would throw.
#define VIDPROBE_SETTING_INT(n, v, m)                      \
  if (name == #n) {                                        \
    s.n = static_cast<int>(std::stoll(value, nullptr, 0)); \
    return true;                                           \
  }
#define VIDPROBE_SETTING_UINT(n, v, m)                           \
  if (name == #n) {                                              \
    s.n = static_cast<unsigned>(std::stoull(value, nullptr, 0)); \
    return true;                                                 \
  }
#define VIDPROBE_SETTING_U64(n, v, m)     \
  if (name == #n) {                       \
    s.n = std::stoull(value, nullptr, 0); \
    return true;                          \
  }
#include "base/RunSettings.def"
#undef VIDPROBE_SETTING_TEXT
#undef VIDPROBE_SETTING_FOURCC
#undef VIDPROBE_SETTING_INT
#undef VIDPROBE_SETTING_UINT
#undef VIDPROBE_SETTING_U64
  // No entry of the list has this name; SettingsOf turns that into an abort.
  return false;
}

// A file that cannot be opened reads as empty text. FinishCase relies on this: a child that died
// early has no result.txt, and parsing the empty text then fails.
std::string ReadText(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Failures are silent here; the parent notices them as a missing or short file.
void WriteText(const std::filesystem::path& path, const std::string& text)
{
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd == -1) return;
  size_t done = 0;
  // write may accept less than it was given, so the loop goes on from the first byte not yet
  // written.
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

void Redirect(const std::filesystem::path& path, int target)
{
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child cannot report without its streams. Its exit without a result.txt makes the parent
  // record a run that ended before reporting.
  if (fd == -1) _exit(126);
  dup2(fd, target);
  close(fd);
}

// The descriptor opendir itself uses is counted too. That cancels out, as the check compares two
// counts taken the same way. Gives -1 where /proc/self/fd cannot be read.
int CountOpenDescriptors()
{
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    // Skips "." and "..".
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

// Without a leak checker's allocator, an address space limit makes the absurd
// allocations fail the same way.
void LimitAddressSpace()
{
  // The first number in statm is the process's whole virtual size in pages. If it cannot be read,
  // the limit below is a bare 1 GiB.
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  // The limit is relative to what the process already maps. With 50000 pages of 4096 bytes,
  // 204800000 bytes are in use and the limit becomes 1278541824.
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(getpagesize()) + (rlim_t{1} << 30);
  const rlimit rl{limit, limit};
  setrlimit(RLIMIT_AS, &rl);
}

// A child that does what every case's child does first: the leak check, or
// the address space limit and an allocation beyond it.
[[noreturn]] void ProbeMain()
{
  // The parent judges this child by its exit status and words the reason itself, so whatever the
  // leak checker prints is dropped.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDERR_FILENO);
  if (__lsan_do_recoverable_leak_check != nullptr) {
    // Where the leak checker cannot work it ends the process with a failure of its own, so
    // reaching the next line is the proof; the returned value does not matter.
    __lsan_do_recoverable_leak_check();
    _exit(0);
  }
  LimitAddressSpace();
  // 2 GiB is more than the 1 GiB of headroom, so an enforced limit has to refuse the mapping. A
  // mapping that succeeds gives exit status 1.
  const size_t size = size_t{2} << 30;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  _exit(p == MAP_FAILED ? 0 : 1);
}

// Leaves through _exit on every path, so the exit handlers and static destructors copied from the
// test process do not run a second time in the child.
[[noreturn]] void ChildMain(const Case& c, const std::filesystem::path& dir)
{
  Redirect(dir / "out.txt", STDOUT_FILENO);
  Redirect(dir / "err.txt", STDERR_FILENO);
  // Frame files land in the working folder, hence the separate folder for them. The trace and
  // result are written after this change of folder, so dir has to be an absolute path.
  if (chdir((dir / "frames").c_str()) != 0) _exit(126);
  if (__lsan_do_recoverable_leak_check == nullptr) LimitAddressSpace();

  vcam::reset(vcam::Profile::tv);
  // A case must have a build, as the pointer is used without a test; the device and fault hooks
  // may be empty.
  if (c.build->device) c.build->device();
  if (c.faults) c.faults();
  // An endless wait becomes an abort after 300 ms. FinishCase recognises it by SIGABRT together
  // with the camera's message on standard error.
  vcam::set_block_limit(kBlockLimitMs, vcam::BlockEnd::abort);
  const RunSettings settings = SettingsOf(*c.build);

  ResetDeviceState();
  // Counted after the redirections and right before the run, so the later difference belongs to
  // the run alone.
  const int fds_before = CountOpenDescriptors();
  const int status = RunVidprobe(settings);
  // _exit does not flush stdio; without this, the buffered end of the output would be missing from
  // out.txt.
  std::fflush(stdout);
  // Taken before the device state is reset below. The expected header and size of the frame files
  // are computed from these two.
  const uint32_t width = device.v_fmt.fmt.pix.width;
  const uint32_t height = device.v_fmt.fmt.pix.height;
  // Nothing the device state still points at counts as reachable for the leak
  // check: every buffer must have been freed by the run itself.
  ResetDeviceState();
  const int leaks = __lsan_do_recoverable_leak_check != nullptr ? __lsan_do_recoverable_leak_check() : -1;
  const int fds_after = CountOpenDescriptors();

  // Written after the second descriptor count, so these files cannot disturb it.
  WriteText(dir / "trace.txt", vcam::trace_text());
  // The order of the six numbers must match the extraction in FinishCase. Coming last, this file
  // also shows that the child got through the whole run.
  WriteText(dir / "result.txt", std::to_string(status) + " " + std::to_string(fds_before) + " " +
                                    std::to_string(fds_after) + " " + std::to_string(leaks) + " " +
                                    std::to_string(width) + " " + std::to_string(height) + "\n");
  // An exit status holds 8 bits: 256 would arrive as 0, which is why result.txt carries the full
  // value.
  _exit(status & 0xff);
}

// Unset, empty or starting with "0" means no; anything else, such as "1" or "yes", keeps the
// folders.
bool KeepFolders()
{
  const char* keep = std::getenv("VIDPROBE_MATRIX_KEEP");
  return keep != nullptr && *keep != '\0' && *keep != '0';
}

// What the parent remembers of a child between its fork and FinishCase. The steady clock keeps the
// time limit independent of changes to the system time.
struct Running {
  pid_t pid = -1;
  std::filesystem::path dir;
  std::chrono::steady_clock::time_point started;
};

Running StartCase(const Case& c, const std::string& scratch_root)
{
  std::string name = c.name;
  // The name becomes part of a path, so "a/b c" turns into "a_b_c".
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  Running run;
  run.dir = testsupport::MakeScratchFolder(name, scratch_root);
  std::filesystem::create_directory(run.dir / "frames");
  // The fork copies unflushed stdio buffers. Text still waiting here would be flushed by the child
  // as well, into its out.txt, and fail the output checks.
  std::fflush(stdout);
  std::fflush(stderr);
  run.started = std::chrono::steady_clock::now();
  run.pid = fork();
  if (run.pid == -1) std::abort();
  // ChildMain does not return, so only the parent goes past this line.
  if (run.pid == 0) ChildMain(c, run.dir);
  return run;
}

void CheckFrameFiles(RunResult& r, const std::filesystem::path& frames)
{
  static const std::regex kName("^[0-9]{8,}\\.ppm$");
  const std::string header = "P6\n" + std::to_string(r.width) + " " + std::to_string(r.height) + " 255\n";
  // Widened before multiplying, so large dimensions do not wrap at 32 bits. For 640 by 480 the
  // header has 15 bytes and the pixels 921600, which makes 921615.
  const uint64_t full = header.size() + uint64_t{r.width} * r.height * 3;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(frames, ec)) {
    const std::string name = entry.path().filename();
    // Recorded before the name is checked, so a stray file counts towards the number of frame
    // files too.
    r.files.push_back(name);
    if (!std::regex_match(name, kName)) {
      r.file_problems.push_back(name + ": not a frame file name");
      continue;
    }
    const uint64_t size = std::filesystem::file_size(entry.path(), ec);
    if (size == 0) {
      r.empty_files.push_back(name);  // judged by the case
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    // A file shorter than the header leaves zero bytes at the end of this buffer, so the
    // comparison fails for it as well.
    std::string start(header.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    if (start != header) r.file_problems.push_back(name + ": header is not the one of " + header.substr(3));
    if (size != full) {
      r.file_problems.push_back(name + ": " + std::to_string(size) + " bytes, not " + std::to_string(full));
    }
  }
  // The directory is read in no particular order.
  std::sort(r.files.begin(), r.files.end());
}

RunResult FinishCase(const Running& run, int wait_status, bool timed_out)
{
  RunResult r;
  r.timed_out = timed_out;
  if (WIFEXITED(wait_status)) {
    r.exited = true;
    r.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    r.signal = WTERMSIG(wait_status);
  }
  r.out = ReadText(run.dir / "out.txt");
  r.err = ReadText(run.dir / "err.txt");
  r.trace = ReadText(run.dir / "trace.txt");
  // Both signs are needed: another abort, such as the one for a setting that cannot be applied,
  // stays an ordinary death by signal.
  r.blocked = r.signal == SIGABRT && r.err.find("would block for ever") != std::string::npos;
  std::istringstream result(ReadText(run.dir / "result.txt"));
  int status = -1;
  if (result >> status >> r.fds_before >> r.fds_after >> r.leaks >> r.width >> r.height) {
    r.status = status;  // the full value, beyond the 8 bits of an exit status
  } else if (r.exited) {
    // An exit code alone does not count as a finished run; CheckCase reports this state before any
    // other check.
    r.exited = false;  // the child ended before it could report
  }
  // Needs the width and height parsed above, and has to come before the folder is removed.
  CheckFrameFiles(r, run.dir / "frames");
  // VIDPROBE_MATRIX_KEEP=1 keeps every case's folder (output, trace, frames).
  if (KeepFolders()) {
    r.kept = run.dir;
  } else {
    std::error_code ec;
    std::filesystem::remove_all(run.dir, ec);
  }
  return r;
}

// A last line without a line break still counts, and a final line break adds no empty line: "a\nb"
// and "a\nb\n" both give two.
std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Keeps both ends of a long text: with the default limit, the first and the last 750 characters.
std::string Excerpt(const std::string& text, size_t limit = 1500)
{
  if (text.size() <= limit) return text;
  return text.substr(0, limit / 2) + "\n[...]\n" + text.substr(text.size() - limit / 2);
}

// What the trace says about the calls a check needs.
struct TraceCounts {
  std::map<std::string, int> failed_requests;  // ioctl name -> failed calls
  int mmaps = 0, mmaps_ok = 0;
  int munmaps = 0, munmaps_ok = 0;
  int closes = 0;
  std::string last;
};

// A call counts as failed when its trace line contains " -> -1 ". Prefixes are matched at the
// start of the line, so an munmap is not taken for an mmap.
TraceCounts CountTrace(const std::string& trace)
{
  TraceCounts t;
  for (const std::string& line : Lines(trace)) {
    const bool failed = line.find(" -> -1 ") != std::string::npos;
    if (line.rfind("ioctl ", 0) == 0) {
      // The name runs from after "ioctl " to the next space: for VIDIOC_REQBUFS that space is at
      // 20, giving 14 characters.
      const std::string name = line.substr(6, line.find(' ', 6) - 6);
      if (failed) ++t.failed_requests[name];
    } else if (line.rfind("mmap ", 0) == 0) {
      ++t.mmaps;
      if (!failed) ++t.mmaps_ok;
    } else if (line.rfind("munmap ", 0) == 0) {
      ++t.munmaps;
      if (!failed) ++t.munmaps_ok;
    } else if (line.rfind("close ", 0) == 0) {
      ++t.closes;
    }
    t.last = line;
  }
  return t;
}

}  // namespace

// Child and CheckCase both call this, so the checks use the values the run had. Assignments apply
// in order, a later one replacing an earlier one.
RunSettings SettingsOf(const Build& build)
{
  RunSettings s = DefaultRunSettings();
  for (const std::string& assignment : build.settings) {
    // Splits at the first '=', so a value may contain more of them.
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos || !ApplySetting(s, assignment.substr(0, eq), assignment.substr(eq + 1))) {
      std::fprintf(stderr, "build %s: cannot apply the setting '%s'\n", build.name.c_str(), assignment.c_str());
      std::abort();
    }
  }
  return s;
}

// The space after the full stop belongs to the line: CheckCase compares whole lines, so dropping
// it would make the expectations miss.
std::string Warning(const std::string& call, int err)
{
  return call + " warning : " + std::strerror(err) + ". ";
}

std::string Error(const std::string& call, int err)
{
  return call + " error : " + std::strerror(err) + ". ";
}

// Tries the mechanism out in a throwaway child, because the limit would otherwise stay on the test
// process.
std::string WhyCasesCannotRunHere()
{
  const pid_t pid = fork();
  if (pid < 0) return "no child process could be started";
  if (pid == 0) ProbeMain();
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return "the probing child was lost";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (__lsan_do_recoverable_leak_check != nullptr)
    return "the leak checker cannot run here (LeakSanitizer needs ptrace, which this system lacks)";
  return "the address space limit (RLIMIT_AS) is not enforced here";
}

std::vector<RunResult> RunCases(const std::vector<Case>& cases, int parallel)
{
  const std::string scratch_root = testsupport::MakeScratchFolder("vidprobe-reliability");
  // Sized up front, so a child that finishes early still puts its result at its own case's index.
  std::vector<RunResult> results(cases.size());
  std::vector<std::pair<size_t, Running>> running;
  size_t next = 0;
  while (next < cases.size() || !running.empty()) {
    // At least one child is allowed; with parallel at 0 none would start and the outer loop would
    // not end.
    while (next < cases.size() && static_cast<int>(running.size()) < std::max(parallel, 1)) {
      running.emplace_back(next, StartCase(cases[next], scratch_root));
      ++next;
    }
    bool any = false;
    for (auto it = running.begin(); it != running.end();) {
      int wait_status = 0;
      // WNOHANG makes this a poll: 0 means the child is still running.
      const pid_t done = waitpid(it->second.pid, &wait_status, WNOHANG);
      bool timed_out = false;
      if (done == 0 && std::chrono::steady_clock::now() - it->second.started > kTimeout) {
        kill(it->second.pid, SIGKILL);
        // Waits for the killed child to be reaped, so it leaves no zombie and no longer writes to
        // the folder about to be read.
        waitpid(it->second.pid, &wait_status, 0);
        timed_out = true;
      } else if (done == 0) {
        ++it;
        continue;
      }
      results[it->first] = FinishCase(it->second, wait_status, timed_out);
      it = running.erase(it);
      any = true;
    }
    // Pauses only after a pass in which no child finished; otherwise free places are filled at
    // once.
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!KeepFolders()) {
    std::error_code ec;
    std::filesystem::remove_all(scratch_root, ec);
  }
  return results;
}

// Failed calls count as issued too.
std::vector<std::string> RequestsIssued(const std::string& trace)
{
  std::vector<std::string> names;
  for (const std::string& line : Lines(trace)) {
    if (line.rfind("ioctl ", 0) != 0) continue;
    const std::string name = line.substr(6, line.find(' ', 6) - 6);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

std::vector<std::string> CheckCase(const Case& c, const RunResult& r)
{
  const Expect& e = c.expect;
  std::vector<std::string> problems;
  auto problem = [&](const std::string& text) { problems.push_back(text); };

  // The order of these early returns matters: a timed-out child also carries SIGKILL and a blocked
  // one SIGABRT, so the generic signal check comes after both. Each returns because the remaining
  // checks need a complete run.
  if (r.timed_out) {
    problem("still running after the time limit: killed");
    return problems;
  }
  if (r.blocked) {
    if (!e.blocks) problem("waits for ever in a request:\n" + Excerpt(r.err));
    return problems;
  }
  if (r.signal != 0) {
    problem(std::string("ended by signal ") + strsignal(r.signal) + "\n" + Excerpt(r.err));
    return problems;
  }
  if (!r.exited) {
    problem("ended without reporting its result\n" + Excerpt(r.err));
    return problems;
  }
  if (e.blocks) problem("was to wait in VIDIOC_DQBUF for ever, but ended");
  // A sanitizer's allocator says when it lets an absurd allocation fail; the
  // program itself writes to standard error only the one hint line that
  // follows a run's closing error line.
  static const std::regex kAllocatorNote(
      "==[0-9]+==WARNING: [A-Za-z]+Sanitizer failed to allocate 0x[0-9a-f]+ bytes\n");
  static const std::regex kHint("vidprobe: [^\n]*/dev/video0[^\n]*\n");
  const std::string err = std::regex_replace(r.err, kAllocatorNote, "");
  // The run's closing error line comes before the capture summary, if any.
  const std::vector<std::string> out_lines = Lines(r.out.substr(0, r.out.find("Capture summary : ")));
  // True when the last line before any summary is an error line and the status is 1. The hint on
  // standard error is then required; in every other case standard error must be empty.
  const bool ends_with_error_line =
      !out_lines.empty() && out_lines.back().find(" error : ") != std::string::npos && r.status == 1;
  if (!err.empty() && !(ends_with_error_line && std::regex_match(err, kHint))) {
    problem("wrote to standard error:\n" + Excerpt(err));
  }
  if (ends_with_error_line && err.empty()) problem("no hint on standard error after the error line");
  // A run that did not save every frame it asked for fails: a case that
  // expects a clean end expects status 1 when frame files are missing.
  const uint32_t asked = SettingsOf(*c.build).maxcount;
  const size_t saved = r.files.size() - r.empty_files.size();
  // With maxcount 5 and three files, one of them empty, 2 frames are saved and status 1 is wanted.
  // A nonzero expected status stands as it is.
  const int want_status = e.status == 0 && saved < asked ? 1 : e.status;
  if (r.status != want_status) {
    problem("exit status " + std::to_string(r.status) + ", not " + std::to_string(want_status));
  }

  const std::vector<std::string> lines = Lines(r.out);
  if (e.exact && r.out != e.output) problem("output is not exactly \"" + e.output + "\"");
  for (const std::string& line : e.lines) {
    if (!HasLine(lines, line)) problem("missing line \"" + line + "\"");
  }
  for (const std::string& line : e.once) {
    const auto n = std::count(lines.begin(), lines.end(), line);
    if (n != 1) problem("line \"" + line + "\" printed " + std::to_string(n) + " times, not once");
  }
  for (const std::string& line : e.absent) {
    if (HasLine(lines, line)) problem("unexpected line \"" + line + "\"");
  }
  if (!e.first_call.empty()) {
    const std::string call = "\nioctl " + e.first_call + " ";
    // The added line break lets the first trace line match too. It also shifts positions by one,
    // so the break found at this index in the longer text is where "ioctl" starts in r.trace.
    const size_t at = ("\n" + r.trace).find(call);
    const size_t end = at == std::string::npos ? at : r.trace.find('\n', at);
    const std::string first = at == std::string::npos ? "" : r.trace.substr(at, end - at);
    const std::string failed = " -> -1 " + e.first_call_error;
    // The call's line must end with the failure text. The size test comes first because compare
    // throws on a start position that has wrapped around; a call that was not found gives an empty
    // line and fails here.
    if (first.size() < failed.size() || first.compare(first.size() - failed.size(), failed.size(), failed) != 0) {
      problem("the first " + e.first_call + " did not fail with " + e.first_call_error + ": " + first);
    }
  }

  // Errors only where the case expects them; a warning only for a call that
  // really failed.
  const TraceCounts t = CountTrace(r.trace);
  std::map<std::string, int> request_warnings;
  int mmap_warnings = 0;
  int munmap_warnings = 0;
  static const std::regex kRequestWarning("^ioctl\\(\\) (VIDIOC_[A-Z_0-9]+) warning : .*");
  for (const std::string& line : lines) {
    // Only the lines list permits an error line; naming it in once alone is not enough.
    if (line.find(" error : ") != std::string::npos && !HasLine(e.lines, line))
      problem("unexpected error line \"" + line + "\"");
    std::smatch m;
    if (std::regex_match(line, m, kRequestWarning)) ++request_warnings[m[1]];
    if (line.rfind("mmap() warning : ", 0) == 0) ++mmap_warnings;
    if (line.rfind("munmap() warning : ", 0) == 0) ++munmap_warnings;
  }
  for (const auto& [name, count] : request_warnings) {
    const auto failed = t.failed_requests.find(name);
    const int failures = failed == t.failed_requests.end() ? 0 : failed->second;
    // Fewer warnings than failures is accepted, since a run may take a failed request silently: 1
    // warning for 3 failures passes, 2 for 1 does not. The mmap and munmap counts below must match
    // exactly.
    if (count > failures) {
      problem(std::to_string(count) + " warnings for " + name + " but " + std::to_string(failures) + " failed calls");
    }
  }
  if (mmap_warnings != t.mmaps - t.mmaps_ok) {
    problem(std::to_string(mmap_warnings) + " mmap() warnings for " + std::to_string(t.mmaps - t.mmaps_ok) +
            " failed mappings");
  }
  if (munmap_warnings != t.munmaps - t.munmaps_ok) {
    problem(std::to_string(munmap_warnings) + " munmap() warnings for " + std::to_string(t.munmaps - t.munmaps_ok) +
            " failed unmappings");
  }

  // Every buffer list entry gets its one munmap; every mapping is undone but
  // those whose munmap failed.
  if (t.munmaps != t.mmaps) {
    problem(std::to_string(t.mmaps) + " mmap calls but " + std::to_string(t.munmaps) + " munmap calls");
  }
  // With 4 successful mmaps and 3 successful munmaps, one mapping is left.
  if (t.mmaps_ok - t.munmaps_ok != e.mappings_left) {
    problem(std::to_string(t.mmaps_ok - t.munmaps_ok) + " mappings left, not " + std::to_string(e.mappings_left));
  }

  if (t.closes != e.closes)
    problem("device closed " + std::to_string(t.closes) + " times, not " + std::to_string(e.closes));
  if (e.closes > 0 && t.last.rfind("close ", 0) != 0) problem("device calls after the close: " + t.last);
  // Without an explicit number, a device that is not meant to be closed accounts for one
  // descriptor, and a closed one for none.
  const int left = e.descriptors_left >= 0 ? e.descriptors_left : (e.closes == 0 ? 1 : 0);
  if (r.fds_after != r.fds_before + left) {
    problem(std::to_string(r.fds_after - r.fds_before) + " descriptors more after the run than before");
  }
  // -1, for a build without a leak checker, passes.
  if (r.leaks > 0) problem("allocations not freed:\n" + Excerpt(r.err));

  // Frame files: complete, or empty where the image cannot be allocated; never
  // more than maxcount of them, each numbered below it.
  const RunSettings s = SettingsOf(*c.build);
  for (const std::string& p : r.file_problems) problem(p);
  for (const std::string& name : r.files) {
    // Base 10 keeps the leading zeros from meaning octal: "00000012.ppm" is 12. With maxcount 3,
    // the numbers 0 to 2 are allowed.
    const unsigned long index = std::strtoul(name.c_str(), nullptr, 10);
    if (index >= s.maxcount) problem(name + ": beyond maxcount");
  }
  if (e.empty_frames && r.empty_files.size() != r.files.size()) {
    problem(std::to_string(r.files.size() - r.empty_files.size()) + " frame files not empty");
  }
  if (!e.empty_frames) {
    for (const std::string& name : r.empty_files) problem(name + ": empty");
  }
  if (e.frames >= 0 && static_cast<int>(r.files.size()) != e.frames) {
    problem(std::to_string(r.files.size()) + " frame files, not " + std::to_string(e.frames));
  }
  if (r.files.size() > s.maxcount) problem(std::to_string(r.files.size()) + " frame files, more than maxcount");
  return problems;
}

}  // namespace reliability
