// The JPEG decoder against TurboJPEG's own decode (byte for byte, the same
// settings) and ffmpeg's (within a bound); frames without Huffman tables,
// damaged frames, JPEGs of another size, strips.
#include <gtest/gtest.h>

#include "convert/JpegDecoder.h"

#if VIDPROBE_TEST_TURBOJPEG

#include <linux/videodev2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/JpegTestSupport.h"

namespace {

using jpegtest::CameraLikePicture;
using jpegtest::Compress;
using jpegtest::ReferenceDecode;

std::vector<uint8_t> Decode(const std::vector<uint8_t>& jpeg, uint32_t width, uint32_t height,
                            JpegDecodeResult* result = nullptr)
{
  std::vector<uint8_t> image(size_t{width} * height * 3, 0xAA);  // no zero fill to lean on
  const JpegDecodeResult r = jpeg_2_rgb24(width, height, jpeg.data(), jpeg.size(), image.data());
  if (result) *result = r;
  return image;
}

struct Geometry {
  const char* name;
  uint32_t width;
  uint32_t height;
  int subsampling;
};

class JpegEqualsTurboJpeg : public ::testing::TestWithParam<Geometry> {};

// Awkward sizes (partial blocks and chroma blocks at the edges) and every
// subsampling a camera sends.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, JpegEqualsTurboJpeg,
    ::testing::Values(Geometry{"vga_422", 640, 480, TJSAMP_422}, Geometry{"odd_422", 33, 17, TJSAMP_422},
                      Geometry{"odd_420", 35, 19, TJSAMP_420}, Geometry{"odd_444", 31, 9, TJSAMP_444},
                      Geometry{"grey", 40, 24, TJSAMP_GRAY}, Geometry{"one_pixel", 1, 1, TJSAMP_422},
                      Geometry{"hd_420", 1280, 720, TJSAMP_420}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(JpegEqualsTurboJpeg, ByteForByteWithAndWithoutHuffmanTables)
{
  const Geometry& g = GetParam();
  const std::vector<uint8_t> jpeg = Compress(CameraLikePicture(g.width, g.height, 7), g.width, g.height, g.subsampling);
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> reference = ReferenceDecode(jpeg, w, h);
  ASSERT_EQ(w, g.width);
  ASSERT_EQ(h, g.height);

  JpegDecodeResult result{};
  EXPECT_TRUE(Decode(jpeg, g.width, g.height, &result) == reference);
  EXPECT_EQ(result.status, kJpegDecoded) << result.message;
  EXPECT_FALSE(result.tables_supplied);
  EXPECT_STREQ(result.message, "");

  // The same frame as a UVC camera sends it: the tables left out, the
  // standard ones implied. TurboJPEG's frame carries exactly those.
  const std::vector<uint8_t> bare = jpegtest::WithoutHuffmanTables(jpeg);
  ASSERT_LT(bare.size(), jpeg.size());
  EXPECT_TRUE(Decode(bare, g.width, g.height, &result) == reference);
  EXPECT_EQ(result.status, kJpegDecoded) << result.message;
  EXPECT_TRUE(result.tables_supplied);
}

// A frame without tables decodes as the same frame with the tables put back
// in, whatever encoder left them out (here the virtual camera's).
TEST(Jpeg, FrameWithoutTablesEqualsItWithTheTablesInserted)
{
  const std::vector<uint8_t> full = Compress(CameraLikePicture(96, 64, 3), 96, 64, TJSAMP_422);
  const std::vector<uint8_t> tables = jpegtest::HuffmanSegments(full);
  const std::vector<uint8_t> bare = jpegtest::WithoutHuffmanTables(full);
  const std::vector<uint8_t> mended = jpegtest::WithSegments(bare, tables);
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> reference = ReferenceDecode(mended, w, h);
  ASSERT_FALSE(reference.empty());
  EXPECT_TRUE(Decode(bare, 96, 64) == reference);
}

// Both ways of cutting the decode short: rows past the image are not
// decoded; the rest of an image larger than the JPEG is zero.
TEST(Jpeg, AnotherSizeFillsTheTopLeftCornerCutToTheImage)
{
  const std::vector<uint8_t> jpeg = Compress(CameraLikePicture(48, 32, 5), 48, 32, TJSAMP_422);
  uint32_t jw = 0, jh = 0;
  const std::vector<uint8_t> reference = ReferenceDecode(jpeg, jw, jh);
  const struct {
    uint32_t width, height;
  } sizes[] = {{64, 40}, {20, 10}, {64, 16}, {30, 40}};
  for (const auto& s : sizes) {
    JpegDecodeResult result{};
    const std::vector<uint8_t> image = Decode(jpeg, s.width, s.height, &result);
    EXPECT_EQ(result.status, kJpegDecoded) << result.message;
    EXPECT_EQ(result.jpeg_width, 48u);
    EXPECT_EQ(result.jpeg_height, 32u);
    for (uint32_t y = 0; y < s.height; ++y) {
      for (uint32_t x = 0; x < s.width; ++x) {
        for (int c = 0; c < 3; ++c) {
          const uint8_t want = x < jw && y < jh ? reference[(size_t{y} * jw + x) * 3 + c] : 0;
          ASSERT_EQ(image[(size_t{y} * s.width + x) * 3 + c], want)
              << s.width << "x" << s.height << " at " << x << "," << y;
        }
      }
    }
  }
}

// Strips of any height put together are the whole decode.
TEST(Jpeg, StripsMakeTheWholeImage)
{
  const uint32_t width = 200, height = 75;
  const std::vector<uint8_t> jpeg = Compress(CameraLikePicture(width, height, 9), width, height, TJSAMP_422);
  const std::vector<uint8_t> whole = Decode(jpeg, width, height);
  for (uint32_t strip_rows : {1u, 7u, 16u, 75u, 100u}) {
    struct Collected {
      std::vector<uint8_t> image;
      uint32_t next_row = 0;
      bool in_order = true;
    } collected;
    std::vector<uint8_t> strip(size_t{strip_rows} * width * 3, 0xAA);
    const auto done = [](void* context, const uint8_t* rows, uint32_t first_row, uint32_t row_count) {
      auto* c = static_cast<Collected*>(context);
      c->in_order = c->in_order && first_row == c->next_row;
      c->next_row = first_row + row_count;
      c->image.insert(c->image.end(), rows, rows + size_t{row_count} * 200 * 3);
      return true;
    };
    const JpegDecodeResult r =
        jpeg_2_rgb24_strips(width, height, jpeg.data(), jpeg.size(), strip.data(), strip_rows, done, &collected);
    EXPECT_EQ(r.status, kJpegDecoded) << strip_rows;
    EXPECT_TRUE(collected.in_order) << strip_rows;
    EXPECT_TRUE(collected.image == whole) << strip_rows;
  }
}

// What the decoder makes of broken frames: hard errors give nothing, damage
// after a valid header gives the decodable part and the decoder's warning.
TEST(Jpeg, DamagedFramesSayWhatTheDecoderSaid)
{
  const std::vector<uint8_t> jpeg = Compress(CameraLikePicture(64, 48, 1), 64, 48, TJSAMP_422);
  std::vector<uint8_t> corrupt = jpeg;
  for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 40; ++i) {
    if (corrupt[i] != 0xFF && corrupt[i - 1] != 0xFF) corrupt[i] = static_cast<uint8_t>(corrupt[i] ^ 0x5A) & 0xFE;
  }
  const std::vector<uint8_t> not_a_jpeg = {'M', 'J', 'P', 'G', 1, 2, 3, 4};
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    JpegDecodeStatus status;
    const char* message;  // its start
  } cases[] = {
      {"empty", {}, kJpegUndecodable, "Empty input file"},
      {"not a JPEG", not_a_jpeg, kJpegUndecodable, "Not a JPEG file"},
      {"header only", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40), kJpegUndecodable, ""},
      {"truncated", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)), kJpegDamaged,
       "Premature end of JPEG file"},
      {"corrupt entropy data", corrupt, kJpegDamaged, "Corrupt JPEG data"},
  };
  for (const auto& c : cases) {
    JpegDecodeResult result{};
    Decode(c.bytes, 64, 48, &result);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.message;
    EXPECT_NE(result.message[0], '\0') << c.name;
    EXPECT_EQ(std::string(result.message).rfind(c.message, 0), 0u) << c.name << ": " << result.message;
  }
}

// A truncated frame decodes what it has: its top rows equal the whole
// frame's.
TEST(Jpeg, TruncatedFrameKeepsItsDecodedTop)
{
  const std::vector<uint8_t> jpeg = Compress(CameraLikePicture(64, 64, 2), 64, 64, TJSAMP_422);
  const std::vector<uint8_t> whole = Decode(jpeg, 64, 64);
  const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 3 / 4));
  JpegDecodeResult result{};
  const std::vector<uint8_t> part = Decode(cut, 64, 64, &result);
  ASSERT_EQ(result.status, kJpegDamaged);
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 16 * 64 * 3, part.begin()));
}

// ffmpeg's decoder (its own IDCT and colour conversion, run as a separate
// program) agrees within a few levels: largest and mean difference per
// channel over camera-like frames.
TEST(Jpeg, CloseToFfmpegsDecoder)
{
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const uint32_t width = 320, height = 240;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vidprobe-jpeg-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (int subsampling : {TJSAMP_422, TJSAMP_420}) {
    const std::vector<uint8_t> jpeg = Compress(CameraLikePicture(width, height, 11), width, height, subsampling);
    const std::vector<uint8_t> ours = Decode(jpeg, width, height);
    const std::filesystem::path in = dir / "frame.jpg", out = dir / "frame.rgb";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<long>(jpeg.size()));
    const std::string command = "ffmpeg -loglevel error -y -i " + in.string() +
                                " -f rawvideo -pix_fmt rgb24 -sws_flags accurate_rnd+full_chroma_int+bicubic " +
                                out.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(out, std::ios::binary);
    const std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(theirs.size(), ours.size());
    int largest = 0;
    double total = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      const int d = std::abs(int{ours[i]} - int{theirs[i]});
      largest = std::max(largest, d);
      total += d;
    }
    const double mean = total / static_cast<double>(ours.size());
    EXPECT_LE(largest, 40) << "subsampling " << subsampling;
    EXPECT_LT(mean, 1.5) << "subsampling " << subsampling;
    std::printf("ffmpeg, subsampling %d: largest difference %d, mean %.3f\n", subsampling, largest, mean);
  }
  std::filesystem::remove_all(dir);
}

// The fast settings against the accurate ones, on camera-like frames: the
// cost in accuracy of the speed they would buy.
TEST(Jpeg, FastSettingsCostSomeAccuracy)
{
  const uint32_t width = 1280, height = 720;
  const std::vector<uint8_t> jpeg = Compress(CameraLikePicture(width, height, 13), width, height, TJSAMP_422);
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> accurate = ReferenceDecode(jpeg, w, h, false, false);
  const struct {
    const char* name;
    bool fast_dct, fast_upsampling;
  } settings[] = {{"fast DCT", true, false}, {"fast upsampling", false, true}, {"both fast", true, true}};
  for (const auto& s : settings) {
    const std::vector<uint8_t> fast = ReferenceDecode(jpeg, w, h, s.fast_dct, s.fast_upsampling);
    int largest[3] = {0, 0, 0};
    double total[3] = {0, 0, 0};
    for (size_t i = 0; i < fast.size(); ++i) {
      const int d = std::abs(int{fast[i]} - int{accurate[i]});
      largest[i % 3] = std::max(largest[i % 3], d);
      total[i % 3] += d;
    }
    const double pixels = static_cast<double>(fast.size() / 3);
    std::printf("%s: largest R %d G %d B %d, mean R %.3f G %.3f B %.3f\n", s.name, largest[0], largest[1], largest[2],
                total[0] / pixels, total[1] / pixels, total[2] / pixels);
    EXPECT_GT(largest[0] + largest[1] + largest[2], 0) << s.name;
  }
}

}  // namespace

#else

TEST(Jpeg, Skipped)
{
  GTEST_SKIP() << "this build has no TurboJPEG (libturbojpeg0-dev) or decodes no JPEG (VIDPROBE_JPEG=OFF)";
}

#endif
