// The frame file writer's strip path: every code's file equals the header and
// the whole-image conversion (packed and padded rows, a buffer a plane, short
// frames), and a disk that fills up in the middle of a file leaves nothing
// behind but the earlier file.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "capture/CaptureTestSupport.h"
#include "capture/FrameFileWriter.h"
#include "convert/JpegDecoder.h"
#include "convert/PixelFormats.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace {

using capturetest::PpmHeader;
using capturetest::ReadFile;
using capturetest::ScratchDir;

std::vector<uint8_t> Noise(size_t n, uint32_t seed)
{
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

struct Geometry {
  uint32_t width;
  uint32_t height;
  uint32_t padding;  // bytes beyond the packed row
  double filled;     // share of the frame that arrived
};

// Sizes whose strips are several (320 x 240: 128 rows a strip) and one
// (48 x 20), padded rows, short frames.
TEST(StripWriter, EveryCodesFileIsTheHeaderAndTheWholeConversion)
{
  const Geometry geometries[] = {{320, 240, 0, 1.0}, {320, 240, 64, 1.0}, {320, 240, 0, 0.4}, {48, 20, 0, 1.0}};
  ScratchDir dir;
  for (size_t i = 0; i < kPixelFormatCount; ++i) {
    const PixelFormatInfo& f = kPixelFormats[i];
    for (const Geometry& g : geometries) {
      const uint32_t bytesperline = static_cast<uint32_t>(PackedRowBytes(f.rows, g.width) + g.padding);
      const size_t planes = f.buffers == kBufferPerPlane ? (f.rows.chromaPlanes == 0 ? 1 : f.rows.chromaPlanes + 1) : 1;
      std::vector<std::vector<uint8_t>> buffers;
      std::vector<FramePlane> frame;
      for (size_t k = 0; k < planes; ++k) {
        const size_t whole = (size_t{bytesperline} + 16) * 2 * g.height;
        buffers.push_back(Noise(static_cast<size_t>(whole * g.filled), static_cast<uint32_t>(i * 7 + k)));
        frame.push_back({buffers.back().data(), buffers.back().size(), k == 0 ? bytesperline : 0});
      }
      const uint32_t minbuffersize = static_cast<uint32_t>(buffers[0].size() / 3);
      std::vector<uint8_t> expected(size_t{g.width} * g.height * 3, 0);
      ConvertV4L2FieldsToRGB24(frame.data(), static_cast<uint32_t>(planes), expected.data(), g.width, g.height, f.code,
                               minbuffersize, V4L2_FIELD_NONE);
      const std::string header = PpmHeader(g.width, g.height);
      expected.insert(expected.begin(), header.begin(), header.end());

      testsupport::StdoutCapture out;
      SavedFrame saved;
      SaveFramePlanes("00000000.ppm", frame.data(), static_cast<uint32_t>(planes), g.width, g.height, f.code,
                      minbuffersize, saved);
      free_saved_frame(saved);
      const std::string printed = out.finish();
      if (is_jpeg_format(f.code)) continue;  // noise is no JPEG: the JPEG tests have these
      EXPECT_EQ(printed, "") << f.name;
      EXPECT_TRUE(saved.written) << f.name;
      ASSERT_TRUE(ReadFile(dir.path() / "00000000.ppm") == expected)
          << f.name << " " << g.width << "x" << g.height << " padding " << g.padding << " filled " << g.filled
          << (FrameConvertsInStrips(static_cast<uint32_t>(planes), g.width, g.height, f.code, V4L2_FIELD_NONE)
                  ? " (strips)"
                  : " (whole)");
    }
  }
}

// The one-colour test of the capture summary over strips: one differing
// pixel in the last strip counts.
TEST(StripWriter, OneColourIsJudgedOverEveryStrip)
{
  ScratchDir dir;
  std::vector<uint8_t> frame(size_t{640} * 480 * 3, 77);
  const FramePlane plane{frame.data(), frame.size(), 0};
  for (bool differs : {false, true}) {
    frame[frame.size() - 1] = differs ? 78 : 77;
    SavedFrame saved;
    SaveFramePlanes("00000000.ppm", &plane, 1, 640, 480, V4L2_PIX_FMT_RGB24, 0, saved);
    EXPECT_TRUE(saved.written);
    EXPECT_EQ(saved.one_colour, !differs);
    EXPECT_EQ(saved.image, nullptr) << "a strip-written frame keeps no image";
    free_saved_frame(saved);
  }
}

// The disk fills up after the first strip: the frame is reported and
// removed, no temporary is left, the earlier file of its name stays; a
// frame that fits is still written. Through strips (YUYV, MJPG) and whole
// (the demosaic).
TEST(StripWriter, FullDiskMidFileLeavesTheEarlierFile)
{
  const uint32_t w = 640, h = 480;
  const std::vector<uint8_t> yuyv = Noise(size_t{w} * h * 2, 1);
  const std::vector<uint8_t> bayer = Noise(size_t{w} * h, 2);
  const std::vector<uint8_t> small = Noise(size_t{16} * 4 * 3, 3);
  // The camera's JPEG decodes strip by strip; noise does not, and is
  // rewritten in strips as the pass-through copy.
  const std::vector<uint8_t> jpeg = vcam::encode_jpeg(0, w, h);
  const struct {
    const char* name;
    uint32_t pixfmt;
    const std::vector<uint8_t>* frame;
  } cases[] = {{"YUYV in strips", V4L2_PIX_FMT_YUYV, &yuyv},
               {"MJPG decoded in strips", V4L2_PIX_FMT_MJPEG, &jpeg},
               {"MJPG, undecodable, rewritten in strips", V4L2_PIX_FMT_MJPEG, &bayer},
               {"Bayer whole", V4L2_PIX_FMT_SBGGR8, &bayer}};
  // Past the first strip (64 rows of 1920 bytes), short of the whole file.
  constexpr rlim_t kLimit = 300000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.frame->empty()) continue;  // no JPEG encoder in this build
    ScratchDir dir;
    {
      std::ofstream earlier(dir.path() / "00000002.ppm", std::ios::binary);
      earlier << "earlier frame";
    }
    testsupport::StdoutCapture out;
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{kLimit, kLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      ConvertAndSaveToPPM("00000001.ppm", small.data(), 16, 4, V4L2_PIX_FMT_RGB24, 0, small.size());
      ConvertAndSaveToPPM("00000002.ppm", c.frame->data(), w, h, c.pixfmt, 0, c.frame->size());
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("fwrite() warning : File too large. \n"), std::string::npos) << printed;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"00000001.ppm", "00000002.ppm"}));
    const std::vector<uint8_t> earlier = ReadFile(dir.path() / "00000002.ppm");
    EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "earlier frame");
  }
}

}  // namespace
