// What the builds captured from the guest's webcam: uvcvideo's node on a UVC
// gadget whose feeder (uvc_feeder.cpp) sends eight 75 % bars at 320x240,
// YUYV as is and MJPEG encoded with libjpeg. Skipped, with the reason, where
// the gadget, the rebuilt dummy controller or uvcvideo could not be had.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "GuestRuns.h"

namespace vivid {
namespace {

class Uvc : public GuestTest {
 protected:
  // The run, or the reason the webcam was not there (the test is then skipped).
  static const GuestRun* UvcRun(const std::string& name, std::string& why_not)
  {
    const GuestRun& run = Run(name);
    if (run.status.rfind("uvc unavailable", 0) == 0) {
      std::ifstream in(run.dir.parent_path().parent_path() / "uvc_unavailable");
      std::ostringstream text;
      text << in.rdbuf();
      why_not = text.str().empty() ? "the webcam is not in the guest" : text.str();
      return nullptr;
    }
    return &run;
  }
};

// The feeder's bars from left to right: which of red, green and blue each one
// lights. The program keeps YUV's limited range: a lit channel is about 180,
// an unlit one about 16.
constexpr bool kLit[8][3] = {{true, true, true},  {true, true, false},  {false, true, true},  {false, true, false},
                             {true, false, true}, {true, false, false}, {false, false, true}, {false, false, false}};

// "" or where the frame differs from the bars. Pixels within `margin` of a
// bar's edge are not checked (MJPEG's blocks and halved chroma blur them).
std::string CheckBars(const Ppm& ppm, int margin, int tolerance)
{
  if (!ppm.error.empty()) return ppm.error;
  if (ppm.width != 320 || ppm.height != 240) return "not 320x240: " + ppm.header;
  for (int y = 0; y < ppm.height; ++y)
    for (int x = 0; x < ppm.width; ++x) {
      const int bar = x / 40;
      if (x - bar * 40 < margin || (bar + 1) * 40 - 1 - x < margin) continue;
      const uint8_t* px = &ppm.rgb[static_cast<size_t>((y * ppm.width + x) * 3)];
      for (int c = 0; c < 3; ++c) {
        const int want = kLit[bar][c] ? 180 : 16;
        if (std::abs(px[c] - want) > tolerance) {
          std::ostringstream why;
          why << "pixel (" << x << "," << y << ") of bar " << bar << " is " << int(px[0]) << "," << int(px[1]) << ","
              << int(px[2]);
          return why.str();
        }
      }
    }
  return "";
}

struct UvcCase {
  const char* run;
  const char* fourcc;
  int margin;
  int tolerance;
};

TEST_F(Uvc, FramesShowTheFeedersBars)
{
  for (const UvcCase& c : {UvcCase{"uvc_yuyv", "YUYV", 0, 4}, UvcCase{"uvc_mjpeg", "MJPG", 8, 10}}) {
    SCOPED_TRACE(c.run);
    std::string why_not;
    const GuestRun* run = UvcRun(c.run, why_not);
    if (run == nullptr) GTEST_SKIP() << why_not;
    EXPECT_EQ(run->status, "0");
    const std::optional<FormatUsed> format = ParseFormatUsed(*run);
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->fourcc, c.fourcc);
    EXPECT_EQ(format->width, 320u);
    EXPECT_EQ(format->height, 240u);
    const auto files = FrameFiles(*run);
    EXPECT_EQ(files.size(), 3u);
    for (const auto& f : files) EXPECT_EQ(CheckBars(ReadPpm(f), c.margin, c.tolerance), "") << f;
  }
}

}  // namespace
}  // namespace vivid
