// The compose rectangle read after the format choice, against the virtual
// camera composing as vivid's capture does.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "stages/ComposeRectangle.h"
#include "stages/FormatChoice.h"

namespace {

// One row describes the camera before the check, how it answers a correction, and the requests and
// text expected from that.
struct ComposeCase {
  const char* name;
  bool composes;                   // the camera answers the compose targets
  v4l2_rect before;                // the rectangle another program left
  int refuse_set;                  // S_SELECTION fails with this errno (0: answered)
  // A width of 0 marks the field as unused. Another value replaces the answer to the read after
  // the set, which imitates a device that accepts the rectangle but applies a smaller one.
  v4l2_rect read_back;             // G_SELECTION's answer after the set (width 0: the camera's own)
  std::vector<std::string> calls;  // from the first selection request on
  const char* out;                 // what the check printed
};

void PrintTo(const ComposeCase& c, std::ostream* os)
{
  *os << c.name;
}

class ComposeCheck : public ::testing::TestWithParam<ComposeCase> {};

// The format choice asks for 1280x720 of a camera whose current format is
// 640x480; the compose rectangle does not grow with the format.
TEST_P(ComposeCheck, ReadsOnceAndMendsOnlyARectangleThatDoesNotCoverTheFrame)
{
  const ComposeCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::webcam);
  vcam::model().compose_supported = c.composes;
  // Put in place before the format choice runs. The choice changes the format and leaves this
  // rectangle alone, so the check meets exactly the rectangle of the row.
  vcam::model().compose = c.before;
  RunSettings s = testsupport::EveryStageOff();
  s.bEnableVideoDataFormatChoice = 1;
  s.width = 1280;
  s.height = 720;
  // Counts across the whole run through the reference captured below, so the fourth read can be
  // told from the three before it.
  int selection_gets = 0;
  const stagetest::StageResult run = stagetest::Run(
      [&] {
        choose_video_data_format(s);
        check_compose_rectangle(s);
      },
      [&](unsigned long request, void* arg) -> std::optional<int> {
        // The hook sees each request first. A value returned here is the answer the stage gets,
        // while an empty optional at the end passes the request on to the virtual camera.
        if (request == VIDIOC_S_SELECTION && c.refuse_set != 0) return stagetest::Refuse(c.refuse_set);
        // The first three reads fetch the rectangle, its bounds and its default; the fourth comes
        // after the set. The counter stands behind the request test so that other requests do not
        // advance it.
        if (request == VIDIOC_G_SELECTION && ++selection_gets == 4 && c.read_back.width != 0) {
          static_cast<v4l2_selection*>(arg)->r = c.read_back;
          return 0;
        }
        return std::nullopt;
      });
  std::vector<std::string> calls;
  for (const std::string& call : run.calls) {
    // Skips the calls of the format choice up to the first selection read, then keeps everything,
    // pauses included. A row therefore also fixes where the check pauses.
    if (!calls.empty() || call.rfind("VIDIOC_G_SELECTION", 0) == 0) calls.push_back(call);
  }
  EXPECT_EQ(calls, c.calls);
  // What follows the format choice's report.
  const size_t report = run.out.find("Video data format used");
  ASSERT_NE(report, std::string::npos) << run.out;
  // Starts after the end of the format report's line, so the row's text has to match all that the
  // check printed, down to the last newline.
  EXPECT_EQ(run.out.substr(run.out.find('\n', report) + 1), c.out);
  const auto sets = run.sent_with(VIDIOC_S_SELECTION);
  // Rows without a correction have no turn in this loop; the list of calls compared above already
  // fixes whether a set is made. Whatever rectangle was found, the request must ask for the whole
  // 1280 x 720 frame from the corner.
  for (const stagetest::SentRecord& sent : sets) {
    const v4l2_selection sel = sent.as<v4l2_selection>();
    EXPECT_EQ(sel.type, uint32_t{V4L2_BUF_TYPE_VIDEO_CAPTURE});
    EXPECT_EQ(sel.target, uint32_t{V4L2_SEL_TGT_COMPOSE});
    EXPECT_EQ(sel.r.left, 0);
    EXPECT_EQ(sel.r.top, 0);
    EXPECT_EQ(sel.r.width, 1280u);
    EXPECT_EQ(sel.r.height, 720u);
  }
}

// The three reads that precede any decision, with a pause after the first and one after the third.
// A rectangle that covers the frame ends the check here.
const std::vector<std::string> kReadAll = {"VIDIOC_G_SELECTION -> 0", "pause", "VIDIOC_G_SELECTION -> 0",
                                           "VIDIOC_G_SELECTION -> 0", "pause"};

// Takes the first list by value, so kReadAll is copied and stays unchanged for the other rows.
std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& more)
{
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Covering needs both position and size: 640 x 480 at (16, 8) misses the corner and ends at 656 x
// 488. A refused set is followed by a pause but no fourth read. A set that is answered is read
// back, and if the result is 1024 x 576, the shortfall is reported before the rectangle used.
INSTANTIATE_TEST_SUITE_P(
    Compose, ComposeCheck,
    ::testing::Values(
        // A webcam does not compose: one request, nothing printed, no pause.
        ComposeCase{"device_without_selection", false, {}, 0, {}, {"VIDIOC_G_SELECTION -> -1 ENOTTY"}, ""},
        ComposeCase{"rectangle_covers_the_frame",
                    true,
                    {0, 0, 1280, 720},
                    0,
                    {},
                    kReadAll,
                    "Video compose rectangle, bounds : (0, 0) 1280 x 720, default : (0, 0) 1280 x 720, rectangle : "
                    "(0, 0) 1280 x 720. \n"},
        ComposeCase{"rectangle_left_small_by_another_program",
                    true,
                    {0, 0, 320, 240},
                    0,
                    {},
                    Then(kReadAll, {"VIDIOC_S_SELECTION -> 0", "pause", "VIDIOC_G_SELECTION -> 0", "pause"}),
                    "Video compose rectangle, bounds : (0, 0) 1280 x 720, default : (0, 0) 1280 x 720, rectangle : "
                    "(0, 0) 320 x 240. \n"
                    "The compose rectangle did not cover the 1280 x 720 frame : it is set to the whole frame. \n"
                    "Video compose rectangle used : (0, 0) 1280 x 720. \n"},
        ComposeCase{"rectangle_moved_off_the_corner",
                    true,
                    {16, 8, 640, 480},
                    0,
                    {},
                    Then(kReadAll, {"VIDIOC_S_SELECTION -> 0", "pause", "VIDIOC_G_SELECTION -> 0", "pause"}),
                    "Video compose rectangle, bounds : (0, 0) 1280 x 720, default : (0, 0) 1280 x 720, rectangle : "
                    "(16, 8) 640 x 480. \n"
                    "The compose rectangle did not cover the 1280 x 720 frame : it is set to the whole frame. \n"
                    "Video compose rectangle used : (0, 0) 1280 x 720. \n"},
        ComposeCase{"device_that_cannot_compose",
                    true,
                    {0, 0, 720, 576},
                    ENOTTY,
                    {},
                    Then(kReadAll, {"VIDIOC_S_SELECTION -> -1 ENOTTY", "pause"}),
                    "Video compose rectangle, bounds : (0, 0) 1280 x 720, default : (0, 0) 1280 x 720, rectangle : "
                    "(0, 0) 720 x 576. \n"
                    "The device cannot compose the whole frame : the picture covers only 720 x 576 of the 1280 x 720 "
                    "frame. \n"},
        ComposeCase{"read_back_smaller_than_asked",
                    true,
                    {0, 0, 720, 576},
                    0,
                    {0, 0, 1024, 576},
                    Then(kReadAll, {"VIDIOC_S_SELECTION -> 0", "pause", "VIDIOC_G_SELECTION -> 0", "pause"}),
                    "Video compose rectangle, bounds : (0, 0) 1280 x 720, default : (0, 0) 1280 x 720, rectangle : "
                    "(0, 0) 720 x 576. \n"
                    "The device cannot compose the whole frame : the picture covers only 1024 x 576 of the 1280 x 720 "
                    "frame. \n"
                    "Video compose rectangle used : (0, 0) 1024 x 576. \n"}),
    [](const ::testing::TestParamInfo<ComposeCase>& info) { return std::string(info.param.name); });

// A device that answers the rectangle but not its bounds or default shows the
// rectangle alone.
TEST(ComposeCheck, ARectangleWithoutBoundsIsReportedAlone)
{
  stagetest::Fresh(vcam::Profile::webcam);
  vcam::model().compose_supported = true;
  // The same size as the webcam's current 640 x 480 format, which this test does not change, so
  // there is nothing to correct and a single line is expected.
  vcam::model().compose = {0, 0, 640, 480};
  RunSettings s = testsupport::EveryStageOff();
  const stagetest::StageResult run =
      stagetest::Run([&] { check_compose_rectangle(s); },
                     [](unsigned long request, void* arg) -> std::optional<int> {
                       auto* sel = static_cast<v4l2_selection*>(arg);
                       // The request is tested before sel is read, because for other requests the
                       // argument points to a different structure. Reads of the bounds and the
                       // default are refused, and the read of the rectangle itself goes through to
                       // the camera.
                       if (request == VIDIOC_G_SELECTION && sel->target != V4L2_SEL_TGT_COMPOSE)
                         return stagetest::Refuse(EINVAL);
                       return std::nullopt;
                     });
  // The refused parts drop out together with their labels, and neither refusal prints a warning or
  // keeps the rectangle from being shown.
  EXPECT_EQ(run.out, "Video compose rectangle, rectangle : (0, 0) 640 x 480. \n");
}

}  // namespace
