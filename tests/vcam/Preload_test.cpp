// An unmodified program under the preload library sees a character device
// that answers, paces its frames and reports readiness to poll, select and
// epoll.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#ifndef VCAM_PRELOAD_RUNNER
// Adjacent string literals join RUNNER directly to the probe's path, so a non-empty value has to
// end with its own space; the empty default runs the probe directly.
#define VCAM_PRELOAD_RUNNER ""
#endif

namespace {

// Runs the probe through a shell and returns its output, an "exit" line and the call trace as one
// text for the tests to search. Both arguments enter the command unquoted: `environment` is a
// space-separated list of NAME=value words.
std::string RunProbe(const std::string& environment, const std::string& args = "")
{
  const std::string trace = ::testing::TempDir() + "vcam-preload-trace-" + std::to_string(getpid()) + ".txt";
  // env sets the variables for the probe's side alone, so neither the test process nor the shell
  // is preloaded. Joining stderr to stdout lets a test find the library's own messages too.
  const std::string command = "env " + environment + " VCAM_TRACE=" + trace +
                              " LD_PRELOAD=" VCAM_PRELOAD_LIBRARY " " VCAM_PRELOAD_RUNNER VCAM_PRELOAD_PROBE " " +
                              args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char chunk[512];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  // pclose waits for the command to end, so the trace is read only afterwards. It gives a wait
  // status, not an exit code: a probe that returns 1 shows as "exit 256".
  out += "exit " + std::to_string(pclose(pipe)) + "\n";
  std::ifstream file(trace);
  std::stringstream text;
  text << file.rdbuf();
  // The header's newline lets a search for "\nioctl ..." match even the first trace line.
  return out + "--- trace\n" + text.str();
}

TEST(Preload, AnUnmodifiedProgramSeesAPacedCharacterDevice)
{
  const std::string out = RunProbe("VCAM_PROFILE=tv VCAM_FAULTS=VIDIOC_G_INPUT:EIO,REQBUFS_GRANT=2,BOGUS:1");
  EXPECT_NE(out.find("stat_chr 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("fstat_chr 1\n"), std::string::npos) << out;
  // Every stat entry point, by path and by descriptor, old C library's included.
  EXPECT_NE(out.find("stat_variants stat=1 lstat=1 fstatat=1 statx=1 __xstat=1 __lxstat=1 __fxstatat=1 fstat=1 "
                     "fstatat_fd=1 statx_fd=1 __fxstat=1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("querycap 0 Virtual TV capture card\n"), std::string::npos) << out;
  EXPECT_NE(out.find("g_input -1 Input/output error\n"), std::string::npos) << out;
  EXPECT_NE(out.find("read 691200 of 691200\n"), std::string::npos) << out;
  // The probe asks for 4 buffers; REQBUFS_GRANT=2 cuts that to 2.
  EXPECT_NE(out.find("granted 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("vcam: ignoring VCAM_FAULTS entry \"BOGUS:1\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("poll_nothing_queued 0\n"), std::string::npos) << out;
  // Real pacing: right after STREAMON no frame is ready yet.
  EXPECT_NE(out.find("dqbuf_before_frame -1 Resource temporarily unavailable\n"), std::string::npos) << out;
  EXPECT_NE(out.find("poll_ready 1 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("dqbuf 0 sequence 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("select_ready 1 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("dqbuf 0 sequence 1\n"), std::string::npos) << out;
  // In order: epoll_ctl succeeded, one event arrived, it carried the probe's own tag 77, and
  // EPOLLIN was set.
  EXPECT_NE(out.find("epoll 0 1 77 1\n"), std::string::npos) << out;
  // Two buffers yield a third frame because the probe requeues one after sequence 1.
  EXPECT_NE(out.find("dqbuf 0 sequence 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("exit 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nioctl VIDIOC_G_INPUT -> -1 EIO\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nmmap length=691200 offset=0 -> ok\n"), std::string::npos) << out;
}

TEST(Preload, StalledFramesAndAnUnplugFromTheEnvironment)
{
  const std::string out = RunProbe("VCAM_FAULTS=STALL,UNPLUG=DQBUF:2", "lost");
  EXPECT_NE(out.find("stalled_poll 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("stalled_dqbuf -1 Resource temporarily unavailable\n"), std::string::npos) << out;
  // The stalled DQBUF that got EAGAIN counts as call 1, so the next one is the unplugging call.
  EXPECT_NE(out.find("unplugged_dqbuf -1 No such device\n"), std::string::npos) << out;
  EXPECT_NE(out.find("unplugged_poll 1 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("unmapped 2 close 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("reopen -1 No such file or directory\n"), std::string::npos) << out;
  // Both fault entries must have been understood.
  EXPECT_EQ(out.find("ignoring"), std::string::npos) << out;
}

}  // namespace
