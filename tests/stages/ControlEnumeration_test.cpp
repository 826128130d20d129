// The standard and driver-specific control lists.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "StageHarness.h"
#include "stages/ControlEnumeration.h"

namespace {

using stagetest::Count;
using stagetest::OpenDevice;
using stagetest::Steps;

// A control whose current value is not its default.
vcam::Control WithValue(vcam::Control c, int32_t value)
{
  // The control came in by value, so only this copy changes. make_control starts a control at its
  // default, which would hide a stage that printed one in place of the other.
  c.value = value;
  return c;
}

vcam::Control Menu(uint32_t id, const char* name, int32_t min, int32_t max, std::vector<vcam::MenuEntry> entries,
                   int32_t value = 0)
{
  // The default is fixed at 0, so a menu with another value shows which of the two is printed.
  vcam::Control c = WithValue(vcam::make_control(id, V4L2_CTRL_TYPE_MENU, name, min, max, 1, 0), value);
  c.menu = std::move(entries);
  return c;
}

// What one enumeration printed and did, with the ids it asked about in order.
struct ControlRun {
  std::string text;
  std::vector<std::string> steps;
  std::vector<uint32_t> queried;  // ids asked by VIDIOC_QUERYCTRL
};

// Takes either of the two enumeration stages, which share the same parameter.
template <typename Stage>
ControlRun RunStage(Stage stage)
{
  ControlRun run;
  vcam::clear_trace();
  vcam::set_ioctl_hook([&](unsigned long request, void* arg) -> std::optional<int> {
    // The id is noted before the camera answers, so ids that the device refuses are listed as
    // well.
    if (request == VIDIOC_QUERYCTRL) run.queried.push_back(static_cast<v4l2_queryctrl*>(arg)->id);
    return std::nullopt;
  });
  testsupport::StdoutCapture out;
  // The stage lists its controls even with every switch off; the decision to run it lies with its
  // caller.
  stage(testsupport::EveryStageOff());
  run.text = out.finish();
  // Removed before returning, because the hook refers to the local run.
  vcam::set_ioctl_hook({});
  run.steps = Steps();
  return run;
}

TEST(StandardControls, EveryKindOfControlInTheFixedRange)
{
  OpenDevice();
  vcam::Control unreadable =
      WithValue(vcam::make_control(V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 63, 1, 16), 20);
  // An unreadable value drops only the value part of the line; type, default and range are still
  // printed, and no warning appears.
  unreadable.get_error = EIO;
  vcam::Control button =
      vcam::make_control(V4L2_CID_DO_WHITE_BALANCE, V4L2_CTRL_TYPE_BUTTON, "Do White Balance", 0, 0, 0, 0);
  // A button is printed by name alone, so its failed read leaves no mark on the output.
  button.get_error = EACCES;
  vcam::Control unqueryable = vcam::make_control(V4L2_CID_SATURATION, V4L2_CTRL_TYPE_INTEGER, "Saturation", 0, 9, 1, 0);
  // A control whose query fails is left out without a warning, and the walk goes on with the next
  // id.
  unqueryable.query_error = EIO;
  // The power line menu has no entry 1, and that gap is passed over. Colour Effects has a minimum
  // above its maximum, so no item is listed even though entry 1 exists. Chroma Gain has the last
  // id of the range, and the control after it must not show up.
  vcam::model().controls = {
      WithValue(vcam::make_control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64, 2, 0), -10),
      vcam::make_control(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 255, 1, 128,
                         V4L2_CTRL_FLAG_DISABLED),
      unqueryable,
      vcam::make_control(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Auto", 0, 1, 1, 1),
      button,
      unreadable,
      Menu(V4L2_CID_POWER_LINE_FREQUENCY, "Power Line Frequency", 0, 2, {{0, "Disabled", 0}, {2, "60 Hz", 0}}, 2),
      Menu(V4L2_CID_COLORFX, "Colour Effects", 3, 1, {{1, "Mono", 0}}),
      vcam::make_control(V4L2_CID_CHROMA_GAIN, V4L2_CTRL_TYPE_INTEGER, "Chroma Gain", 0, 10, 1, 5),
      vcam::make_control(V4L2_CID_CHROMA_GAIN + 1, V4L2_CTRL_TYPE_INTEGER, "Past The Range", 0, 1, 1, 0),
  };
  const ControlRun run = RunStage(enum_standard_controls);
  EXPECT_EQ(run.text,
            "Video device standard controls : \n"
            "     Control number : 9963776, name : Brightness, value : -10, type : integer, default value : 0, range : "
            "{-64:2:64}\n"
            "     Control number : 9963788, name : White Balance, Auto, value : 1, type : boolean, default value : 1\n"
            "     Control number : 9963789, name : Do White Balance\n"
            "     Control number : 9963795, name : Gain, type : integer, default value : 16, range : {0:1:63}\n"
            "     Control number : 9963800, name : Power Line Frequency, value : 2, type : menu, default value : 0, "
            "menu items : \n"
            "          [0] Disabled\n"
            "          [2] 60 Hz\n"
            "     Control number : 9963807, name : Colour Effects, value : 0, type : menu, default value : 0, menu "
            "items : \n"
            "     Control number : 9963812, name : Chroma Gain, value : 5, type : integer, default value : 5, range : "
            "{0:1:10}\n"
            "\n");
  std::vector<uint32_t> all_ids;
  // All 37 ids are asked for, those without a control included, since a refusal does not end this
  // walk.
  for (uint32_t id = V4L2_CID_BASE; id <= V4L2_CID_BASE + 36; ++id) all_ids.push_back(id);
  EXPECT_EQ(run.queried, all_ids);
  // One pause closes the whole list. Values are read for the seven listed controls, the button and
  // the unreadable gain included, but not for the disabled contrast or the unqueryable saturation.
  EXPECT_EQ(Count(run.steps, "pause"), 1u);
  EXPECT_EQ(run.steps.back(), "pause");
  // Nothing is asked of a disabled control.
  EXPECT_EQ(Count(run.steps, "VIDIOC_G_CTRL"), 7u);
}

TEST(StandardControls, MenuReachingTheTopOfTheIndexRangeEnds)
{
  OpenDevice();
  // A signed index that is raised after the last item would overflow here, and a loop that only
  // tests for index <= maximum would never end.
  vcam::model().controls = {Menu(V4L2_CID_COLORFX, "Colour Effects", INT_MAX - 1, INT_MAX,
                                 {{INT_MAX - 1, "Next To Last", 0}, {INT_MAX, "Last", 0}})};
  const ControlRun run = RunStage(enum_standard_controls);
  EXPECT_NE(run.text.find("          [2147483646] Next To Last\n          [2147483647] Last\n\n"), std::string::npos)
      << run.text;
  // One query for each of the two items, and none after INT_MAX.
  EXPECT_EQ(Count(run.steps, "VIDIOC_QUERYMENU"), 2u);
}

TEST(StandardControls, NameWithoutTerminatorStopsAtTheFieldEnd)
{
  OpenDevice();
  vcam::Control c = vcam::make_control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "", 0, 1, 1, 0);
  // Fills all 32 bytes and leaves no terminator. The copy is edited first and then placed in the
  // model.
  std::memset(c.query.name, 'N', sizeof c.query.name);
  vcam::model().controls = {c};
  const ControlRun run = RunStage(enum_standard_controls);
  EXPECT_NE(run.text.find("name : " + std::string(32, 'N') + ", value : 0"), std::string::npos) << run.text;
}

TEST(SpecificControls, DisabledControlDoesNotEndTheWalk)
{
  OpenDevice();
  // The middle control answers the query but is disabled, so it is not printed, and the third must
  // still be reached.
  vcam::model().controls = {
      WithValue(vcam::make_control(V4L2_CID_PRIVATE_BASE, V4L2_CTRL_TYPE_INTEGER, "Private One", 0, 9, 1, 3), 4),
      WithValue(vcam::make_control(V4L2_CID_PRIVATE_BASE + 1, V4L2_CTRL_TYPE_INTEGER, "Hidden", 0, 9, 1, 3,
                                   V4L2_CTRL_FLAG_DISABLED),
                4),
      WithValue(vcam::make_control(V4L2_CID_PRIVATE_BASE + 2, V4L2_CTRL_TYPE_BOOLEAN, "Private Three", 0, 1, 1, 0), 1),
  };
  const ControlRun run = RunStage(enum_specific_controls);
  EXPECT_EQ(
      run.text,
      "Video device specific controls : \n"
      "     Control number : 134217728, name : Private One, value : 4, type : integer, default value : 3, range : "
      "{0:1:9}\n"
      "     Control number : 134217730, name : Private Three, value : 1, type : boolean, default value : 0\n"
      "\n");
  // This walk has no fixed end. It asks for one id after another until a query fails, here at the
  // fourth, where the device has no control.
  EXPECT_EQ(run.queried, (std::vector<uint32_t>{V4L2_CID_PRIVATE_BASE, V4L2_CID_PRIVATE_BASE + 1,
                                                V4L2_CID_PRIVATE_BASE + 2, V4L2_CID_PRIVATE_BASE + 3}));
  EXPECT_EQ(run.steps.back(), "pause");
}

TEST(SpecificControls, EndOfTheWalkWarnsOnlyForErrorsOtherThanEinval)
{
  struct Case {
    // Zero means that no failure is injected and the empty device gives its own answer.
    int error;
    const char* text;
  };
  const Case cases[] = {
      {0, "Video device specific controls : \n\n"},  // no private controls: the driver answers EINVAL
      {EIO, "Video device specific controls : \nioctl() VIDIOC_QUERYCTRL warning : Input/output error. \n\n"},
      {ENOTTY,
       "Video device specific controls : \nioctl() VIDIOC_QUERYCTRL warning : Inappropriate ioctl for device. \n\n"},
  };
  for (const Case& c : cases) {
    OpenDevice();
    // With no controls left, the very first query fails and ends the walk.
    vcam::model().controls.clear();
    if (c.error != 0) vcam::fail_request(VIDIOC_QUERYCTRL, c.error);
    const ControlRun run = RunStage(enum_specific_controls);
    EXPECT_EQ(run.text, c.text);
    // The pause is taken whichever error ended the walk.
    EXPECT_EQ(run.steps, (std::vector<std::string>{"VIDIOC_QUERYCTRL", "pause"}));
  }
}

}  // namespace
