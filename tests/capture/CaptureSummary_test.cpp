// The capture summary on its own: streams of frame notes, as the capture
// methods hand them over, against the exact summary lines.
#include "capture/CaptureSummary.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/StdoutCapture.h"

namespace {

// The timestamp source bits are left clear here, and V4L2 reads that as stamped at the end of the
// frame. This is why frames with these flags expect the wording in kMonotonicEnd.
constexpr uint32_t kMonotonic = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;

// The defaults describe a frame that adds nothing to any fault count: whole against the usual
// image size of 1000, saved, not flagged and not of one colour. A test therefore sets only the
// fields it is about. The field order matters, because Steady and Sequences fill the first two by
// position.
struct Frame {
  uint32_t sequence;
  int64_t timestamp_us;
  uint32_t flags = kMonotonic;
  uint32_t bytesused = 1000;
  bool saved = true;
  bool one_colour = false;
};

// A stream at 25 Hz: sequence numbers from `first`, one every 40 ms.
std::vector<Frame> Steady(uint32_t first, uint32_t count)
{
  std::vector<Frame> frames;
  // The sequence number is added in 32 bits, so it wraps as a device's counter does: from
  // 4294967293, the fourth frame gets 0. The index is widened before the multiplication so that
  // the microseconds are computed in 64 bits.
  for (uint32_t i = 0; i < count; ++i) frames.push_back({first + i, 1000000 + int64_t{i} * 40000});
  return frames;
}

// The same rate with these sequence numbers.
std::vector<Frame> Sequences(std::initializer_list<uint32_t> sequences)
{
  std::vector<Frame> frames;
  int64_t t = 1000000;
  for (uint32_t s : sequences) {
    // Time advances by position in the list and not by sequence number, so a gap in the numbers
    // leaves every interval at 40 ms and the expected rate at 25.00 Hz.
    frames.push_back({s, t});
    t += 40000;
  }
  return frames;
}

// getline removes the newline but keeps the space before it, so the expected strings here end in a
// full stop and a space. Empty text gives an empty vector, and a final newline adds no empty last
// line.
std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Feeds the frames and returns the printed summary, its first line cut at
// ", in " (the time taken is the machine's).
std::vector<std::string> Summarise(SummaryMethod method, uint32_t asked, uint32_t image_size,
                                   const std::vector<Frame>& frames, CaptureEndCause cause = kEndNotEarly,
                                   int detail = 0)
{
  // The summary's state lives behind these free functions, so the order counts: begin, start the
  // clock, add the frames, name a cause, print. The last argument is the frame timeout in
  // milliseconds, which comes back in the text for kEndFrameTimedOut.
  summary_begin(method, asked, image_size, 10000);
  summary_start_clock();
  for (const Frame& f : frames) {
    summary_add_frame({f.sequence, f.timestamp_us, f.flags, f.bytesused, f.saved, f.one_colour});
  }
  // A cause is passed on only when there is one, so an ordinary run prints without a closing line
  // about an early end.
  if (cause != kEndNotEarly) summary_end_early(cause, detail);
  testsupport::StdoutCapture out;
  print_capture_summary();
  std::vector<std::string> lines = Lines(out.finish());
  if (!lines.empty()) {
    const size_t in = lines[0].find(", in ");
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a vector. The separate test below then guards the substr calls: a line
    // that holds the five characters of ", in " is long enough for size() - 4 not to wrap.
    EXPECT_NE(in, std::string::npos) << lines[0];
    if (in != std::string::npos) {
      EXPECT_EQ(lines[0].substr(lines[0].size() - 4), " s. ") << lines[0];
      lines[0] = lines[0].substr(0, in);
    }
  }
  return lines;
}

// One row of the parameterised test. The last three members have defaults, so a row that needs
// only `first` must still spell out `asked` and `image_size` before it.
struct StreamCase {
  const char* name;
  std::vector<Frame> frames;
  std::vector<std::string> lines;  // the summary after its first line
  uint32_t asked = 0;              // 0: as many as the frames
  uint32_t image_size = 1000;
  std::string first = {};  // the first line up to " in "; empty: every frame saved
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// StreamCase. Without it, a failing case would be described by a dump of the object's bytes
// instead of its name.
void PrintTo(const StreamCase& c, std::ostream* os)
{
  *os << c.name;
}

// The caller supplies everything between the colon and the final full stop, including the sequence
// range, the list of gaps and any note on repeated frames.
std::string Dropped(const std::string& rest)
{
  return "Frames dropped by the device : " + rest + ". ";
}
const std::string kNoDamage = "Frames flagged as damaged by the device : 0. ";
const std::string kNoShort = "Frames shorter than the image size : 0. ";
const std::string kNoBlank = "Frames of one colour : 0. ";
const std::string kMonotonicEnd = "Timestamps : monotonic clock, taken at the end of the frame. ";
// Smallest and largest interval are equal because both frame builders step by exactly 40000
// microseconds.
const std::string k25Hz =
    "Frame rate : 25.00 Hz measured from the device's timestamps (frame intervals from 40.0 ms to "
    "40.0 ms). ";

std::vector<StreamCase> StreamCases()
{
  std::vector<StreamCase> list;
  list.push_back({"steady",
                  Steady(0, 100),
                  {k25Hz, Dropped("0 (sequence numbers from 0 to 99)"), kNoDamage, kNoShort, kNoBlank, kMonotonicEnd}});
  // From 2 to 5 the frames 3 and 4 are missing, and from 6 to 8 only 7 is, so the total is 2 + 1 =
  // 3. Each gap is named by the last number before it, with its size in brackets.
  list.push_back({"gaps_listed_in_order",
                  Sequences({0, 1, 2, 5, 6, 8}),
                  {k25Hz, Dropped("3 (sequence numbers from 0 to 8, gaps after 2 (2), 6 (1))"), kNoDamage, kNoShort,
                   kNoBlank, kMonotonicEnd}});
  // Eleven even numbers leave ten gaps of one frame. The total still counts all ten, while the
  // list stops at the eighth, so the gaps after 16 and 18 are counted but not named.
  list.push_back({"at_most_eight_gaps_listed",
                  Sequences({0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}),
                  {k25Hz,
                   Dropped("10 (sequence numbers from 0 to 20, gaps after 0 (1), 2 (1), 4 (1), 6 (1), 8 (1), 10 (1), "
                           "12 (1), 14 (1))"),
                   kNoDamage, kNoShort, kNoBlank, kMonotonicEnd}});
  // The sequence wraps from 4294967295 to 0: nothing lost.
  list.push_back(
      {"wrap_around",
       Steady(4294967293U, 6),
       {k25Hz, Dropped("0 (sequence numbers from 4294967293 to 2)"), kNoDamage, kNoShort, kNoBlank, kMonotonicEnd}});
  // The step from 4294967295 to 2 is 3 modulo 2^32, so two frames, 0 and 1, are missing. A signed
  // or widened difference would give a wrong count here.
  list.push_back({"gap_across_the_wrap",
                  Sequences({4294967294U, 4294967295U, 2, 3}),
                  {k25Hz, Dropped("2 (sequence numbers from 4294967294 to 3, gaps after 4294967295 (2))"), kNoDamage,
                   kNoShort, kNoBlank, kMonotonicEnd}});
  // The second 1 and the late 2 are the two frames repeated or out of order. The 2 does not take
  // back the drop counted between 1 and 3, and 4 is compared with 3, the furthest number so far:
  // compared with 2 it would add a second gap.
  list.push_back({"repeated_and_out_of_order",
                  Sequences({0, 1, 1, 3, 2, 4}),
                  {k25Hz, Dropped("1 (sequence numbers from 0 to 4, gaps after 1 (1)), 2 repeated or out of order"),
                   kNoDamage, kNoShort, kNoBlank, kMonotonicEnd}});
  {
    std::vector<Frame> frames = Steady(0, 5);
    // The error bit is added to the flags, not assigned, so the clock bits survive and the
    // timestamp line stays the same.
    frames[1].flags |= V4L2_BUF_FLAG_ERROR;
    frames[3].flags |= V4L2_BUF_FLAG_ERROR;
    list.push_back({"damaged",
                    frames,
                    {k25Hz, Dropped("0 (sequence numbers from 0 to 4)"),
                     "Frames flagged as damaged by the device : 2. ", kNoShort, kNoBlank, kMonotonicEnd}});
  }
  {
    // Against an image size of 1000, the frames of 999 and 0 bytes are short and the one of 1001
    // is not. The empty frame also shows that 0 is reported as a real smallest size.
    std::vector<Frame> frames = Steady(0, 5);
    frames[1].bytesused = 999;
    frames[2].bytesused = 0;
    frames[4].bytesused = 1001;
    list.push_back({"short_frames_and_the_smallest",
                    frames,
                    {k25Hz, Dropped("0 (sequence numbers from 0 to 4)"), kNoDamage,
                     "Frames shorter than the image size : 2 (smallest 0 bytes). ", kNoBlank, kMonotonicEnd}});
    // The same frames with an image size of 0, which turns the length check off. The 0 before it
    // leaves `asked` at its default.
    list.push_back({"compressed_frames_are_never_short",
                    frames,
                    {k25Hz, Dropped("0 (sequence numbers from 0 to 4)"), kNoDamage, kNoShort, kNoBlank, kMonotonicEnd},
                    0,
                    0});
  }
  {
    std::vector<Frame> frames = Steady(0, 4);
    frames[0].one_colour = true;
    frames[2].one_colour = true;
    list.push_back({"one_colour",
                    frames,
                    {k25Hz, Dropped("0 (sequence numbers from 0 to 3)"), kNoDamage, kNoShort,
                     "Frames of one colour : 2. ", kMonotonicEnd}});
  }
  {
    // 0, 40, 30, 30, 100 ms: one step back, one repeat.
    std::vector<Frame> frames = Steady(0, 5);
    // The intervals are 40, -10, 0 and 70 ms. The rate comes from the whole span, 4 intervals in
    // 100 ms or 40.00 Hz, and both the -10 and the 0 count as backwards or repeated.
    frames[1].timestamp_us = 1040000;
    frames[2].timestamp_us = 1030000;
    frames[3].timestamp_us = 1030000;
    frames[4].timestamp_us = 1100000;
    list.push_back({"timestamps_backwards_and_repeated",
                    frames,
                    {"Frame rate : 40.00 Hz measured from the device's timestamps (frame intervals from -10.0 ms to "
                     "70.0 ms). ",
                     Dropped("0 (sequence numbers from 0 to 4)"), kNoDamage, kNoShort, kNoBlank,
                     "Timestamps : monotonic clock, taken at the end of the frame, 2 went backwards or repeated. "}});
  }
  {
    std::vector<Frame> frames = Steady(0, 3);
    frames[1].timestamp_us = 1033000;
    frames[2].timestamp_us = 1083500;
    // Assigned rather than added: the clock type is a multi-bit field, and mixing the monotonic
    // and copy values would name neither. The stamps give intervals of 33.0 and 50.5 ms, so the
    // rate is 2 / 0.0835 s = 23.95 Hz.
    for (Frame& f : frames) f.flags = V4L2_BUF_FLAG_TIMESTAMP_COPY | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
    list.push_back({"copied_at_the_start_of_exposure_with_jitter",
                    frames,
                    {"Frame rate : 23.95 Hz measured from the device's timestamps (frame intervals from 33.0 ms to "
                     "50.5 ms). ",
                     Dropped("0 (sequence numbers from 0 to 2)"), kNoDamage, kNoShort, kNoBlank,
                     "Timestamps : copied from the output, taken at the start of exposure. "}});
  }
  {
    // A single frame has no interval, so the rate line is left out altogether. Starting at 7 does
    // not count as seven dropped frames, since the first number seen is the base.
    std::vector<Frame> frames = Steady(7, 1);
    list.push_back({"one_frame_has_no_rate",
                    frames,
                    {Dropped("0 (sequence numbers from 7 to 7)"), kNoDamage, kNoShort, kNoBlank, kMonotonicEnd}});
  }
  // With no frame there is no sequence range, rate or timestamp line, but the counts are still
  // printed as 0. `asked` has to be given, because its default would ask for as many as the
  // frames, here none.
  list.push_back({"no_frame",
                  {},
                  {Dropped("0"), kNoDamage, kNoShort, kNoBlank},
                  5,
                  1000,
                  "Capture summary : 0 frames captured of 5 asked for, 0 saved"});
  {
    // The unsaved frame still counts as captured and in the rate, so only the first line changes.
    // That line is written out because the default one claims that every frame was saved.
    std::vector<Frame> frames = Steady(0, 4);
    frames[1].saved = false;
    list.push_back({"frames_not_saved",
                    frames,
                    {k25Hz, Dropped("0 (sequence numbers from 0 to 3)"), kNoDamage, kNoShort, kNoBlank, kMonotonicEnd},
                    10,
                    1000,
                    "Capture summary : 4 frames captured of 10 asked for, 3 saved"});
  }
  return list;
}

class SummaryOfAStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SummaryOfAStream, PrintsItsLines)
{
  const StreamCase& c = GetParam();
  const auto n = static_cast<uint32_t>(c.frames.size());
  const uint32_t asked = c.asked != 0 ? c.asked : n;
  std::vector<std::string> lines = Summarise(kSummaryStreaming, asked, c.image_size, c.frames);
  // A fatal check, because lines[0] is read and erased below.
  ASSERT_FALSE(lines.empty());
  const std::string first = c.first.empty() ? "Capture summary : " + std::to_string(n) + " frames captured of " +
                                                  std::to_string(asked) + " asked for, " + std::to_string(n) + " saved"
                                            : c.first;
  EXPECT_EQ(lines[0], first);
  lines.erase(lines.begin());
  EXPECT_EQ(lines, c.lines);
}

// The case name becomes part of the test's name, so each must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Summary, SummaryOfAStream, ::testing::ValuesIn(StreamCases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// Timestamps that tell nothing (all zero, or of no known clock): the rate
// comes from the program's clock, and says so.
TEST(Summary, UnusableTimestampsFallBackToTheProgramsClock)
{
  std::vector<Frame> zero = Steady(0, 3);
  for (Frame& f : zero) f.timestamp_us = 0;
  std::vector<Frame> unknown = Steady(0, 3);
  for (Frame& f : unknown) f.flags = V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN;
  // Both pairs must have the same type for the braced list to compile, hence the explicit
  // std::string in the second. Three zero stamps make two repeated intervals. The unknown-clock
  // frames keep their rising stamps, so nothing is counted as backwards there.
  for (const auto& [frames, stamp] :
       {std::pair{zero, kMonotonicEnd.substr(0, kMonotonicEnd.size() - 2) + ", 2 went backwards or repeated. "},
        std::pair{unknown, std::string("Timestamps : unknown clock, taken at the end of the frame. ")}}) {
    const std::vector<std::string> lines = Summarise(kSummaryStreaming, 3, 1000, frames);
    // Seven lines are the first line, rate, drops, damage, short frames, one colour and
    // timestamps, which puts the timestamp line at index 6.
    ASSERT_EQ(lines.size(), 7U);
    // The measured rate depends on the machine, so only the start of the line and the words around
    // the numbers are compared.
    EXPECT_EQ(lines[1].rfind("Frame rate : ", 0), 0U) << lines[1];
    EXPECT_NE(lines[1].find(" Hz measured by the program's clock (frame intervals from "), std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[6], stamp);
  }
}

// read(): no sequence numbers, flags or device timestamps, so no drop, damage
// or timestamp lines, and the rate is the program's.
TEST(Summary, ReadCaptureHasNoStreamLines)
{
  std::vector<Frame> frames = Steady(0, 3);
  frames[2].bytesused = 10;
  // The error flag is set on purpose: with kSummaryRead it must not bring a damage line.
  frames[2].flags = V4L2_BUF_FLAG_ERROR;
  const std::vector<std::string> lines = Summarise(kSummaryRead, 3, 1000, frames);
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[0], "Capture summary : 3 frames captured of 3 asked for, 3 saved");
  EXPECT_NE(lines[1].find("measured by the program's clock"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "Frames shorter than the image size : 1 (smallest 10 bytes). ");
  EXPECT_EQ(lines[3], kNoBlank);
}

TEST(Summary, EarlyEndCauses)
{
  // `detail` is the errno value for a refused stream start and the signal number for a stop
  // signal. The other causes pass 0.
  struct Cause {
    CaptureEndCause cause;
    int detail;
    const char* text;
  };
  const Cause causes[] = {
      {kEndFrameTimedOut, 0,
       "no frame arrived within 10000 ms: the device delivers nothing (no signal on the input, a stalled pipeline, a "
       "sensor that never started)"},
      {kEndNoBufferQueued, 0, "the device took none of the buffers"},
      {kEndDeviceLost, 0, "the device was unplugged or its driver unbound"},
      {kEndFatalStreamingError, 0, "the device reported a fatal streaming error"},
      {kEndStreamOnRefused, EPIPE,
       "the formats along the device's media pipeline do not match: set them with media-ctl"},
      {kEndStreamOnRefused, ENOSPC, "not enough USB bandwidth for this format, size and rate"},
      {kEndStreamOnRefused, ENOLINK, "no signal, or the receiver cannot lock to it"},
      {kEndStreamOnRefused, ENOLCK, "no signal, or the receiver cannot lock to it"},
      {kEndStreamOnRefused, ENODATA, "no signal, or the receiver cannot lock to it"},
      {kEndStreamOnRefused, EBUSY, "Device or resource busy"},
      {kEndStopSignal, SIGINT, "stopped by SIGINT"},
      {kEndStopSignal, SIGTERM, "stopped by SIGTERM"},
      {kEndStopSignal, SIGHUP, "stopped by SIGHUP"},
  };
  for (const Cause& c : causes) {
    // One frame of the two asked for, so the stream really is incomplete. The cause is expected as
    // the last line, after all the counts.
    const std::vector<std::string> lines = Summarise(kSummaryStreaming, 2, 1000, Steady(0, 1), c.cause, c.detail);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("Capture ended early : ") + c.text + ". ");
  }
}

TEST(Summary, TheFirstCauseNamedIsKept)
{
  summary_begin(kSummaryStreaming, 2, 0, 50);
  // The timeout of 50 given to summary_begin must appear in the text, and the later signal must
  // not replace this cause.
  summary_end_early(kEndFrameTimedOut);
  summary_end_early(kEndStopSignal, SIGINT);
  char text[256];
  capture_end_cause_text(text, sizeof text);
  EXPECT_STREQ(
      text,
      "no frame arrived within 50 ms: the device delivers nothing (no signal on the input, a stalled pipeline, "
      "a sensor that never started)");
}

TEST(Summary, AllSavedComparesWithTheFramesAskedFor)
{
  // The summary's state is shared by the tests in this process, so the test clears whatever an
  // earlier one left before checking the state without a capture.
  reset_capture_summary();
  EXPECT_TRUE(summary_all_saved()) << "no capture ran";
  summary_begin(kSummaryStreaming, 0, 0, 0);
  EXPECT_TRUE(summary_all_saved()) << "nothing asked for";
  summary_begin(kSummaryStreaming, 2, 0, 0);
  // Both frames are marked as saved, so the answer turns from false to true exactly when the
  // second of two arrives.
  summary_add_frame({0, 0, 0, 0, true, false});
  EXPECT_FALSE(summary_all_saved());
  summary_add_frame({1, 0, 0, 0, true, false});
  EXPECT_TRUE(summary_all_saved());
  reset_capture_summary();
}

TEST(Summary, NothingPrintedWithoutACapture)
{
  reset_capture_summary();
  testsupport::StdoutCapture out;
  print_capture_summary();
  EXPECT_EQ(out.finish(), "");
}

TEST(OneColour, StopsAtTheFirstPixelThatDiffers)
{
  struct Case {
    const char* name;
    std::vector<uint8_t> rgb;
    bool one_colour;
  };
  // The second argument of the function is a count of pixels, three bytes each, so the 30 zero
  // bytes are 10 pixels. The case same_bytes_other_order holds the same values in both pixels and
  // must fail, so the comparison has to be byte by byte in order. An image without pixels is
  // expected to be false, not trivially true.
  const Case cases[] = {
      {"black", std::vector<uint8_t>(30, 0), true},
      {"green", {0, 255, 0, 0, 255, 0, 0, 255, 0}, true},
      {"grey", {7, 7, 7, 7, 7, 7}, true},
      {"last_pixel_differs", {1, 2, 3, 1, 2, 3, 1, 2, 4}, false},
      {"first_pixel_differs", {9, 2, 3, 1, 2, 3, 1, 2, 3}, false},
      {"same_bytes_other_order", {1, 2, 3, 2, 3, 1}, false},
      {"one_pixel", {5, 6, 7}, true},
      {"no_pixel", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(image_is_one_colour(c.rgb.data(), c.rgb.size() / 3), c.one_colour) << c.name;
  }
}

}  // namespace
