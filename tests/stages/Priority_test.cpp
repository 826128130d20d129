// The priority steps: shown, then set and verified by reading back.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "stages/Priority.h"

namespace {

using stagetest::Behaviour;
using stagetest::Refuse;

// Runs the priority steps against the virtual camera, one table row per test, and compares what
// they print and request with the row. A row picks the steps, the priority to ask for, whether the
// camera supports priorities and, optionally, a driver behaviour that answers in the camera's
// place. The test body turns the row into a camera model and settings, and the harness runs the
// steps and records text, calls and sent values.
struct PriorityCase {
  const char* name;
  bool show;
  bool choose;
  int priority;
  bool supported;
  Behaviour behaviour;
  std::string out;
  std::vector<std::string> calls;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const PriorityCase& c, std::ostream* os)
{
  *os << c.name;
}

class PrioritySteps : public testing::TestWithParam<PriorityCase> {};

TEST_P(PrioritySteps, PrintsAndAsksAsExpected)
{
  const PriorityCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::webcam);
  // Has to follow Fresh, which resets the camera, and precede Run, which opens the device.
  vcam::model().priority_supported = c.supported;
  RunSettings s = testsupport::EveryStageOff();
  s.bEnableShowPriority = c.show;
  s.bEnablePriorityChoice = c.choose;
  s.priority = c.priority;
  const stagetest::StageResult r = stagetest::Run(
      [&] {
        if (s.bEnableShowPriority) show_priority(s);
        if (s.bEnablePriorityChoice) choose_priority(s);
      },
      c.behaviour);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.calls, c.calls);
  // The harness copies each record before the driver answers, so a refused set is checked too,
  // such as the 4 in SetRefusedReadBackDiffers. Rows that send no set skip the loop.
  for (const stagetest::SentRecord& sent : r.sent_with(VIDIOC_S_PRIORITY)) {
    EXPECT_EQ(sent.as<uint32_t>(), static_cast<uint32_t>(c.priority));
  }
}

// The set still goes to the camera; just the read-back is replaced. Asking for 3 therefore reads
// back 1, and the step has to report the mismatch.
std::optional<int> ReadsBackBackground(unsigned long request, void* arg)
{
  if (request != VIDIOC_G_PRIORITY) return std::nullopt;
  *static_cast<uint32_t*>(arg) = V4L2_PRIORITY_BACKGROUND;
  return 0;
}

// Fails the set but leaves the read-back to the camera, which answers 2. As 2 was also asked for,
// the row expects the ioctl warning without the unsupported-priority line.
std::optional<int> BusyOnSet(unsigned long request, void* /*arg*/)
{
  if (request == VIDIOC_S_PRIORITY) return Refuse(EBUSY);
  return std::nullopt;
}

// Holds for a matching and a differing read-back alike, since a mismatch changes the printed text
// and not the result codes.
const std::vector<std::string> kChoiceCalls = {"VIDIOC_S_PRIORITY -> 0", "pause", "VIDIOC_G_PRIORITY -> 0", "pause"};

// When the read-back fails as well, as in NoPrioritiesBothSteps, the last line reports the
// requested 3. Row names become test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Drivers, PrioritySteps,
    testing::Values(
        PriorityCase{"Defaults", false, false, 2, true, {}, "", {}},
        PriorityCase{"ShowsCurrent",
                     true,
                     false,
                     2,
                     true,
                     {},
                     "Video device application current priority : 2. \n",
                     {"VIDIOC_G_PRIORITY -> 0", "pause"}},
        PriorityCase{"AcceptsRecord", false, true, 3, true, {}, "Priority used : 3. \n", kChoiceCalls},
        PriorityCase{"ReadsBackAnother", false, true, 3, true, ReadsBackBackground,
                     "An unsupported or currently unavailable priority was specified. \nPriority used : 1. \n",
                     kChoiceCalls},
        PriorityCase{"SetBusyReadBackSame",
                     false,
                     true,
                     2,
                     true,
                     BusyOnSet,
                     "ioctl() VIDIOC_S_PRIORITY warning : Device or resource busy. \nPriority used : 2. \n",
                     {"VIDIOC_S_PRIORITY -> -1 EBUSY", "pause", "VIDIOC_G_PRIORITY -> 0", "pause"}},
        PriorityCase{"SetRefusedReadBackDiffers",
                     false,
                     true,
                     4,
                     true,
                     {},
                     "ioctl() VIDIOC_S_PRIORITY warning : Invalid argument. \nAn unsupported or currently unavailable "
                     "priority was specified. \nPriority used : 2. \n",
                     {"VIDIOC_S_PRIORITY -> -1 EINVAL", "pause", "VIDIOC_G_PRIORITY -> 0", "pause"}},
        PriorityCase{"NoPrioritiesBothSteps",
                     true,
                     true,
                     3,
                     false,
                     {},
                     "ioctl() VIDIOC_G_PRIORITY warning : Inappropriate ioctl for device. \n"
                     "ioctl() VIDIOC_S_PRIORITY warning : Inappropriate ioctl for device. \n"
                     "ioctl() VIDIOC_G_PRIORITY warning : Inappropriate ioctl for device. \n"
                     "Priority used : 3. \n",
                     {"VIDIOC_G_PRIORITY -> -1 ENOTTY", "pause", "VIDIOC_S_PRIORITY -> -1 ENOTTY", "pause",
                      "VIDIOC_G_PRIORITY -> -1 ENOTTY", "pause"}}),
    [](const testing::TestParamInfo<PriorityCase>& info) { return std::string(info.param.name); });

}  // namespace
