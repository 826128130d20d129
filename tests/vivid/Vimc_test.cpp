// What the builds printed against vimc (a media controller pipeline of
// sub-devices, built out of tree for the guest's kernel), and the frames the
// consistent pipelines gave. Skipped, with the reason, where vimc could not
// be built.
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GuestRuns.h"

// NOLINTBEGIN(bugprone-suspicious-missing-comma)
namespace vivid {
namespace {

class Vimc : public GuestTest {
 protected:
  // The run, or the reason vimc was not there (the test is then skipped).
  static const GuestRun* VimcRun(const std::string& name, std::string& why_not)
  {
    const GuestRun& run = Run(name);
    if (run.status.rfind("vimc unavailable", 0) == 0) {
      std::ifstream in(run.dir.parent_path().parent_path() / "vimc_unavailable");
      std::ostringstream text;
      text << in.rdbuf();
      why_not = text.str().empty() ? "vimc is not in the guest" : text.str();
      return nullptr;
    }
    return &run;
  }
};

bool InSummary(const GuestRun& run, const std::string& line)
{
  return std::find(run.summary.begin(), run.summary.end(), line) != run.summary.end();
}

const std::string kMismatchSensorDebayer =
    "Capture ended early : the formats along the device's media pipeline do not match: 'Sensor A' pad 0 gives 640 x "
    "480 RGB888_1X24, 'Debayer A' pad 0 asks for 640 x 480 SRGGB8_1X8. ";

#define VIMC_RUN(var, name)                     \
  std::string why_not;                          \
  const GuestRun* var = VimcRun(name, why_not); \
  if (var == nullptr) GTEST_SKIP() << why_not;

TEST_F(Vimc, TheRgbNodeReportsItsPipelineAndFollowsTheScaler)
{
  VIMC_RUN(run, "vimc_rgb");
  EXPECT_TRUE(HasBlock(
      *run,
      {"Media device : /dev/media0, driver : vimc, model : VIMC MDEV, bus info : platform:vimc. ",
       "Media entity : Sensor A, function : camera sensor, sub-device : /dev/v4l-subdev%d, pad 0 (source) : 640 x 480 "
       "RGB888_1X24, field : 1, color space : 8. ",
       "Media entity : Debayer A, function : pixel encoding converter, sub-device : /dev/v4l-subdev%d, pad 0 (sink) : "
       "640 x 480 SRGGB8_1X8, field : 1, color space : 8, pad 1 (source) : 640 x 480 RGB888_1X24, field : 1, color "
       "space : 8. ",
       "Media entity : Scaler, function : scaler, sub-device : /dev/v4l-subdev%d, pad 0 (sink) : 640 x 480 "
       "RGB888_1X24, field : 1, color space : 8, pad 1 (source) : 640 x 480 RGB888_1X24, field : 1, color space : 8. ",
       "Media entity : RGB/YUV Capture, function : V4L2 I/O, the video node in use. ",
       "Media link : 'Sensor A' pad 0 -> 'Debayer A' pad 0, enabled, immutable. ",
       "Media link : 'Debayer A' pad 1 -> 'Scaler' pad 0, enabled. ",
       "Media link : 'Scaler' pad 1 -> 'RGB/YUV Capture' pad 0, enabled, immutable. ",
       "The video data format (320 x 240 RGB3) is not what 'Scaler' pad 1 gives (640 x 480 RGB888_1X24) : the format "
       "is set to 640 x 480 RGB3. "}));
  // vimc starts with its sensor at RGB888_1X24 while the debayer takes Bayer:
  // the stream cannot start, and the summary says where.
  EXPECT_EQ(run->status, "1");
  EXPECT_TRUE(InSummary(*run, kMismatchSensorDebayer));
}

TEST_F(Vimc, TheRawNodeFollowsTheSensorAndTheBranchIsNamed)
{
  VIMC_RUN(run, "vimc_raw");
  EXPECT_NE(FindLine(*run,
                     "The video data format (320 x 240 RGB3) is not what 'Sensor A' pad 0 gives (640 x 480 "
                     "RGB888_1X24) : the format is set to 640 x 480 RGB3. "),
            std::string::npos);
  EXPECT_EQ(run->status, "1");
  EXPECT_TRUE(InSummary(*run, kMismatchSensorDebayer));
}

TEST_F(Vimc, APurposelyInconsistentPipelineNamesItsLink)
{
  VIMC_RUN(run, "vimc_inconsistent");
  EXPECT_EQ(run->status, "1");
  EXPECT_TRUE(InSummary(*run,
                        "Capture ended early : the formats along the device's media pipeline do not match: 'Debayer "
                        "A' pad 1 gives 640 x 480 RGB888_1X24, 'Scaler' pad 0 asks for 320 x 240 RGB888_1X24. "));
}

// With the sensor at Bayer, the raw capture node on the same sensor is
// validated with the RGB/YUV node's pipeline: while it holds RGB3 it is the
// link named.
TEST_F(Vimc, AnotherNodeOfThePipelineIsNamedWhenItDisagrees)
{
  VIMC_RUN(run, "vimc_rgb_bayer");
  EXPECT_EQ(run->status, "1");
  EXPECT_TRUE(
      InSummary(*run,
                "Capture ended early : the formats along the device's media pipeline do not match: 'Sensor "
                "A' pad 0 gives 640 x 480 SRGGB8_1X8, 'Raw Capture 0' (/dev/video0) asks for 640 x 480 RGB3. "));
}

// With the sensor at Bayer both nodes stream once their format follows the
// pad that feeds them: frames of vimc's colour bars at 640x480.
TEST_F(Vimc, ConsistentPipelinesGiveFramesOfTheBars)
{
  struct Case {
    const char* run;
    const char* notice;
  };
  const Case cases[] = {
      {"vimc_rgb_frames",
       "The video data format (320 x 240 RGB3) is not what 'Scaler' pad 1 gives (640 x 480 RGB888_1X24) : the format "
       "is set to 640 x 480 RGB3. "},
      {"vimc_raw_bayer",
       "The video data format (320 x 240 RGB3) is not what 'Sensor A' pad 0 gives (640 x 480 SRGGB8_1X8) : the format "
       "is set to 640 x 480 RGGB. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    VIMC_RUN(run, c.run);
    EXPECT_EQ(run->status, "0") << run->out;
    EXPECT_NE(FindLine(*run, c.notice), std::string::npos);
    const std::vector<std::filesystem::path> files = FrameFiles(*run);
    ASSERT_EQ(files.size(), 3U);
    const Ppm ppm = ReadPpm(files[2]);
    ASSERT_EQ(ppm.error, "");
    ASSERT_EQ(ppm.width, 640);
    ASSERT_EQ(ppm.height, 480);
    // The middle of the second bar (yellow) and of the seventh (blue), low in
    // the picture, away from any text.
    const auto at = [&](int bar) { return (static_cast<std::size_t>(360) * 640 + bar * 80 + 40) * 3; };
    const std::size_t yellow = at(1);
    const std::size_t blue = at(6);
    EXPECT_GT(ppm.rgb[yellow], 120);
    EXPECT_GT(ppm.rgb[yellow + 1], 120);
    EXPECT_LT(ppm.rgb[yellow + 2], 80);
    EXPECT_LT(ppm.rgb[blue], 80);
    EXPECT_LT(ppm.rgb[blue + 1], 80);
    EXPECT_GT(ppm.rgb[blue + 2], 120);
  }
}

#undef VIMC_RUN

}  // namespace
}  // namespace vivid
// NOLINTEND(bugprone-suspicious-missing-comma)
