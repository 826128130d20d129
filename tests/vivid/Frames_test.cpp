// The frame files each build wrote from vivid's frames: their names, sizes and
// headers, and whether they show vivid's 75% colour bars where the bars lie.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "GuestRuns.h"

namespace vivid {
namespace {

// How vivid lays out the raw frame.
enum class Layout {
  Yuyv,
  Uyvy,
  Rgb3,
  Grey,
  Yu12,
  Ba81,
  Colour,  // any other colour format whose rows stand alone
};

struct FrameCase {
  const char* run;
  Layout layout;
  unsigned frames;
  unsigned width;
  unsigned height;
  // Width of vivid's picture inside the frame: vivid scales its picture into
  // the compose rectangle, which the program sets to the whole frame where it
  // was narrower, so the picture fills every frame (a rectangle left at 720
  // pixels would leave the rest of a wider frame zero bytes).
  unsigned picture;
  bool mirrored = false;  // horizontal flip on: the bars run from right to left
  // read() capture with a buffer smaller than vivid's image: each frame then
  // takes two reads, the second one bringing the frame's tail to the start of
  // the buffer, so every second file begins with the tail of the frame before.
  unsigned read_size = 0;
  int lit_min = 150;  // the least a lit 75% channel may show (RGB332's two-bit blue shows 128)
};

// At 320 pixels wide every format's rows are shorter than the 1440 bytes per
// line vivid keeps (see kFormatUsedTv in Console_test.cpp): those frames come
// padded, the frames of the format_* runs at wider sizes unpadded.
const std::vector<FrameCase> kFrameCases = {
    {"default", Layout::Yuyv, 100, 320, 240, 320},
    {"read", Layout::Yuyv, 4, 320, 240, 320},
    {"userptr", Layout::Yuyv, 4, 320, 240, 320},
    {"forced_read", Layout::Yuyv, 2, 320, 240, 320, false, 307200},
    {"webcam", Layout::Yuyv, 3, 320, 180, 320},
    {"hflip", Layout::Yuyv, 2, 320, 240, 320, true},
    {"inject_qbuf", Layout::Yuyv, 3, 320, 240, 320},
    {"ntsc", Layout::Yuyv, 2, 320, 240, 320},
    {"hdmi", Layout::Yuyv, 2, 320, 240, 320},
    {"hdmi_1080p", Layout::Yuyv, 2, 1920, 1080, 1920},
    {"format_uyvy", Layout::Uyvy, 2, 720, 240, 720},
    {"format_yu12", Layout::Yu12, 2, 1440, 240, 1440},
    {"format_rgb3", Layout::Rgb3, 2, 480, 240, 480},
    {"format_ba81", Layout::Ba81, 2, 1440, 240, 1440},
    {"format_grey", Layout::Grey, 2, 1440, 240, 1440},
    {"format_nv12", Layout::Yu12, 2, 1440, 240, 1440},
    {"padded_uyvy", Layout::Uyvy, 2, 320, 240, 320},
    {"padded_yu12", Layout::Yu12, 2, 320, 240, 320},
    {"padded_rgb3", Layout::Rgb3, 2, 320, 240, 320},
    {"padded_ba81", Layout::Ba81, 2, 320, 240, 320},
    {"padded_grey", Layout::Grey, 2, 320, 240, 320},
    {"padded_nv12", Layout::Yu12, 2, 320, 240, 320},
    {"mplane_default", Layout::Yuyv, 100, 320, 240, 320},
    {"mplane_type9", Layout::Yuyv, 2, 320, 240, 320},
    {"mplane_ym12", Layout::Yu12, 2, 320, 240, 320},
    {"mplane_nm12", Layout::Yu12, 2, 320, 240, 320},
    {"mplane_userptr", Layout::Yuyv, 2, 320, 240, 320},
    // Fields stored one after the other: unwoven, the bottom field's copy of
    // vivid's text would lie in the rows checked for bars alone.
    {"field_seq_tb", Layout::Yuyv, 2, 320, 240, 320},
    {"field_seq_bt", Layout::Yuyv, 2, 320, 240, 320},
    // Every other uncompressed format vivid offers, at 640x480.
    {"fmt_yvyu", Layout::Colour, 2, 640, 480, 640},
    {"fmt_vyuy", Layout::Colour, 2, 640, 480, 640},
    {"fmt_422p", Layout::Colour, 2, 640, 480, 640},
    {"fmt_yv12", Layout::Yu12, 2, 640, 480, 640},
    {"fmt_nv21", Layout::Yu12, 2, 640, 480, 640},
    {"fmt_nv16", Layout::Colour, 2, 640, 480, 640},
    {"fmt_nv61", Layout::Colour, 2, 640, 480, 640},
    {"fmt_nv24", Layout::Colour, 2, 640, 480, 640},
    {"fmt_nv42", Layout::Colour, 2, 640, 480, 640},
    {"fmt_yuvo", Layout::Colour, 2, 640, 480, 640},
    {"fmt_yuvp", Layout::Colour, 2, 640, 480, 640},
    {"fmt_y444", Layout::Colour, 2, 640, 480, 640},
    {"fmt_yuv4", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ayuv", Layout::Colour, 2, 640, 480, 640},
    {"fmt_xyuv", Layout::Colour, 2, 640, 480, 640},
    {"fmt_vuya", Layout::Colour, 2, 640, 480, 640},
    {"fmt_vuyx", Layout::Colour, 2, 640, 480, 640},
    {"fmt_yuva", Layout::Colour, 2, 640, 480, 640},
    {"fmt_yuvx", Layout::Colour, 2, 640, 480, 640},
    {"fmt_y10", Layout::Grey, 2, 640, 480, 640},
    {"fmt_y12", Layout::Grey, 2, 640, 480, 640},
    {"fmt_y16", Layout::Grey, 2, 640, 480, 640},
    {"fmt_rgb1", Layout::Colour, 2, 640, 480, 640, false, 0, 120},
    {"fmt_rgbp", Layout::Colour, 2, 640, 480, 640},
    {"fmt_rgbr", Layout::Colour, 2, 640, 480, 640},
    {"fmt_r444", Layout::Colour, 2, 640, 480, 640},
    {"fmt_xr12", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ar12", Layout::Colour, 2, 640, 480, 640},
    {"fmt_rx12", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ra12", Layout::Colour, 2, 640, 480, 640},
    {"fmt_xb12", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ab12", Layout::Colour, 2, 640, 480, 640},
    {"fmt_bx12", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ga12", Layout::Colour, 2, 640, 480, 640},
    {"fmt_rgbo", Layout::Colour, 2, 640, 480, 640},
    {"fmt_xr15", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ar15", Layout::Colour, 2, 640, 480, 640},
    {"fmt_rx15", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ra15", Layout::Colour, 2, 640, 480, 640},
    {"fmt_xb15", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ab15", Layout::Colour, 2, 640, 480, 640},
    {"fmt_bx15", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ba15", Layout::Colour, 2, 640, 480, 640},
    {"fmt_rgbq", Layout::Colour, 2, 640, 480, 640},
    {"fmt_bgr3", Layout::Colour, 2, 640, 480, 640},
    {"fmt_bgrh", Layout::Colour, 2, 640, 480, 640},
    {"fmt_bgr4", Layout::Colour, 2, 640, 480, 640},
    {"fmt_xr24", Layout::Colour, 2, 640, 480, 640},
    {"fmt_xb24", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ar24", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ab24", Layout::Colour, 2, 640, 480, 640},
    {"fmt_rx24", Layout::Colour, 2, 640, 480, 640},
    {"fmt_bx24", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ra24", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ba24", Layout::Colour, 2, 640, 480, 640},
    {"fmt_hsv3", Layout::Colour, 2, 640, 480, 640},
    {"fmt_hsv4", Layout::Colour, 2, 640, 480, 640},
    {"fmt_gbrg", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_grbg", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_rggb", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_bg10", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_gb10", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_ba10", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_rg10", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_bg12", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_gb12", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_ba12", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_rg12", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_byr2", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_gb16", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_gr16", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_rg16", Layout::Ba81, 2, 640, 480, 640},
    {"fmt_nm21", Layout::Yu12, 2, 640, 480, 640},
    {"fmt_nm16", Layout::Colour, 2, 640, 480, 640},
    {"fmt_nm61", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ym21", Layout::Yu12, 2, 640, 480, 640},
    {"fmt_ym16", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ym61", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ym24", Layout::Colour, 2, 640, 480, 640},
    {"fmt_ym42", Layout::Colour, 2, 640, 480, 640},
};

// vivid's 75% colour bars from left to right: which of red, green and blue
// each one lights, and its grey level in vivid's grey frames (full-range luma).
struct Bar {
  const char* name;
  std::array<bool, 3> lit;
  int grey;
};
constexpr std::array<Bar, 8> kBars = {{
    {"white", {true, true, true}, 190},
    {"yellow", {true, true, false}, 176},
    {"cyan", {false, true, true}, 149},
    {"green", {false, true, false}, 136},
    {"magenta", {true, false, true}, 54},
    {"red", {true, false, false}, 40},
    {"blue", {false, false, true}, 13},
    {"black", {false, false, false}, 0},
}};
// A 75% channel is about 180 from limited-range YUV and 191 from RGB.
constexpr int kLitMax = 215;
constexpr int kUnlitMax = 45;
constexpr int kGreyTolerance = 8;

// Rows of vivid's picture that show the bars alone: its on-screen text fills
// rows 16 to about 142 from the left edge, and its first row carries no bars.
// Rows whose colour also comes from the row above (shared 4:2:0 chroma, the
// demosaic's neighbours) start one row lower.
bool RowShowsBarsAlone(Layout layout, unsigned row, unsigned height)
{
  const unsigned first = layout == Layout::Yu12 || layout == Layout::Ba81 ? 2 : 1;
  return (row >= first && row < 14) || (row >= 150 && row + 1 < height);
}

struct Source {
  bool inside = false;
  unsigned row = 0;
  unsigned col = 0;
};

// Where vivid drew the pixel that the program shows at (x, y): the same place,
// whatever padding vivid's rows carry. Only frames read in parts (see
// `read_size`) differ: the program takes the buffer as rows of `bytesperline`
// bytes; an even frame is checked as far as its one read reached, an odd one
// only in its first bytes, the tail of the frame before, moved by the size of
// the read that came first (the rest of its buffer is left from earlier reads).
Source SourceOf(Layout layout, const FormatUsed& format, unsigned x, unsigned y, const FrameCase& c, std::size_t frame)
{
  if (c.read_size == 0) {
    return {true, y, x};
  }
  // Only packed 4:2:2 frames are read in two parts: pixels come in pairs
  // sharing their colour, the pair's four bytes from the same read.
  const unsigned bytes = layout == Layout::Rgb3 ? 3 : layout == Layout::Grey ? 1 : 2;
  const unsigned group = bytes == 2 ? 2 : 1;
  unsigned long long offset =
      static_cast<unsigned long long>(y) * format.bytesperline + static_cast<unsigned long long>(x - x % group) * bytes;
  const unsigned long long end = offset + static_cast<unsigned long long>(group) * bytes;
  if (frame % 2 == 1) {
    const unsigned long long tail = format.sizeimage - c.read_size;
    if (end > tail) {
      return {};
    }
    offset += c.read_size;
  } else if (end > c.read_size) {
    return {};
  }
  const unsigned long long in_row = offset % format.bytesperline;
  if (in_row + static_cast<unsigned long long>(group) * bytes > static_cast<unsigned long long>(format.width) * bytes) {
    return {};
  }
  return {true, static_cast<unsigned>(offset / format.bytesperline), static_cast<unsigned>(in_row / bytes + x % group)};
}

// Checks the bars in one frame; returns "" or what is wrong.
std::string CheckBars(const Ppm& ppm, const FrameCase& c, const FormatUsed& format, std::size_t frame)
{
  std::array<unsigned, 8> checked{};
  std::ostringstream wrong;
  unsigned mismatches = 0;
  const unsigned step = std::max(1U, format.width / 160);
  const unsigned margin = std::max(3U, c.picture / 40);
  for (unsigned y = 0; y < static_cast<unsigned>(ppm.height); ++y) {
    for (unsigned x = 0; x < static_cast<unsigned>(ppm.width); x += step) {
      const Source source = SourceOf(c.layout, format, x, y, c, frame);
      if (!source.inside || !RowShowsBarsAlone(c.layout, source.row, format.height) || source.col >= c.picture) {
        continue;
      }
      const unsigned bar = source.col * 8 / c.picture;
      const unsigned left = bar * c.picture / 8;
      const unsigned right = (bar + 1) * c.picture / 8;
      if (source.col < left + margin || source.col + margin >= right) {
        continue;
      }
      const Bar& expected = kBars[c.mirrored ? 7 - bar : bar];
      const uint8_t* px = &ppm.rgb[(static_cast<std::size_t>(y) * ppm.width + x) * 3];
      bool ok = true;
      if (c.layout == Layout::Grey) {
        ok = px[0] == px[1] && px[1] == px[2] && std::abs(px[0] - expected.grey) <= kGreyTolerance;
      } else {
        for (int k = 0; k < 3; ++k) {
          ok = ok && (expected.lit[k] ? px[k] >= c.lit_min && px[k] <= kLitMax : px[k] <= kUnlitMax);
        }
      }
      ++checked[bar];
      if (!ok && mismatches++ < 5) {
        wrong << "\n  pixel (" << x << ", " << y << ") from vivid's (" << source.col << ", " << source.row
              << ") in the " << expected.name << " bar is " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
      }
    }
  }
  // A frame that begins with the tail of the frame before shows each of
  // vivid's rows from the column where the tail starts (the read ended there),
  // and that row's padding after it: the bars left of it never appear.
  unsigned first_bar = 0;
  if (c.read_size != 0 && frame % 2 == 1) {
    const unsigned bytes = c.layout == Layout::Rgb3 ? 3 : c.layout == Layout::Grey ? 1 : 2;
    first_bar = std::min(7U, c.read_size % format.bytesperline / bytes * 8 / c.picture);
  }
  for (unsigned bar = first_bar; bar < 8; ++bar) {
    if (checked[bar] < 8) {
      wrong << "\n  only " << checked[bar] << " pixels of bar " << bar << " could be checked";
    }
  }
  if (mismatches > 0) {
    wrong << "\n  " << mismatches << " pixels wrong in all";
  }
  return wrong.str();
}

std::string FrameName(unsigned n)
{
  char name[32];
  std::snprintf(name, sizeof name, "%.8u.ppm", n);
  return name;
}

class Frames : public GuestTest {};

// Each case's checks end at its first fatal failure, the other cases go on.
void CheckFrameFiles(const FrameCase& c)
{
  const std::vector<std::filesystem::path> files = FrameFiles(GuestTest::Run(c.run));
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto& f : files) {
    names.push_back(f.filename().string());
  }
  std::vector<std::string> expected;
  for (unsigned n = 0; n < c.frames; ++n) {
    expected.push_back(FrameName(n));
  }
  ASSERT_EQ(names, expected);
  for (const auto& f : files) {
    const Ppm ppm = ReadPpm(f);
    ASSERT_EQ(ppm.error, "") << f.filename();
    EXPECT_EQ(ppm.header, "P6\n" + std::to_string(c.width) + " " + std::to_string(c.height) + " 255\n") << f.filename();
  }
}

void CheckFramesShowBars(const FrameCase& c)
{
  const GuestRun& run = GuestTest::Run(c.run);
  const std::optional<FormatUsed> format = ParseFormatUsed(run);
  ASSERT_TRUE(format.has_value()) << "no format report";
  ASSERT_EQ(format->width, c.width);
  ASSERT_EQ(format->height, c.height);
  const std::vector<std::filesystem::path> files = FrameFiles(run);
  ASSERT_FALSE(files.empty());
  // The first, a middle and the last frame.
  for (std::size_t n : {std::size_t{0}, files.size() / 2, files.size() - 1}) {
    const Ppm ppm = ReadPpm(files[n]);
    ASSERT_EQ(ppm.error, "") << files[n].filename();
    EXPECT_EQ(CheckBars(ppm, c, *format, n), "") << files[n].filename();
  }
}

TEST_F(Frames, EachCaptureWritesItsFrameFilesInFullSize)
{
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(c.run);
    CheckFrameFiles(c);
  }
}

TEST_F(Frames, DefaultFramesAre230415Bytes)
{
  const GuestRun& run = Run("default");
  for (const auto& f : FrameFiles(run)) {
    EXPECT_EQ(std::filesystem::file_size(f), 230415U) << f.filename();
  }
}

// With the compose rectangle set to the whole 1280x720 frame, vivid's bars
// reach its right part: a frame left at the standard's 720x576 would hold zero
// bytes there (green once converted). (vivid's on-screen text at this size
// lies outside what the bar check knows, so one pixel of the blue bar is
// looked at.)
TEST_F(Frames, ComposedFramesAreFilledToTheirRightEdge)
{
  const std::vector<std::filesystem::path> files = FrameFiles(Run("tv_compose"));
  ASSERT_EQ(files.size(), 2U);
  const Ppm ppm = ReadPpm(files[1]);
  ASSERT_EQ(ppm.error, "");
  ASSERT_EQ(ppm.width, 1280);
  ASSERT_EQ(ppm.height, 720);
  const size_t at = (size_t{400} * 1280 + 1000) * 3;
  EXPECT_GT(ppm.rgb[at + 2], 100) << "blue";
  EXPECT_LT(ppm.rgb[at + 1], 80) << "green";
}

TEST_F(Frames, RunsWithoutCaptureWriteNoFrames)
{
  for (const char* name :
       {"memory_other", "outputs", "frame_sizes", "probe_sizes", "controls", "inject_reqbufs", "inject_streamon",
        "hdmi_no_signal", "meta_node", "vbi_node", "radio_node", "sdr_node", "touch_node", "output_node"}) {
    EXPECT_TRUE(FrameFiles(Run(name)).empty()) << name;
  }
}

TEST_F(Frames, FramesShowVividsColourBars)
{
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(c.run);
    CheckFramesShowBars(c);
  }
}

// The same picture through multi-planar buffers: the bars' rows of the first
// frame byte for byte those of the single-planar run of the same format and
// size (the rows of vivid's changing text are left out).
void CheckSameBars(const char* mplane_run, const char* single_run, Layout layout)
{
  const std::vector<std::filesystem::path> mplane = FrameFiles(GuestTest::Run(mplane_run));
  const std::vector<std::filesystem::path> single = FrameFiles(GuestTest::Run(single_run));
  ASSERT_FALSE(mplane.empty());
  ASSERT_FALSE(single.empty());
  const Ppm a = ReadPpm(mplane[0]);
  const Ppm b = ReadPpm(single[0]);
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(b.error, "");
  ASSERT_EQ(a.header, b.header);
  const auto row_bytes = static_cast<std::ptrdiff_t>(a.width) * 3;
  unsigned differing = 0;
  int first = -1;
  for (int y = 0; y < a.height; ++y) {
    if (!RowShowsBarsAlone(layout, static_cast<unsigned>(y), static_cast<unsigned>(a.height))) {
      continue;
    }
    const auto row = y * row_bytes;
    if (!std::equal(a.rgb.begin() + row, a.rgb.begin() + row + row_bytes, b.rgb.begin() + row)) {
      first = first < 0 ? y : first;
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0U) << "rows differ, the first is row " << first;
}

TEST_F(Frames, MultiPlanarFramesEqualTheSinglePlanarOnes)
{
  struct Pair {
    const char* mplane;
    const char* single;
    Layout layout;
  };
  for (const Pair& p :
       {Pair{"mplane_default", "default", Layout::Yuyv}, Pair{"mplane_type9", "default", Layout::Yuyv},
        Pair{"mplane_userptr", "userptr", Layout::Yuyv}, Pair{"mplane_ym12", "padded_yu12", Layout::Yu12},
        Pair{"mplane_nm12", "padded_nv12", Layout::Yu12}, Pair{"fmt_nm21", "fmt_nv21", Layout::Yu12},
        Pair{"fmt_nm16", "fmt_nv16", Layout::Colour}, Pair{"fmt_nm61", "fmt_nv61", Layout::Colour},
        Pair{"fmt_ym21", "fmt_yv12", Layout::Yu12}, Pair{"fmt_ym16", "fmt_422p", Layout::Colour}}) {
    SCOPED_TRACE(p.mplane);
    CheckSameBars(p.mplane, p.single, p.layout);
  }
}

}  // namespace
}  // namespace vivid
