// MJPEG and JPEG frames through the frame file writer and through whole runs
// against the virtual camera: pictures, frames without Huffman tables,
// damaged frames (the warning, the frame file, the kept .jpg) and frames of
// another size.
#include <gtest/gtest.h>

#include "capture/FrameFileWriter.h"

#if VIDPROBE_TEST_TURBOJPEG

#include <linux/videodev2.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/RunSettings.h"
#include "capture/CaptureSummary.h"
#include "capture/CaptureTestSupport.h"
#include "run/RunSequence.h"
#include "stages/DeviceState.h"
#include "support/JpegTestSupport.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace {

using capturetest::ReadFile;
using capturetest::ReadPpmRaster;
using capturetest::ScratchDir;

// The warning text expected in AnotherSizeIsReportedOnceARun spells out 64 x 48, so these two
// constants and that string have to change together.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// Decodes at the size the JPEG itself states and drops that size. Callers compare the result with
// a 64 x 48 raster by whole-vector equality, so it only suits JPEGs of exactly that size: 64 * 48
// * 3 = 9216 bytes.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& jpeg)
{
  uint32_t w = 0, h = 0;
  return jpegtest::ReferenceDecode(jpeg, w, h);
}

// The raster the pass-through copy gives: the first `count` bytes of the
// frame, then zeros.
std::vector<uint8_t> PassThrough(const std::vector<uint8_t>& frame, size_t count)
{
  std::vector<uint8_t> raster(size_t{kWidth} * kHeight * 3, 0);
  // Clamped by both ends, so neither a short frame is read past its end nor the raster written
  // past its own. The 11-byte filler gives 11 copied bytes and 9205 zeros; an empty frame gives an
  // all-zero raster.
  count = std::min({count, frame.size(), raster.size()});
  std::copy(frame.begin(), frame.begin() + static_cast<long>(count), raster.begin());
  return raster;
}

// The writer's counts are the run's: none is left behind for later tests.
class JpegFrames : public ::testing::Test {
 protected:
  void TearDown() override { reset_jpeg_frame_tally(0); }
};

// decoded means no warning and no kept .jpg. The other two both warn, keep the .jpg and count the
// frame, and differ in the raster: damaged holds what the decoder could still get out, passthrough
// holds the frame's raw bytes.
enum class Expect { decoded, damaged, passthrough };

struct WriterCase {
  const char* name;
  std::vector<uint8_t> frame;
  Expect expect;
  // Matched as a prefix, because the corrupt case's message goes on after "Corrupt JPEG data: "
  // with text that is not pinned here.
  const char* warning;  // the start of the one line printed ("" for none)
};

// Frame 17 of a run, written by the writer with the used byte count as the
// pass-through count, as the streaming capture hands it over.
TEST_F(JpegFrames, TheWriterDecodesOrKeepsEveryFrame)
{
  const std::vector<uint8_t> jpeg =
      jpegtest::Compress(jpegtest::CameraLikePicture(kWidth, kHeight, 4), kWidth, kHeight, TJSAMP_422);
  std::vector<uint8_t> corrupt = jpeg;
  // Alters up to 40 bytes from the middle on without touching the marker structure. A 0xFF and the
  // byte after it are left alone, and the final & 0xFE keeps a changed byte from becoming a new
  // 0xFF: 0xA5 ^ 0x5A is 0xFF, stored as 0xFE. The decoder therefore meets bad data, not a stray
  // marker.
  for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 40; ++i) {
    if (corrupt[i] != 0xFF && corrupt[i - 1] != 0xFF) corrupt[i] = static_cast<uint8_t>(corrupt[i] ^ 0x5A) & 0xFE;
  }
  // The first two bytes, 'M' and 'J', are the 0x4d 0x4a quoted in the expected warning below.
  const std::vector<uint8_t> filler = {'M', 'J', 'P', 'G', 17, 0, 0, 0, 9, 9, 9};
  const WriterCase cases[] = {
      {"whole", jpeg, Expect::decoded, ""},
      {"without Huffman tables", jpegtest::WithoutHuffmanTables(jpeg), Expect::decoded, ""},
      {"empty", {}, Expect::passthrough, "jpeg warning : frame 17 cannot be decoded (Empty input file). \n"},
      {"not a JPEG", filler, Expect::passthrough,
       "jpeg warning : frame 17 cannot be decoded (Not a JPEG file: starts with 0x4d 0x4a). \n"},
      {"truncated", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)),
       Expect::damaged, "jpeg warning : frame 17 cannot be decoded (Premature end of JPEG file). \n"},
      {"corrupt entropy data", corrupt, Expect::damaged,
       "jpeg warning : frame 17 cannot be decoded (Corrupt JPEG data: "},
  };
  for (const WriterCase& c : cases) {
    // Both codes must behave alike, so each case runs twice with the same expectations.
    for (uint32_t pixfmt : {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG}) {
      SCOPED_TRACE(std::string(c.name) + (pixfmt == V4L2_PIX_FMT_JPEG ? " (JPEG)" : " (MJPG)"));
      // A new directory for each run: the exists() checks and the count of two files at the end
      // would otherwise see the files of the run before.
      ScratchDir dir;
      // Starts the count from zero, which is why the checks below expect exactly 0 or 1 and not a
      // running total.
      reset_jpeg_frame_tally(V4L2_PIX_FMT_MJPEG);
      testsupport::StdoutCapture out;
      ConvertAndSaveToPPM("00000017.ppm", c.frame.data(), kWidth, kHeight, pixfmt,
                          static_cast<uint32_t>(c.frame.size()), c.frame.size());
      const std::string printed = out.finish();

      const std::vector<uint8_t> raster = ReadPpmRaster(dir.path() / "00000017.ppm", kWidth, kHeight);
      const std::filesystem::path kept = dir.path() / "00000017.jpg";
      if (c.expect == Expect::decoded) {
        EXPECT_EQ(printed, "");
        // The reference is the untouched JPEG, not c.frame, so the frame stripped of its Huffman
        // tables has to give the same picture as the whole one.
        EXPECT_TRUE(raster == Reference(jpeg));
        EXPECT_FALSE(std::filesystem::exists(kept));
        EXPECT_EQ(jpeg_frame_tally.not_decoded, 0u);
        continue;
      }
      // rfind with position 0 can match only at the very start, which makes this a prefix test.
      // With the newline count and the four closing characters checked next, it pins a single
      // complete line even where the middle of the message is open.
      EXPECT_EQ(printed.rfind(c.warning, 0), 0u) << printed;
      EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
      EXPECT_EQ(printed.substr(printed.size() - 4), "). \n");
      ASSERT_TRUE(std::filesystem::exists(kept));
      EXPECT_TRUE(ReadFile(kept) == c.frame) << "the .jpg holds exactly the frame's bytes";
      EXPECT_EQ(jpeg_frame_tally.not_decoded, 1u);
      if (c.expect == Expect::damaged) {
        // Here the reference decodes the damaged bytes themselves, so the writer must recover just
        // what the reference decoder recovers from them.
        EXPECT_TRUE(raster == Reference(c.frame)) << "what can be decoded is decoded";
      } else {
        EXPECT_TRUE(raster == PassThrough(c.frame, c.frame.size())) << "the pass-through copy";
      }
      // Nothing but the frame file and its .jpg: no temporary left behind.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    }
  }
}

// A JPEG of another size is reported once a run, not once a frame.
TEST_F(JpegFrames, AnotherSizeIsReportedOnceARun)
{
  ScratchDir dir;
  const std::vector<uint8_t> small = jpegtest::Compress(jpegtest::CameraLikePicture(32, 16, 2), 32, 16, TJSAMP_422);
  const std::string warning = "jpeg warning : frame 3 is 32 x 16, not 64 x 48 (shown in the top-left corner). \n";
  reset_jpeg_frame_tally(V4L2_PIX_FMT_MJPEG);
  testsupport::StdoutCapture out;
  ConvertAndSaveToPPM("00000003.ppm", small.data(), kWidth, kHeight, V4L2_PIX_FMT_MJPEG, 0, small.size());
  ConvertAndSaveToPPM("00000004.ppm", small.data(), kWidth, kHeight, V4L2_PIX_FMT_MJPEG, 0, small.size());
  // Begins a second run as far as the tally is concerned. Frame 4 stayed silent because frame 3
  // had already warned; after this reset frame 3 warns again, so three writes print two lines.
  reset_jpeg_frame_tally(V4L2_PIX_FMT_MJPEG);
  ConvertAndSaveToPPM("00000003.ppm", small.data(), kWidth, kHeight, V4L2_PIX_FMT_MJPEG, 0, small.size());
  EXPECT_EQ(out.finish(), warning + warning);
  // A picture of the wrong size still decodes, so it is neither counted nor kept as a .jpg.
  EXPECT_EQ(jpeg_frame_tally.not_decoded, 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "00000004.jpg"));
}

// The capture summary of a compressed format counts the frames warned about;
// other formats get no such line.
TEST_F(JpegFrames, TheSummaryCountsTheFramesThatCouldNotBeDecoded)
{
  ScratchDir dir;
  const std::vector<uint8_t> bad = {'M', 'J', 'P', 'G', 0, 0, 0, 0};
  // YUYV is the counter-check: the same bytes go through the same calls, but the summary must not
  // mention decoding.
  for (uint32_t pixfmt : {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}) {
    reset_capture_summary();
    reset_jpeg_frame_tally(pixfmt);
    summary_begin(kSummaryStreaming, 3, 0, 1000);
    testsupport::StdoutCapture out;
    for (uint32_t k = 0; k < 3; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "%.8u.ppm", k);
      // Frame 1 is passed with length 0 and frames 0 and 2 with eight bytes that are no JPEG, so
      // the expected total of 3 covers both ways of failing.
      ConvertAndSaveToPPM(name, bad.data(), kWidth, kHeight, pixfmt, 0, k == 1 ? 0 : bad.size());
      summary_add_frame({k, 0, 0, static_cast<uint32_t>(bad.size()), true, false});
    }
    // The first capture is finished before the summary is printed, so the three warnings and the
    // summary line can be checked apart.
    const std::string before = out.finish();
    testsupport::StdoutCapture summary;
    print_capture_summary();
    const std::string printed = summary.finish();
    const std::string line = "Frames that could not be decoded : 3. \n";
    if (pixfmt == V4L2_PIX_FMT_MJPEG) {
      // The leading newline makes sure that the text starts a line of its own.
      EXPECT_NE(printed.find("\n" + line), std::string::npos) << printed;
      EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), 3) << before;
    } else {
      EXPECT_EQ(printed.find("could not be decoded"), std::string::npos) << printed;
    }
  }
  // The fixture's TearDown resets only the JPEG tally, so the summary's shared state is cleared
  // here.
  reset_capture_summary();
}

struct RunCase {
  const char* name;
  vcam::Profile profile;
  int method;  // 0 read, 1 mmap, 2 user pointers
  bool huffman_tables;
  vcam::JpegFault fault;
  // A negative value applies the fault to every frame; otherwise it is the number of the one frame
  // hit.
  int64_t fault_frame;
  const char* lines;  // what the capture prints
};

class JpegRun : public ::testing::TestWithParam<RunCase> {
 protected:
  void TearDown() override { reset_jpeg_frame_tally(0); }
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. The other-size case hits all four frames yet expects one line, for frame
// 0, since that warning comes once a run.
INSTANTIATE_TEST_SUITE_P(
    JpegFrames, JpegRun,
    ::testing::Values(RunCase{"mmap", vcam::Profile::webcam, 1, true, vcam::JpegFault::none, -1, ""},
                      RunCase{"mmap_without_tables", vcam::Profile::webcam, 1, false, vcam::JpegFault::none, -1, ""},
                      RunCase{"userptr_without_tables", vcam::Profile::webcam, 2, false, vcam::JpegFault::none, -1, ""},
                      RunCase{"read", vcam::Profile::all_formats, 0, true, vcam::JpegFault::none, -1, ""},
                      RunCase{"mmap_truncated", vcam::Profile::webcam, 1, false, vcam::JpegFault::truncated, 2,
                              "jpeg warning : frame 2 cannot be decoded (Premature end of JPEG file). \n"},
                      RunCase{"read_truncated", vcam::Profile::all_formats, 0, true, vcam::JpegFault::truncated, 1,
                              "jpeg warning : frame 1 cannot be decoded (Premature end of JPEG file). \n"},
                      RunCase{"mmap_empty", vcam::Profile::webcam, 1, true, vcam::JpegFault::empty, 0,
                              "jpeg warning : frame 0 cannot be decoded (Empty input file). \n"},
                      RunCase{"mmap_corrupt", vcam::Profile::webcam, 1, true, vcam::JpegFault::corrupt, 3,
                              "jpeg warning : frame 3 cannot be decoded (Corrupt JPEG data: "},
                      RunCase{"mmap_other_size", vcam::Profile::webcam, 1, true, vcam::JpegFault::other_size, -1,
                              "jpeg warning : frame 0 is 160 x 120, not 320 x 240 (shown in the top-left corner). \n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Four frames of the camera's pattern at 320 x 240: every frame file is the
// decode of the frame the camera sent, a damaged frame's bytes are kept.
TEST_P(JpegRun, FrameFilesShowTheCamerasPictures)
{
  const RunCase& c = GetParam();
  if (!vcam::jpeg_encoder_built()) GTEST_SKIP() << "the virtual camera has no JPEG encoder in this build";
  ScratchDir dir;
  vcam::reset(c.profile);
  vcam::JpegStream& stream = vcam::frame_faults().jpeg;
  stream.huffman_tables = c.huffman_tables;
  stream.fault = c.fault;
  stream.fault_frame = c.fault_frame;
  // Copied before the run, so that the expected frames are encoded later from the settings the run
  // started with.
  const vcam::JpegStream sent = stream;

  RunSettings settings = DefaultRunSettings();
  std::snprintf(settings.szFourCC, sizeof settings.szFourCC, "MJPG");
  settings.width = 320;
  settings.height = 240;
  settings.maxcount = 4;
  // Method 0 turns the optimized loop off; methods 1 and 2 leave it on and differ in the memory
  // type, 1 or 2.
  settings.bUseOptimizedCaptureLoop = c.method == 0 ? 0 : 1;
  settings.memorytype = c.method == 2 ? 2 : 1;
  ResetDeviceState();
  testsupport::StdoutCapture out;
  const int status = RunVidprobe(settings);
  const std::string printed = out.finish();
  ASSERT_EQ(status, 0) << printed;

  const std::string lines = c.lines;
  // An empty string would be found in any output, so the cases without a warning need a check of
  // their own.
  if (lines.empty()) {
    EXPECT_EQ(printed.find("jpeg warning"), std::string::npos) << printed;
  } else {
    const size_t at = printed.find(lines);
    ASSERT_NE(at, std::string::npos) << printed;
    // The expected text itself begins with "jpeg warning"; starting one character past it finds
    // only a further warning.
    EXPECT_EQ(printed.find("jpeg warning", at + 1), std::string::npos) << "one warning only:\n" << printed;
  }
  // The summary counts the frames warned about as not decodable.
  const bool damaging = c.fault != vcam::JpegFault::none && c.fault != vcam::JpegFault::other_size;
  // A truncated frame 2 gives 1, and another size gives 0 because it still decodes. The summary
  // line is expected even when the count is 0.
  const int not_decoded = !damaging ? 0 : c.fault_frame < 0 ? 4 : 1;
  const std::string count_line = "\nFrames that could not be decoded : " + std::to_string(not_decoded) + ". \n";
  EXPECT_NE(printed.find(count_line), std::string::npos) << printed;
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    char name[32];
    std::snprintf(name, sizeof name, "%.8u", k);
    // Encoding frame k again with the same settings must reproduce the bytes the camera sent, as
    // the kept .jpg is compared with them byte for byte.
    const std::vector<uint8_t> frame = vcam::encode_jpeg(k, 320, 240, sent);
    const std::vector<uint8_t> raster = ReadPpmRaster(dir.path() / (std::string(name) + ".ppm"), 320, 240);
    const bool hit = c.fault != vcam::JpegFault::none && (c.fault_frame < 0 || c.fault_frame == k);
    const bool kept = hit && c.fault != vcam::JpegFault::other_size;
    EXPECT_EQ(std::filesystem::exists(dir.path() / (std::string(name) + ".jpg")), kept);
    if (kept) {
      EXPECT_TRUE(ReadFile(dir.path() / (std::string(name) + ".jpg")) == frame);
    }
    // An empty frame has nothing for the reference to decode: its file must be black, and the
    // comparison below is skipped.
    if (hit && c.fault == vcam::JpegFault::empty) {
      EXPECT_TRUE(std::all_of(raster.begin(), raster.end(), [](uint8_t b) { return b == 0; }));
      continue;
    }
    // The reference decodes the frame with its tables: the camera's frame
    // as sent, with the standard tables put in where it had none.
    const std::vector<uint8_t> tables = jpegtest::HuffmanSegments(vcam::encode_jpeg(k, 320, 240));
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> picture =
        jpegtest::ReferenceDecode(c.huffman_tables ? frame : jpegtest::WithSegments(frame, tables), w, h);
    // Starts black and takes only the part both sizes share, row by row because the strides
    // differ. For a 160 x 120 picture, row 1 is read at byte 480 and written at byte 960;
    // everything right of column 159 and below row 119 stays black.
    std::vector<uint8_t> expected(size_t{320} * 240 * 3, 0);
    for (uint32_t y = 0; y < std::min(h, 240u); ++y) {
      std::copy_n(picture.begin() + static_cast<long>(size_t{y} * w * 3), std::min(w, 320u) * 3,
                  expected.begin() + static_cast<long>(size_t{y} * 320 * 3));
    }
    EXPECT_TRUE(raster == expected);
  }
}

// The camera's picture survives the round trip: the decoded frame is close
// to the pattern it was encoded from (quality 85, 4:2:2).
TEST_F(JpegFrames, TheDecodedFrameIsThePattern)
{
  if (!vcam::jpeg_encoder_built()) GTEST_SKIP() << "the virtual camera has no JPEG encoder in this build";
  const std::vector<uint8_t> jpeg = vcam::encode_jpeg(5, 320, 240);
  std::vector<uint8_t> image(size_t{320} * 240 * 3);
  // Calls the decoder directly, with no file writer between. The assertion stops the test on any
  // other status, as the image would then not be worth comparing.
  ASSERT_EQ(jpeg_2_rgb24(320, 240, jpeg.data(), jpeg.size(), image.data()).status, kJpegDecoded);
  const std::vector<uint8_t> pattern = vcam::pattern_rgb(5, 320, 240);
  double total = 0;
  for (size_t i = 0; i < image.size(); ++i) total += std::abs(int{image[i]} - int{pattern[i]});
  // Bounds the mean error, not the single byte, since JPEG is lossy and sharp edges may be further
  // off. Over 230400 bytes the differences must add up to less than 921600.
  EXPECT_LT(total / static_cast<double>(image.size()), 4.0);
}

}  // namespace

#else

// Stands in for the whole suite in builds without the decoder, so the test report shows a skip
// with its reason instead of no JPEG tests at all.
TEST(JpegFrames, Skipped)
{
  GTEST_SKIP() << "this build has no TurboJPEG (libturbojpeg0-dev) or decodes no JPEG (VIDPROBE_JPEG=OFF)";
}

#endif
