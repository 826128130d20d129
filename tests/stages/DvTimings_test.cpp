// The DV timings stage on the virtual HDMI receiver: what it reports, when it
// applies the detected timings, and that other inputs see nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "stages/DvTimings.h"

namespace {

// Checks report_dv_timings against a virtual HDMI receiver: which requests it sends, what it
// prints and when it changes the receiver. A table of DvCase entries drives one parameterized
// test: the case edits the camera model, the device state is marked as being on a DV timings
// input, the stage runs, and its calls and text must match exactly. Expected values are put
// together from the strings and call groups defined ahead of the table. The plain tests after it
// look at the record sent, the optional list of timings, and inputs that take no DV timings.
const v4l2_dv_timings k720p = vcam::make_bt_timings(1280, 720, 74250000, {110, 40, 220}, {5, 5, 20}, 1);
const v4l2_dv_timings k1080p = vcam::make_bt_timings(1920, 1080, 148500000, {88, 44, 148}, {4, 5, 36}, 1);
// The interlaced mode has the same 2200 x 1125 total as 1080p at half the pixel clock: 74250000 /
// (2200 x 1125) gives 30 frames a second. The expected text therefore says 30.00 Hz, the frame
// rate, not the field rate of 60.
const v4l2_dv_timings k1080i = vcam::make_bt_timings(1920, 1080, 74250000, {88, 44, 148}, {2, 5, 15}, 1, true);

// The output is compared as a whole string, so the space before each newline counts. These
// constants are plain pointers: a concatenation has to start from std::string(kRange).
constexpr const char* kRange =
    "Video device DV timings capabilities : type : 0, width : 640 to 1920, height : 480 to 1080, pixel clock : "
    "25000000 to 165000000 Hz, standards : CEA-861 DMT, capabilities : progressive reduced blanking. \n";
// The rate follows from the totals with blanking: 1920 + 88 + 44 + 148 = 2200 pixels by 1080 + 4 +
// 5 + 36 = 1125 lines, and 148500000 / (2200 x 1125) = 60.00.
constexpr const char* kDetected1080p =
    "Video device detected DV timings, 1920 x 1080, progressive, 60.00 Hz, pixel clock : 148500000 Hz. \n";
// The receiver starts out on 720p60, so this line appears in each table case where the first read
// of the current timings succeeds.
constexpr const char* kCurrent720p =
    "Video device current DV timings, 1280 x 720, progressive, 60.00 Hz, pixel clock : 74250000 Hz. \n";
constexpr const char* kEdid = "EDID : 2 blocks, manufacturer : VCM, product code : 8229, monitor name : vcam HDMI. \n";

// The input choice as it leaves the device state on the receiver's input.
void InputInUseTakesTimings(uint32_t caps = V4L2_IN_CAP_DV_TIMINGS)
{
  device.videoinputarg = 0;
  device.input_in_use_caps = caps;
  // Zero here stands for capabilities that are not known, the state OtherInputsSeeNoRequest sets
  // up by hand.
  device.input_in_use_known = 1;
}

// One row of the table. An empty edit leaves the receiver as the profile made it, and an empty
// behaviour leaves the answers to the camera; calls and out are the complete expected trace and
// text.
struct DvCase {
  const char* name;
  std::function<void()> edit;      // changes to the receiver before the run
  stagetest::Behaviour behaviour;  // requests answered over the camera
  std::vector<std::string> calls;
  std::string out;
};

// GoogleTest finds this overload through the namespace of DvCase, so it has to stay beside the
// struct. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const DvCase& c, std::ostream* os)
{
  *os << c.name;
}

// The table cases run under the name Receiver/DvTimingsStage. The plain TESTs that share the name
// DvTimingsStage do not use this class and take no parameter.
class DvTimingsStage : public ::testing::TestWithParam<DvCase> {};

TEST_P(DvTimingsStage, ReportsAndAppliesOnlyDetectedTimingsThatDiffer)
{
  const DvCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::hdmi);
  // Calling an empty std::function throws, hence the check. The edit has to come before Run so
  // that the stage already meets the changed receiver.
  if (c.edit) c.edit();
  InputInUseTakesTimings();
  // The report and the applying of timings need no setting: they happen even with the stages
  // switched off. The list of timings is what bEnumDvTimings adds.
  const RunSettings s = testsupport::EveryStageOff();
  const stagetest::StageResult run = stagetest::Run([&] { report_dv_timings(s); }, c.behaviour);
  EXPECT_EQ(run.calls, c.calls);
  EXPECT_EQ(run.out, c.out);
}

// The fixed opening of a run: range, detected timings, timings in force, with a pause after each
// request. Cases in which one of these fails spell the sequence out or use Query instead.
const std::vector<std::string> kReport = {"VIDIOC_DV_TIMINGS_CAP -> 0",   "pause",
                                          "VIDIOC_QUERY_DV_TIMINGS -> 0", "pause",
                                          "VIDIOC_G_DV_TIMINGS -> 0",     "pause"};
// The set is followed by a read-back, and the "DV timings used" line comes from that second read.
// In set_refused it therefore shows 720p although 1080p was sent.
const std::vector<std::string> kApply = {"VIDIOC_S_DV_TIMINGS -> 0", "pause", "VIDIOC_G_DV_TIMINGS -> 0", "pause"};
// Two EDID requests share one pause. When the first fails, as in no_edid, the second is not sent
// and the pause still follows.
const std::vector<std::string> kEdidCalls = {"VIDIOC_G_EDID -> 0", "VIDIOC_G_EDID -> 0", "pause"};

// Concatenates the groups in the order given, so a case reads as the phases of the run.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The calls up to the EDID when detection fails. The current timings are still read, but nothing
// is set, because there are no detected timings to apply.
std::vector<std::string> Query(const char* query_result)
{
  return {"VIDIOC_DV_TIMINGS_CAP -> 0", "pause", query_result, "pause", "VIDIOC_G_DV_TIMINGS -> 0", "pause"};
}

// Text for the three query errors that the stage explains: ENOLINK, ENOLCK and ERANGE. Another
// error, such as EIO in query_fails_otherwise, gives the general ioctl() warning instead.
std::string NoTimings(const char* reason)
{
  return std::string(kRange) + "Video device detected DV timings : none, " + reason + ". \n" + kCurrent720p + kEdid;
}

// The last argument names each case after its name member, so names must be unique and made of
// letters, digits and underscores. In edid_without_header the 128 bytes are exactly one EDID
// block, and 0x11 throughout cannot match the fixed header.
INSTANTIATE_TEST_SUITE_P(
    Receiver, DvTimingsStage,
    ::testing::Values(
        // The source sends 1080p60 while 720p60 is in force.
        DvCase{"detected_differ_and_are_applied",
               {},
               {},
               Join({kReport, kApply, kEdidCalls}),
               std::string(kRange) + kDetected1080p + kCurrent720p +
                   "DV timings used, 1920 x 1080, progressive, 60.00 Hz, pixel clock : 148500000 Hz. \n" + kEdid},
        DvCase{
            "detected_already_in_force",
            [] { vcam::model().dv_detected = k720p; },
            {},
            Join({kReport, kEdidCalls}),
            std::string(kRange) +
                "Video device detected DV timings, 1280 x 720, progressive, 60.00 Hz, pixel clock : 74250000 Hz. \n" +
                kCurrent720p + kEdid},
        DvCase{"interlaced_source",
               [] { vcam::model().dv_detected = k1080i; },
               {},
               Join({kReport, kApply, kEdidCalls}),
               std::string(kRange) +
                   "Video device detected DV timings, 1920 x 1080, interlaced, 30.00 Hz, pixel clock : 74250000 Hz. "
                   "\n" +
                   kCurrent720p + "DV timings used, 1920 x 1080, interlaced, 30.00 Hz, pixel clock : 74250000 Hz. \n" +
                   kEdid},
        DvCase{"no_signal",
               [] { vcam::model().dv_query_error = ENOLINK; },
               {},
               Join({Query("VIDIOC_QUERY_DV_TIMINGS -> -1 ENOLINK"), kEdidCalls}),
               NoTimings("no link (ENOLINK)")},
        DvCase{"no_lock",
               [] { vcam::model().dv_query_error = ENOLCK; },
               {},
               Join({Query("VIDIOC_QUERY_DV_TIMINGS -> -1 ENOLCK"), kEdidCalls}),
               NoTimings("the receiver cannot lock to the signal (ENOLCK)")},
        DvCase{"out_of_range",
               [] { vcam::model().dv_query_error = ERANGE; },
               {},
               Join({Query("VIDIOC_QUERY_DV_TIMINGS -> -1 ERANGE"), kEdidCalls}),
               NoTimings("the signal is out of the receiver's range (ERANGE)")},
        DvCase{"query_fails_otherwise",
               [] { vcam::model().dv_query_error = EIO; },
               {},
               Join({Query("VIDIOC_QUERY_DV_TIMINGS -> -1 EIO"), kEdidCalls}),
               std::string(kRange) + "ioctl() VIDIOC_QUERY_DV_TIMINGS warning : Input/output error. \n" + kCurrent720p +
                   kEdid},
        // The receiver keeps its timings: the set warns, the read-back differs.
        DvCase{"set_refused",
               {},
               [](unsigned long request, void*) -> std::optional<int> {
                 // Only the set is refused; the read-back still reaches the camera and returns the
                 // unchanged 720p timings.
                 if (request == VIDIOC_S_DV_TIMINGS) return stagetest::Refuse(EBUSY);
                 return std::nullopt;
               },
               Join({kReport,
                     {"VIDIOC_S_DV_TIMINGS -> -1 EBUSY", "pause", "VIDIOC_G_DV_TIMINGS -> 0", "pause"},
                     kEdidCalls}),
               std::string(kRange) + kDetected1080p + kCurrent720p +
                   "ioctl() VIDIOC_S_DV_TIMINGS warning : Device or resource busy. \n"
                   "An unsupported DV timings setting was specified. \n"
                   "DV timings used, 1280 x 720, progressive, 60.00 Hz, pixel clock : 74250000 Hz. \n" +
                   kEdid},
        // No timings in force known: the detected ones are applied.
        DvCase{"current_unknown",
               {},
               [](unsigned long request, void*) -> std::optional<int> {
                 // The counter is static and outlives a run, so the query, which comes before both
                 // reads, sets it back to zero. Repeated runs of the test then behave alike.
                 static int gets = 0;
                 if (request == VIDIOC_QUERY_DV_TIMINGS) gets = 0;
                 // The first read after the query makes gets 1 and is refused; the read-back after
                 // the set makes it 2 and is answered by the camera.
                 if (request == VIDIOC_G_DV_TIMINGS && ++gets == 1) return stagetest::Refuse(EINVAL);
                 return std::nullopt;
               },
               Join({{"VIDIOC_DV_TIMINGS_CAP -> 0", "pause", "VIDIOC_QUERY_DV_TIMINGS -> 0", "pause",
                      "VIDIOC_G_DV_TIMINGS -> -1 EINVAL", "pause"},
                     kApply,
                     kEdidCalls}),
               std::string(kRange) + kDetected1080p + "ioctl() VIDIOC_G_DV_TIMINGS warning : Invalid argument. \n" +
                   "DV timings used, 1920 x 1080, progressive, 60.00 Hz, pixel clock : 148500000 Hz. \n" + kEdid},
        DvCase{"no_edid",
               [] { vcam::model().edid.clear(); },
               {},
               Join({kReport, kApply, {"VIDIOC_G_EDID -> -1 ENODATA", "pause"}}),
               std::string(kRange) + kDetected1080p + kCurrent720p +
                   "DV timings used, 1920 x 1080, progressive, 60.00 Hz, pixel clock : 148500000 Hz. \n"
                   "EDID : none. \n"},
        DvCase{"edid_without_header",
               [] { vcam::model().edid.assign(128, 0x11); },
               {},
               Join({kReport, kApply, kEdidCalls}),
               std::string(kRange) + kDetected1080p + kCurrent720p +
                   "DV timings used, 1920 x 1080, progressive, 60.00 Hz, pixel clock : 148500000 Hz. \n"
                   "EDID : 1 block, no EDID header in the base block. \n"}),
    [](const ::testing::TestParamInfo<DvCase>& info) { return std::string(info.param.name); });

// After the set, the frame size follows the timings (a receiver without scaler).
TEST(DvTimingsStage, AppliedTimingsBecomeTheFrameSize)
{
  stagetest::Fresh(vcam::Profile::hdmi);
  InputInUseTakesTimings();
  const RunSettings s = testsupport::EveryStageOff();
  const stagetest::StageResult run = stagetest::Run([&] { report_dv_timings(s); });
  const auto sets = run.sent_with(VIDIOC_S_DV_TIMINGS);
  // Stops the test here if the count is wrong, since sets[0] is read next.
  ASSERT_EQ(sets.size(), 1u);
  const v4l2_dv_timings sent = sets[0].as<v4l2_dv_timings>();
  const uint64_t pixelclock = sent.bt.pixelclock;  // a packed field: read it out, never bind to it
  EXPECT_EQ(sent.bt.width, 1920u);
  EXPECT_EQ(pixelclock, 148500000u);
  EXPECT_EQ(vcam::model().format.fmt.pix.width, 1920u);
  EXPECT_EQ(vcam::model().format.fmt.pix.height, 1080u);
}

TEST(DvTimingsStage, TheListComesOnRequest)
{
  stagetest::Fresh(vcam::Profile::hdmi);
  // Detected and current timings are now equal, so no set takes part in this run.
  vcam::model().dv_detected = k720p;
  InputInUseTakesTimings();
  RunSettings s = testsupport::EveryStageOff();
  s.bEnumDvTimings = 1;
  const stagetest::StageResult run = stagetest::Run([&] { report_dv_timings(s); });
  // The search text runs on into the "Video device detected" line, which proves that the list ends
  // after index 3 and is printed before the detection result.
  EXPECT_NE(run.out.find("Video device DV timings list : \n"
                         "     index : 0, 640 x 480, progressive, 59.94 Hz, pixel clock : 25175000 Hz\n"
                         "     index : 1, 1280 x 720, progressive, 60.00 Hz, pixel clock : 74250000 Hz\n"
                         "     index : 2, 1920 x 1080, progressive, 30.00 Hz, pixel clock : 74250000 Hz\n"
                         "     index : 3, 1920 x 1080, progressive, 60.00 Hz, pixel clock : 148500000 Hz\n"
                         "Video device detected"),
            std::string::npos)
      << run.out;
  size_t listed = 0;
  // Matches on the start of the entry, so answered and failed requests both count.
  for (const std::string& call : run.calls) listed += call.rfind("VIDIOC_ENUM_DV_TIMINGS", 0) == 0 ? 1 : 0;
  EXPECT_EQ(listed, 5u);  // four timings and the failed request that ends the list
}

// Inputs that do not take timings, or whose capabilities are unknown, see nothing.
TEST(DvTimingsStage, OtherInputsSeeNoRequest)
{
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known ? "an analogue input" : "input unknown");
    stagetest::Fresh(vcam::Profile::tv);
    device.input_in_use_caps = V4L2_IN_CAP_STD;
    device.input_in_use_known = known ? 1 : 0;
    const RunSettings s = testsupport::EveryStageOff();
    const stagetest::StageResult run = stagetest::Run([&] { report_dv_timings(s); });
    // Pauses are trace entries too, so an empty list means the stage did not even wait.
    EXPECT_TRUE(run.calls.empty());
    EXPECT_EQ(run.out, "");
  }
  stagetest::Fresh(vcam::Profile::hdmi);
  // A known input without the DV timings bit: knowing the capabilities is not enough.
  InputInUseTakesTimings(0);
  EXPECT_FALSE(input_takes_dv_timings());
  // An input with both bits takes DV timings, but not exclusively, so the two predicates must
  // differ.
  InputInUseTakesTimings(V4L2_IN_CAP_DV_TIMINGS | V4L2_IN_CAP_STD);
  EXPECT_TRUE(input_takes_dv_timings());
  EXPECT_FALSE(input_takes_only_dv_timings());
}

}  // namespace
