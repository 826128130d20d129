// Other V4L2 clients under the preload library: v4l2-ctl streams the
// multi-planar profile by mmap and by user pointers, and what it stores is
// the camera's frames, plane after plane; fswebcam, which checks the node
// with the older C library's stat call first, captures a webcam frame.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vcam/Internal.h"
#include "vcam/vcam.h"

#ifndef VCAM_PRELOAD_RUNNER
#define VCAM_PRELOAD_RUNNER ""
#endif

namespace {

bool Have(const std::string& program)
{
  return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

std::vector<uint8_t> Slurp(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(Peers, V4l2CtlStreamsEveryPlanarLayoutByMmapAndUserPointers)
{
  if (!Have("v4l2-ctl")) GTEST_SKIP() << "v4l2-ctl (v4l-utils) is not installed";
  // An instrumented preload library needs its sanitizer runtime loaded first,
  // which an uninstrumented v4l2-ctl does not do.
  if (kSanitized) GTEST_SKIP() << "the preload library is built with AddressSanitizer";
  // Under an emulator the preload library is built for another machine than
  // the host's v4l2-ctl.
  if (std::string(VCAM_PRELOAD_RUNNER).size() != 0) {
    GTEST_SKIP() << "v4l2-ctl is a host program: it cannot load a preload library built for the emulated target";
  }
  struct Case {
    uint32_t pixfmt;
    uint32_t bytesperline;  // of 328-wide rows padded to 64 bytes
  };
  const Case cases[] = {
      {V4L2_PIX_FMT_YUYV, 704}, {V4L2_PIX_FMT_YUV420, 384}, {V4L2_PIX_FMT_NV12M, 384}, {V4L2_PIX_FMT_YUV420M, 384}};
  const std::string raw = ::testing::TempDir() + "vcam-peer-" + std::to_string(getpid()) + ".raw";
  for (const Case& c : cases) {
    for (const char* method : {"mmap", "user"}) {
      const std::string fourcc = vcam::detail::fourcc_text(c.pixfmt);
      const std::string command = "env VCAM_PROFILE=multiplanar VCAM_FAST=1 LD_PRELOAD=" VCAM_PRELOAD_LIBRARY
                                  " v4l2-ctl --set-fmt-video=width=328,height=48,pixelformat=" +
                                  fourcc + " --stream-" + method + " --stream-count=3 --stream-to=" + raw +
                                  " > /dev/null 2>&1";
      const int status = std::system(command.c_str());
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
      const std::vector<uint8_t> got = Slurp(raw);
      std::vector<uint8_t> want;
      for (uint32_t k = 0; k < 3; ++k) {
        const std::vector<uint8_t> frame = vcam::encode_frame(c.pixfmt, k, 328, 48, c.bytesperline);
        want.insert(want.end(), frame.begin(), frame.end());
      }
      EXPECT_EQ(got.size(), want.size()) << fourcc << " " << method;
      EXPECT_TRUE(got == want) << fourcc << " " << method;
    }
  }
  std::remove(raw.c_str());
}

TEST(Peers, FswebcamFindsTheNodeAndCapturesAFrame)
{
  if (!Have("fswebcam")) GTEST_SKIP() << "fswebcam is not installed";
  if (kSanitized) GTEST_SKIP() << "the preload library is built with AddressSanitizer";
  if (std::string(VCAM_PRELOAD_RUNNER).size() != 0) {
    GTEST_SKIP() << "fswebcam is a host program: it cannot load a preload library built for the emulated target";
  }
  const std::string stem = ::testing::TempDir() + "vcam-fswebcam-" + std::to_string(getpid());
  const std::string raw = stem + ".raw";
  const std::string png = stem + ".png";
  const std::string command = "env VCAM_PROFILE=webcam VCAM_FAST=1 LD_PRELOAD=" VCAM_PRELOAD_LIBRARY
                              " fswebcam -q -d /dev/video0 -r 320x240 -p YUYV --no-banner --dumpframe " +
                              raw + " --png 5 " + png + " > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  // The raw frame fswebcam dumped is the camera's first frame, byte for byte.
  const std::vector<uint8_t> got = Slurp(raw);
  const std::vector<uint8_t> want = vcam::encode_frame(V4L2_PIX_FMT_YUYV, 0, 320, 240);
  EXPECT_EQ(got.size(), want.size()) << command;
  EXPECT_TRUE(got == want);
  EXPECT_FALSE(Slurp(png).empty()) << "no picture written";
  std::remove(raw.c_str());
  std::remove(png.c_str());
}

}  // namespace
