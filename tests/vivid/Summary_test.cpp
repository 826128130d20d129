// The capture summary against what vivid really does to its stream: its rate
// on the PAL input, buffers it drops, damages and numbers past 2^32, its
// timestamp flags, and a fatal streaming error injected while streaming.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "GuestRuns.h"

namespace vivid {
namespace {

class Summary : public GuestTest {};

// The figures of "Frames dropped by the device : D (sequence numbers from F
// to L...".
struct Sequence {
  bool parsed = false;
  uint64_t dropped = 0;
  uint64_t first = 0;
  uint64_t last = 0;
};

Sequence ParseDropped(const std::string& text)
{
  Sequence s;
  s.parsed = std::sscanf(text.c_str(), "%" SCNu64 " (sequence numbers from %" SCNu64 " to %" SCNu64, &s.dropped,
                         &s.first, &s.last) == 3;
  return s;
}

// The rate measured from the device's timestamps, or -1.
double MeasuredRate(const GuestRun& run)
{
  double rate = -1;
  if (std::sscanf(SummaryLine(run, "Frame rate").c_str(), "%lf Hz measured from the device's timestamps", &rate) != 1) {
    return -1;
  }
  return rate;
}

// vivid's TV input with PAL delivers 25 frames a second: measured from its
// timestamps within 2 %, and the rate G_PARM reports. Nothing damaged or out
// of order on a plain run, and at most a few numbers skipped.
TEST_F(Summary, DefaultRunMeasuresPalsRate)
{
  const GuestRun& run = Run("default");
  EXPECT_EQ(run.status, "0");
  EXPECT_EQ(SummaryLine(run, "Capture summary").rfind("100 frames captured of 100 asked for, 100 saved, in ", 0), 0U)
      << SummaryLine(run, "Capture summary");
  const double rate = MeasuredRate(run);
  EXPECT_NEAR(rate, 25.0, 0.5) << SummaryLine(run, "Frame rate");
  EXPECT_NE(SummaryLine(run, "Frame rate").find("), 25.00 Hz set on the device. "), std::string::npos)
      << SummaryLine(run, "Frame rate");
  // vivid numbers its frames by the clock: a guest under emulation that runs
  // its thread late skips a number now and then (one in a hundred seen on the
  // arm64 guest). The figures must still add up, and stay few.
  const std::string dropped = SummaryLine(run, "Frames dropped by the device");
  const Sequence s = ParseDropped(dropped);
  ASSERT_TRUE(s.parsed) << dropped;
  EXPECT_EQ(s.first, 0U) << dropped;
  EXPECT_EQ(100 + s.dropped, s.last - s.first + 1) << dropped;
  EXPECT_LE(s.dropped, 5U) << dropped;
  if (s.dropped == 0) {
    EXPECT_EQ(dropped, "0 (sequence numbers from 0 to 99). ");
  }
  EXPECT_EQ(dropped.find("repeated or out of order"), std::string::npos) << dropped;
  EXPECT_EQ(SummaryLine(run, "Frames flagged as damaged by the device"), "0. ");
  EXPECT_EQ(SummaryLine(run, "Frames shorter than the image size"), "0. ");
  EXPECT_EQ(SummaryLine(run, "Frames of one colour"), "0. ");
  EXPECT_EQ(SummaryLine(run, "Timestamps"), "monotonic clock, taken at the end of the frame. ");
  EXPECT_EQ(SummaryLine(run, "Capture ended early"), "");
}

// "Percentage of Dropped Buffers" at 20 %: vivid skips a fifth of its frames
// and their sequence numbers with them. Every frame asked for still came, and
// the figures add up: captured + dropped = last - first + 1.
TEST_F(Summary, DroppedBuffersAreTheSequenceGaps)
{
  const GuestRun& run = Run("dropped");
  EXPECT_EQ(run.status, "0") << "drops between the frames captured do not fail a run";
  EXPECT_EQ(SummaryLine(run, "Capture summary").rfind("100 frames captured of 100 asked for, 100 saved", 0), 0U)
      << SummaryLine(run, "Capture summary");
  const std::string text = SummaryLine(run, "Frames dropped by the device");
  const Sequence s = ParseDropped(text);
  ASSERT_TRUE(s.parsed) << text;
  EXPECT_GE(s.dropped, 5U) << text;  // about 25 expected
  EXPECT_EQ(100 + s.dropped, s.last - s.first + 1) << text;
  EXPECT_NE(text.find(", gaps after "), std::string::npos) << text;
  EXPECT_EQ(text.find("repeated or out of order"), std::string::npos) << text;
}

// "Inject V4L2_BUF_FLAG_ERROR" flags the next buffer vivid fills.
TEST_F(Summary, DamagedBufferIsCounted)
{
  const GuestRun& run = Run("damaged");
  EXPECT_EQ(run.status, "0");
  EXPECT_EQ(SummaryLine(run, "Frames flagged as damaged by the device"), "1. ");
}

// "Wrap Sequence Number" starts the sequence 128 frames before 2^32: it
// wraps to 0 in the middle of the run, and nothing is dropped for it.
TEST_F(Summary, WrappingSequenceDropsNothing)
{
  const GuestRun& run = Run("wrap_sequence");
  EXPECT_EQ(run.status, "0");
  const std::string text = SummaryLine(run, "Frames dropped by the device");
  const Sequence s = ParseDropped(text);
  ASSERT_TRUE(s.parsed) << text;
  EXPECT_EQ(s.first, 4294967168U) << text;
  EXPECT_LT(s.last, s.first) << "the sequence did not wrap: " << text;
  EXPECT_EQ(140 + s.dropped, s.last + 4294967296U - s.first + 1) << text;
  EXPECT_EQ(text.find("repeated or out of order"), std::string::npos) << text;
}

// "Wrap Timestamp" (64 bits) moves vivid's timestamps to 16 s before 2^63
// nanoseconds: still the rate, and none going backwards in the run.
TEST_F(Summary, TimestampsNear2To63StillGiveTheRate)
{
  const GuestRun& run = Run("wrap_timestamp");
  EXPECT_EQ(run.status, "0");
  EXPECT_NEAR(MeasuredRate(run), 25.0, 0.5) << SummaryLine(run, "Frame rate");
  EXPECT_EQ(SummaryLine(run, "Timestamps"), "monotonic clock, taken at the end of the frame. ");
}

// "Timestamp Source" set to "Start of Exposure".
TEST_F(Summary, TimestampSourceIsTheStartOfExposure)
{
  const GuestRun& run = Run("timestamp_soe");
  EXPECT_EQ(run.status, "0");
  EXPECT_EQ(SummaryLine(run, "Timestamps"), "monotonic clock, taken at the start of exposure. ");
}

// "Inject Fatal Streaming Error" while streaming puts the queue in its error
// state: one warning (the dequeue or the queue that met it), the capture ends
// and is torn down, status 1.
TEST_F(Summary, FatalStreamingErrorEndsTheCapture)
{
  const GuestRun& run = Run("fatal_error");
  EXPECT_EQ(run.status, "1");
  const std::vector<std::string> diagnostics = DiagnosticLines(run);
  ASSERT_EQ(diagnostics.size(), 1U) << ::testing::PrintToString(diagnostics);
  EXPECT_TRUE(diagnostics[0] == "ioctl() VIDIOC_DQBUF warning : Input/output error. " ||
              diagnostics[0] == "ioctl() VIDIOC_QBUF warning : Input/output error. ")
      << diagnostics[0];
  EXPECT_EQ(SummaryLine(run, "Capture ended early"), "the device reported a fatal streaming error. ");
  unsigned captured = 0;
  unsigned saved = 0;
  const std::string text = SummaryLine(run, "Capture summary");
  ASSERT_EQ(std::sscanf(text.c_str(), "%u frames captured of 500 asked for, %u saved", &captured, &saved), 2) << text;
  EXPECT_LT(captured, 500U) << text;
  EXPECT_GT(captured, 0U) << "the error came before the stream: " << text;
  EXPECT_EQ(saved, captured) << text;
}

}  // namespace
}  // namespace vivid
