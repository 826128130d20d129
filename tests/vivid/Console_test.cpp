// What each build of vidprobe printed against vivid, and how it ended. The
// expected texts are vivid's answers (kernel 6.1, one capture node) put into
// the program's report lines.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "GuestRuns.h"

// The expected report lines are long literals, split over source lines.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
namespace vivid {
namespace {

using Lines = std::vector<std::string>;

// Stops without a full stop because the tests append what follows: either the "supports S_STD"
// part in the list of inputs or ". " where the chosen input is reported.
const std::string kInputLine1 =
    "Device video input number : 1, name : TV 0, type identifier : 1, associated tuner number (if tuner) : 0, use a "
    "tuner";
// Input 0, open-ended like kInputLine1 so that a test can add the list's ending or ". ".
const std::string kWebcamLine =
    "Device video input number : 0, name : Webcam 0, type identifier : 2, associated tuner number (if tuner) : 0, is "
    "analog baseband";

// The first entry is the union of the four below it: 7 + 8 + 16 + 224 = 255. The order is that of
// the printed list, and the blocks built from it depend on that order.
const Lines kPalStandards = {
    "     PAL (identifier : 255, frame period : 1/25s (25Hz), total lines per frame including blanking : 625)",
    "     PAL-BG (identifier : 7, frame period : 1/25s (25Hz), total lines per frame including blanking : 625)",
    "     PAL-H (identifier : 8, frame period : 1/25s (25Hz), total lines per frame including blanking : 625)",
    "     PAL-I (identifier : 16, frame period : 1/25s (25Hz), total lines per frame including blanking : 625)",
    "     PAL-DK (identifier : 224, frame period : 1/25s (25Hz), total lines per frame including blanking : 625)",
};

// Begins with a comma because it is glued to a format line right after the image size. The space
// after the last full stop belongs to the printed line and takes part in the comparison.
const std::string kInterlacedTail =
    ", color space identifier : 1, color space : NTSC/PAL SMPTE170M, field identifier : 4, field : images contain "
    "both fields interleaved line by line (M/NTSC transmits the bottom field first, all other standards the top field "
    "first). ";

// vivid keeps the bytes per line that the request carried over from the
// current 720x576 format (1440), so 320x240 YUYV comes with padded rows.
const std::string kFormatUsedTv =
    "Video data format used : 1, video capture type, image width : 320, image height : 240, FOURCC identifier : "
    "1448695129, FOURCC code : YUYV, bytes per line : 1440, image size : 345600 bytes" +
    kInterlacedTail;

// vivid composes: after the format choice the compose rectangle is reported.
const std::string kComposeTv =
    "Video compose rectangle, bounds : (0, 0) 16384 x 8640, default : (0, 0) 320 x 240, rectangle : (0, 0) 320 x "
    "240. ";

// Joins line lists in the order given, so that a block can mix single lines with shared lists such
// as kPalStandards. The parts are copied, and the shared constants stay as they are.
Lines Concat(std::initializer_list<Lines> parts)
{
  Lines all;
  for (const Lines& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Adds nothing to GuestTest; it gives these tests a suite name of their own.
class Console : public GuestTest {};

// Exit status and every warning, error and notice line, run by run.
struct DiagnosticCase {
  // Name of the run, passed to Run and shown in failure messages.
  const char* run;
  // The whole expected list in printed order, repeats included. An empty list means that the run
  // must print no diagnostics at all.
  Lines diagnostics;
  // Kept as text. Cases that leave it out expect "0"; inject_read is the one case that sets
  // another value.
  const char* status = "0";
};

const std::vector<DiagnosticCase> kDiagnosticCases = {
    {"default", {}},
    {"read", {}},
    {"userptr", {}},
    {"format_uyvy", {}},
    {"format_yu12", {}},
    {"format_rgb3", {}},
    {"format_ba81", {}},
    {"format_grey", {}},
    {"format_nv12", {}},
    {"padded_uyvy", {}},
    {"padded_yu12", {}},
    {"padded_rgb3", {}},
    {"padded_ba81", {}},
    {"padded_grey", {}},
    {"padded_nv12", {}},
    {"mplane_default", {}},
    {"mplane_type9", {}},
    {"mplane_ym12", {}},
    {"mplane_nm12", {}},
    {"mplane_userptr", {}},
    {"fmt_yvyu", {}},
    {"fmt_vyuy", {}},
    {"fmt_422p", {}},
    {"fmt_yv12", {}},
    {"fmt_nv21", {}},
    {"fmt_nv16", {}},
    {"fmt_nv61", {}},
    {"fmt_nv24", {}},
    {"fmt_nv42", {}},
    {"fmt_yuvo", {}},
    {"fmt_yuvp", {}},
    {"fmt_y444", {}},
    {"fmt_yuv4", {}},
    {"fmt_ayuv", {}},
    {"fmt_xyuv", {}},
    {"fmt_vuya", {}},
    {"fmt_vuyx", {}},
    {"fmt_yuva", {}},
    {"fmt_yuvx", {}},
    {"fmt_y10", {}},
    {"fmt_y12", {}},
    {"fmt_y16", {}},
    {"fmt_rgb1", {}},
    {"fmt_rgbp", {}},
    {"fmt_rgbr", {}},
    {"fmt_r444", {}},
    {"fmt_xr12", {}},
    {"fmt_ar12", {}},
    {"fmt_rx12", {}},
    {"fmt_ra12", {}},
    {"fmt_xb12", {}},
    {"fmt_ab12", {}},
    {"fmt_bx12", {}},
    {"fmt_ga12", {}},
    {"fmt_rgbo", {}},
    {"fmt_xr15", {}},
    {"fmt_ar15", {}},
    {"fmt_rx15", {}},
    {"fmt_ra15", {}},
    {"fmt_xb15", {}},
    {"fmt_ab15", {}},
    {"fmt_bx15", {}},
    {"fmt_ba15", {}},
    {"fmt_rgbq", {}},
    {"fmt_bgr3", {}},
    {"fmt_bgrh", {}},
    {"fmt_bgr4", {}},
    {"fmt_xr24", {}},
    {"fmt_xb24", {}},
    {"fmt_ar24", {}},
    {"fmt_ab24", {}},
    {"fmt_rx24", {}},
    {"fmt_bx24", {}},
    {"fmt_ra24", {}},
    {"fmt_ba24", {}},
    {"fmt_hsv3", {}},
    {"fmt_hsv4", {}},
    {"fmt_gbrg", {}},
    {"fmt_grbg", {}},
    {"fmt_rggb", {}},
    {"fmt_bg10", {}},
    {"fmt_gb10", {}},
    {"fmt_ba10", {}},
    {"fmt_rg10", {}},
    {"fmt_bg12", {}},
    {"fmt_gb12", {}},
    {"fmt_ba12", {}},
    {"fmt_rg12", {}},
    {"fmt_byr2", {}},
    {"fmt_gb16", {}},
    {"fmt_gr16", {}},
    {"fmt_rg16", {}},
    {"fmt_nm21", {}},
    {"fmt_nm16", {}},
    {"fmt_nm61", {}},
    {"fmt_ym21", {}},
    {"fmt_ym16", {}},
    {"fmt_ym61", {}},
    {"fmt_ym24", {}},
    {"fmt_ym42", {}},
    {"field_seq_tb", {}},
    {"field_seq_bt", {}},
    {"forced_read", {}},
    {"probe_sizes", {}},
    {"tv_frame_sizes", {}},
    {"ntsc", {}},
    // HDMI has timings, not standards: no standard request, no warning.
    {"hdmi", {}},
    {"hdmi_1080p", {}},
    {"hdmi_no_signal", {}},
    {"tv_compose", {}},
    // The webcam input has no standards and no cropping; 320x240 is not one of
    // its sizes.
    {"webcam",
     {"ioctl() VIDIOC_QUERYSTD warning : No data available. ", "ioctl() VIDIOC_G_STD warning : No data available. ",
      "ioctl() VIDIOC_S_STD warning : No data available. ", "ioctl() VIDIOC_G_STD warning : No data available. ",
      "ioctl() VIDIOC_CROPCAP warning : No data available. ",
      "An unsupported video data format setting was specified. "}},
    {"frame_sizes",
     {"ioctl() VIDIOC_S_STD warning : No data available. ", "ioctl() VIDIOC_G_STD warning : No data available. ",
      "ioctl() VIDIOC_CROPCAP warning : No data available. ",
      "An unsupported video data format setting was specified. "}},
    // vivid's error injection. A failed buffer request leaves no buffers: each
    // query, mapping (of length 0), queue, the stream start and every dequeue
    // fail, and so does the unmapping of each failed mapping. No frame asked
    // for was saved: status 1.
    {"inject_reqbufs",
     {"ioctl() VIDIOC_REQBUFS warning : Invalid argument. ",
      "ioctl() VIDIOC_QUERYBUF warning : Invalid argument. ",
      "mmap() warning : Invalid argument. ",
      "ioctl() VIDIOC_QBUF warning : Invalid argument. ",
      "ioctl() VIDIOC_QUERYBUF warning : Invalid argument. ",
      "mmap() warning : Invalid argument. ",
      "ioctl() VIDIOC_QBUF warning : Invalid argument. ",
      "ioctl() VIDIOC_QUERYBUF warning : Invalid argument. ",
      "mmap() warning : Invalid argument. ",
      "ioctl() VIDIOC_QBUF warning : Invalid argument. ",
      "ioctl() VIDIOC_QUERYBUF warning : Invalid argument. ",
      "mmap() warning : Invalid argument. ",
      "ioctl() VIDIOC_QBUF warning : Invalid argument. ",
      "ioctl() VIDIOC_STREAMON warning : Invalid argument. ",
      "ioctl() VIDIOC_DQBUF warning : Invalid argument. ",
      "ioctl() VIDIOC_DQBUF warning : Invalid argument. ",
      "ioctl() VIDIOC_DQBUF warning : Invalid argument. ",
      "munmap() warning : Invalid argument. ",
      "munmap() warning : Invalid argument. ",
      "munmap() warning : Invalid argument. ",
      "munmap() warning : Invalid argument. "},
     "1"},
    // The first buffer is refused; the stream runs on the other three.
    {"inject_qbuf", {"ioctl() VIDIOC_QBUF warning : Invalid argument. "}},
    // The stream does not start: every dequeue fails at once, no frame is
    // saved, status 1.
    {"inject_streamon",
     {"ioctl() VIDIOC_STREAMON warning : Invalid argument. ", "ioctl() VIDIOC_DQBUF warning : Invalid argument. ",
      "ioctl() VIDIOC_DQBUF warning : Invalid argument. ", "ioctl() VIDIOC_DQBUF warning : Invalid argument. "},
     "1"},
    // The one-shot failure of read()'s buffer set-up is met by the frame wait
    // before the first read (videobuf2 sets up read()'s buffers when polled):
    // the poll answers POLLERR, the read that follows sets them up again and
    // the run captures its frames.
    {"inject_read", {}},
    // vivid's stream controls: drops, damage, wrapping numbers and
    // timestamps, the timestamp source warn of nothing.
    {"dropped", {}},
    {"damaged", {}},
    {"wrap_sequence", {}},
    {"wrap_timestamp", {}},
    {"timestamp_soe", {}},
    // A capture node has no video outputs.
    {"outputs",
     {"ioctl() VIDIOC_G_OUTPUT warning : Inappropriate ioctl for device. ",
      "ioctl() VIDIOC_S_OUTPUT warning : Inappropriate ioctl for device. ",
      "ioctl() VIDIOC_G_OUTPUT warning : Inappropriate ioctl for device. "}},
    // Memory type 3 (overlay) is no streaming memory.
    {"memory_other", {"ioctl() VIDIOC_REQBUFS warning : Invalid argument. "}},
    // Contrast is clamped to 255 and the gain follows the automatic gain;
    // vivid has no white balance, colour balance, gamma, sharpness, backlight,
    // power line, hue or white balance automatics.
    {"controls",
     {"An unsupported value was specified. ",
      "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ",
      "An unsupported value was specified. ",
      "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. "}},
    {"hflip",
     {"ioctl() VIDIOC_S_CTRL warning : Invalid argument. ", "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ", "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ", "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ", "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ",
      "An unsupported value was specified. ", "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ", "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ", "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ", "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ", "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ",
      "ioctl() VIDIOC_G_CTRL warning : Invalid argument. "}},
};

// Compares each list as a whole, so a missing, extra or misplaced diagnostic fails just as a wrong
// text does. The checks are non-fatal, so one bad run does not hide the results of the runs after
// it.
TEST_F(Console, EveryRunEndsWithItsStatusAndOnlyTheDiagnosticsVividCallsFor)
{
  for (const DiagnosticCase& c : kDiagnosticCases) {
    // Puts the run's name into each failure below; without it a mismatch in this loop would not
    // show which case it came from.
    SCOPED_TRACE(c.run);
    const GuestRun& run = Run(c.run);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(DiagnosticLines(run), c.diagnostics);
    // A run without any output passes here; this only catches a last line that was cut off before
    // its newline.
    EXPECT_TRUE(run.out.empty() || run.out.back() == '\n') << "output ends in the middle of a line";
  }
}

// Only the driver version is left open, as it follows the kernel; everything else must match to
// the letter. The capabilities number is hex 85230005, and the phrases after it name its bits: 1
// capture, 4 overlay, 10000 tuner, 20000 audio, 1000000 read/write and 4000000 streaming. The bits
// left over, 80200000, get no phrase. The parentheses and the last full stop are escaped because
// they have a meaning of their own in a regular expression.
TEST_F(Console, CapabilityLineShowsVividsCaptureNode)
{
  const GuestRun& run = Run("default");
  // Has to be fatal: lines[0] below does not exist if the run printed nothing.
  ASSERT_FALSE(run.lines.empty());
  static const std::regex capability(
      R"(^Video device name : vivid, bus info : platform:vivid-000, driver name : vivid, driver version : \d+, capabilities identifier : 2233663493, is a video capture device, can do video overlay, has a tuner, has audio support, supports the read\(\) and/or write\(\) I/O methods, supports the streaming I/O methods\. $)");
  EXPECT_TRUE(std::regex_match(run.lines[0], capability)) << run.lines[0];
}

// vivid enumerates standards for the current input only, and the list runs
// while the webcam (input 0) is current: no input gets standard lines.
TEST_F(Console, DefaultRunListsFourInputsAndSelectsTheTvInput)
{
  const GuestRun& run = Run("default");
  // The block spans the change of input: input 0 is current while the list is printed, and input 1
  // is the one used afterwards. Each "supported standards : " title is followed directly by the
  // next input, which is how the empty lists show. The empty string is the blank line that closes
  // the list.
  EXPECT_TRUE(HasBlock(
      run, {"Video device current input number : 0. ", kWebcamLine + ", supported standards : ",
            kInputLine1 + ", supports S_STD (standard choice), supported standards : ",
            "Device video input number : 2, name : S-Video 0, type identifier : 2, associated tuner number (if tuner) "
            ": 0, is analog baseband, supports S_STD (standard choice), supported standards : ",
            "Device video input number : 3, name : HDMI 0, type identifier : 2, associated tuner number (if tuner) : "
            "0, is analog baseband, supports S_DV_TIMINGS, supported standards : ",
            "", "Video input used : 1. ", kInputLine1 + ". "}));
}

TEST_F(Console, DefaultRunSetsPalAndReadsItBack)
{
  const GuestRun& run = Run("default");
  // The same five lines are expected under three titles: the standards sensed, the current one and
  // the one used after setting it. Starting with the line of the chosen input places the block
  // after the switch to input 1, where standards exist.
  EXPECT_TRUE(HasBlock(run, Concat({{kInputLine1 + ". ", "Video device possible sensed standards : "},
                                    kPalStandards,
                                    {"Video device current standard : "},
                                    kPalStandards,
                                    {"Video standard used : "},
                                    kPalStandards})));
}

TEST_F(Console, DefaultRunReportsCurrentFormatFormatListAndFormatUsed)
{
  const GuestRun& run = Run("default");
  // The title is the anchor for the rest of the test: the current format stands one line above it
  // and the list of formats starts one line below.
  const std::size_t title = FindLine(run, "Video device supported data formats : ");
  ASSERT_NE(title, std::string::npos);
  // The index is unsigned, so title - 1 would wrap round to a huge value if the title were the
  // first line.
  ASSERT_GE(title, 1U);
  // The format before the program changes it: 720 YUYV pixels of two bytes make 1440 bytes per
  // line, and 1440 x 576 gives 829440.
  EXPECT_EQ(run.lines[title - 1],
            "Video device current data format type identifier : 1, video capture type, image "
            "width : 720, image height : 576, FOURCC identifier : 1448695129, FOURCC code : "
            "YUYV, bytes per line : 1440, image size : 829440 bytes" +
                kInterlacedTail);

  // One line per format, numbered from 0, each code shown as number and characters.
  static const std::regex format_line(
      R"(^     .+ \(format number : (\d+), type identifier : 1, FOURCC identifier : (\d+), FOURCC code : ([\s\S]{4}), video capture type\)$)");
  // Declared outside the loop because its final value, the position of the blank line after the
  // list, is needed to find the format used.
  std::size_t i = title + 1;
  unsigned index = 0;
  // The blank line ends the list. The bounds check comes first, so a run cut off inside the list
  // ends the loop instead of reading past the last line.
  for (; i < run.lines.size() && !run.lines[i].empty(); ++i, ++index) {
    std::smatch m;
    // Fatal because the groups in m are used right below. The code is matched with [\s\S] rather
    // than a dot, since a dot does not accept line terminators such as a carriage return.
    ASSERT_TRUE(std::regex_match(run.lines[i], m, format_line)) << run.lines[i];
    EXPECT_EQ(std::stoul(m[1]), index);
    const std::string chars = m[3];
    // Rebuilds the number from the characters, the first one in the lowest byte: Y U Y V is 59 55
    // 59 56 in hex, which gives 56595559, or 1448695129. The casts to unsigned char keep a
    // character with its top bit set from being sign-extended over the other bytes. The last one
    // is widened before the shift because moving it up by 24 bits could overflow an int.
    const unsigned long code = static_cast<unsigned char>(chars[0]) | static_cast<unsigned char>(chars[1]) << 8 |
                               static_cast<unsigned char>(chars[2]) << 16 |
                               static_cast<unsigned long>(static_cast<unsigned char>(chars[3])) << 24;
    EXPECT_EQ(std::stoul(m[2]), code) << run.lines[i];
  }
  // index has been raised once per matched line, so it is now the length of the list. The exact
  // number belongs to the driver's version and has to be adapted when vivid gains or loses
  // formats.
  EXPECT_EQ(index, 83U) << "formats vivid offers on the TV input";
  EXPECT_EQ(run.lines[title + 1],
            "     YUYV 4:2:2 (format number : 0, type identifier : 1, FOURCC identifier : "
            "1448695129, FOURCC code : YUYV, video capture type)");
  // i stands on the blank line here, and the format used is the line after it. Its image size
  // counts the padded rows: 1440 x 240 = 345600.
  ASSERT_LT(i + 1, run.lines.size());
  EXPECT_EQ(run.lines[i + 1], kFormatUsedTv);
}

TEST_F(Console, DefaultRunListsVividsStandardControlsAndItsBuffers)
{
  const GuestRun& run = Run("default");
  EXPECT_TRUE(HasBlock(
      run,
      {"Video device standard controls : ",
       // vivid shifts the brightness range by 128 for each input.
       "     Control number : 9963776, name : Brightness, value : 256, type : integer, default value : 256, range : "
       "{128:1:383}",
       "     Control number : 9963777, name : Contrast, value : 128, type : integer, default value : 128, range : "
       "{0:1:255}",
       "     Control number : 9963778, name : Saturation, value : 128, type : integer, default value : 128, range : "
       "{0:1:255}",
       "     Control number : 9963779, name : Hue, value : 0, type : integer, default value : 0, range : {-128:1:128}",
       "     Control number : 9963781, name : Volume, value : 200, type : integer, default value : 200, range : "
       "{0:1:255}",
       "     Control number : 9963785, name : Mute, value : 0, type : boolean, default value : 0",
       "     Control number : 9963794, name : Gain, Automatic, value : 1, type : boolean, default value : 1",
       // The gain is set by the automatic gain, frame by frame.
       "     Control number : 9963795, name : Gain, value : %d, type : integer, default value : 100, range : "
       "{0:1:255}",
       "     Control number : 9963796, name : Horizontal Flip, value : 0, type : boolean, default value : 0",
       "     Control number : 9963797, name : Vertical Flip, value : 0, type : boolean, default value : 0", "",
       "Video device buffers allocated : 4. "}));
  EXPECT_TRUE(EndsWithLine(run, "Video device buffers allocated : 4. "));
}

TEST_F(Console, WebcamRunFallsBackToTheRequestedStandardAndAWebcamSize)
{
  const GuestRun& run = Run("webcam");
  // The blank line in front comes from the end of the list of inputs, so this is the line for the
  // chosen input and not the one in the list.
  EXPECT_TRUE(HasBlock(run, {"", "Video input used : 0. ", kWebcamLine + ". "}));
  // No standard under "used": the read-back failed and vivid lists none.
  EXPECT_TRUE(HasBlock(run, {"ioctl() VIDIOC_G_STD warning : No data available. ",
                             "Video standard used : ", "ioctl() VIDIOC_CROPCAP warning : No data available. "}));
  // The request was 320x240 and the driver answered with 320x180, hence the notice before the
  // format line. The rows are padded here too: 320 YUYV pixels need 640 bytes but 1280 are kept,
  // and 1280 x 180 gives 230400.
  EXPECT_TRUE(HasBlock(
      run, {"An unsupported video data format setting was specified. ",
            "Video data format used : 1, video capture type, image width : 320, image height : 180, FOURCC identifier "
            ": 1448695129, FOURCC code : YUYV, bytes per line : 1280, image size : 230400 bytes, color space "
            "identifier : 8, color space : SRGB, field identifier : 1, field : progressive format. "}));
}

TEST_F(Console, FrameSizeListShowsTheWebcamSizesWithTheirRates)
{
  const GuestRun& run = Run("frame_sizes");
  // A title and six sizes, seven lines in all. The larger the size, the fewer rates it offers:
  // twelve for 320x180 but two for 3840x2160. The order of both sizes and rates is part of the
  // check.
  const Lines sizes = {
      "          Supported resolutions : ",
      "               320x180@1Hz|2Hz|4Hz|5Hz|10Hz|12Hz|15Hz|25Hz|30Hz|40Hz|50Hz|60Hz",
      "               640x360@1Hz|2Hz|4Hz|5Hz|10Hz|12Hz|15Hz|25Hz|30Hz|40Hz",
      "               640x480@1Hz|2Hz|4Hz|5Hz|10Hz|12Hz|15Hz|25Hz",
      "               1280x720@1Hz|2Hz|4Hz|5Hz|10Hz|12Hz",
      "               1920x1080@1Hz|2Hz|4Hz|5Hz",
      "               3840x2160@1Hz|2Hz",
  };
  const std::size_t title = FindLine(run, "Video device supported data formats : ");
  ASSERT_NE(title, std::string::npos);
  // Every format line of the webcam is followed by the same six sizes.
  std::size_t at = title + 1;
  unsigned formats = 0;
  // A format line is known by its five leading spaces and its "(format number : " part. rfind with
  // position 0 tests the prefix only and does not search the rest of the line.
  while (at < run.lines.size() && run.lines[at].rfind("     ", 0) == 0 &&
         run.lines[at].find("(format number : ") != std::string::npos) {
    SCOPED_TRACE(run.lines[at]);
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      // Fatal, so that a list cut off in the middle ends the test instead of reading past the last
      // line.
      ASSERT_LT(at + 1 + k, run.lines.size());
      EXPECT_EQ(run.lines[at + 1 + k], sizes[k]);
    }
    // Skips the format line and the seven lines checked under it, eight in all, which lands on the
    // next format line or on the blank line after the list.
    at += 1 + sizes.size();
    ++formats;
  }
  // The loop also stops at the first line that does not look like a format, so the count is what
  // proves that the whole list was walked.
  EXPECT_EQ(formats, 83U) << "formats vivid offers on the webcam input";
  ASSERT_LT(at, run.lines.size());
  // Together with the count, this shows that nothing else stands between the last size and the end
  // of the list.
  EXPECT_EQ(run.lines[at], "");
}

// On the TV input every format offers one stepwise size range, at the
// standard's rate.
TEST_F(Console, FrameSizeListOfTheTvInputIsOneStepwiseRangePerFormat)
{
  const GuestRun& run = Run("tv_frame_sizes");
  const std::size_t title = FindLine(run, "Video device supported data formats : ");
  ASSERT_NE(title, std::string::npos);
  std::size_t at = title + 1;
  unsigned formats = 0;
  // Each format takes three lines here: its own, the title and one range. Checking at + 2 in
  // advance covers both lines read in the body.
  while (at + 2 < run.lines.size() && run.lines[at].find("(format number : ") != std::string::npos) {
    SCOPED_TRACE(run.lines[at]);
    EXPECT_EQ(run.lines[at + 1], "          Supported resolutions : ");
    // Width and height are each given as {minimum:step:maximum}, so one line covers all sizes. The
    // rate of 25Hz is that of the PAL standards.
    EXPECT_EQ(run.lines[at + 2], "               {16:2:16384}x{16:2:8640}@25Hz");
    at += 3;
    ++formats;
  }
  EXPECT_EQ(formats, 83U);
  // The loop may also have ended because the output ran out, so the position is checked before the
  // line is read.
  ASSERT_LT(at, run.lines.size());
  EXPECT_EQ(run.lines[at], "");
}

TEST_F(Console, NtscIsSetAndReadBackWhole)
{
  const GuestRun& run = Run("ntsc");
  // NTSC is the union of the three standards listed under it: 4096 + 8192 + 32768 = 45056. The
  // period 1001/30000s is about 29.97Hz, printed without its fraction as 29Hz. The format line is
  // the same as under PAL, since the requested 320x240 and the 1440 bytes per line carried over do
  // not depend on the number of lines of the standard.
  EXPECT_TRUE(HasBlock(
      run,
      {"Video standard used : ",
       "     NTSC (identifier : 45056, frame period : 1001/30000s (29Hz), total lines per frame including blanking : "
       "525)",
       "     NTSC-M (identifier : 4096, frame period : 1001/30000s (29Hz), total lines per frame including blanking : "
       "525)",
       "     NTSC-M-JP (identifier : 8192, frame period : 1001/30000s (29Hz), total lines per frame including blanking "
       ": 525)",
       "     NTSC-M-KR (identifier : 32768, frame period : 1001/30000s (29Hz), total lines per frame including "
       "blanking : 525)",
       kFormatUsedTv}));
}

// Probing with VIDIOC_S_FMT: vivid's scaler keeps every size of the grid.
TEST_F(Console, ProbedSizesOfTheTvInput)
{
  const GuestRun& run = Run("probe_sizes");
  Lines block = {
      "     YUYV 4:2:2 (format number : 0, type identifier : 1, FOURCC identifier : 1448695129, FOURCC code "
      ": YUYV, video capture type)",
      "          Supported resolutions : "};
  // Nine widths for each of five heights, 45 lines around 320x240. The width changes fastest:
  // 316x238, 317x238 and so on up to 324x242. Odd sizes are expected as well.
  for (int h = 238; h <= 242; ++h) {
    for (int w = 316; w <= 324; ++w) {
      block.push_back("               " + std::to_string(w) + "x" + std::to_string(h));
    }
  }
  // The next format line closes the block, so a size printed beyond 324x242 would make the
  // comparison fail.
  block.push_back(
      "     UYVY 4:2:2 (format number : 1, type identifier : 1, FOURCC identifier : 1498831189, FOURCC "
      "code : UYVY, video capture type)");
  EXPECT_TRUE(HasBlock(run, block));
  // The format saved before probing is set again: the choice starts from it.
  EXPECT_TRUE(HasBlock(run, {kFormatUsedTv}));
}

TEST_F(Console, ControlListsAndControlChanges)
{
  const GuestRun& run = Run("controls");
  // Controls are printed according to their type: a button has no value, and the bitmask and the
  // integer menu show a bare number without type or range. The bitmask looks negative because it
  // is printed as a signed 32-bit number: -2147475456 is hex 80002000. The menu's items follow its
  // own line, and their numbers need not be consecutive.
  EXPECT_TRUE(HasBlock(
      run,
      {"Video device specific controls : ", "     Control number : 134217728, name : Button",
       "     Control number : 134217729, name : Boolean, value : 1, type : boolean, default value : 1",
       "     Control number : 134217730, name : Integer 32 Bits, value : 0, type : integer, default value : 0, range : "
       "{-2147483648:1:2147483647}",
       // vivid's menu skips item 2 (and item 0 lies below its minimum).
       "     Control number : 134217731, name : Menu, value : 3, type : menu, default value : 3, menu items : ",
       "          [1] Menu Item 1", "          [3] Menu Item 3", "          [4] Menu Item 4",
       "     Control number : 134217732, name : Bitmask, value : -2147475456",
       "     Control number : 134217733, name : Integer Menu, value : 4",
       "     Control number : 134217734, name : Read-Only Integer 32 Bits, value : 0, type : integer, default value : "
       "0, range : {0:1:255}",
       ""}));
  // The three messages that recur in the block below. They are named so that the order of messages
  // and value lines stays readable.
  const std::string unsupported = "An unsupported value was specified. ";
  const std::string s_warning = "ioctl() VIDIOC_S_CTRL warning : Invalid argument. ";
  const std::string g_warning = "ioctl() VIDIOC_G_CTRL warning : Invalid argument. ";
  // Messages come before the value line they belong to. A control the device lacks gives a failed
  // set, a failed read-back and then its line all the same, with the value 0 ("disabled" for the
  // power line filter). A value that was changed gives the "unsupported" notice and the value in
  // force, as for contrast. Brightness, saturation, hue, the two flips and the automatic gain are
  // accepted and print their line alone.
  EXPECT_TRUE(HasBlock(run, {"",
                             "Brightness : 300. ",
                             unsupported,
                             "Contrast : 255. ",
                             "Saturation : 100. ",
                             "Hue : -20. ",
                             s_warning,
                             g_warning,
                             "White balance temperature : 0. ",
                             s_warning,
                             g_warning,
                             "Red balance : 0. ",
                             s_warning,
                             g_warning,
                             "Blue balance : 0. ",
                             s_warning,
                             g_warning,
                             "Gamma : 0. ",
                             unsupported,
                             "Gain : %d. ",
                             s_warning,
                             g_warning,
                             "Sharpness : 0. ",
                             s_warning,
                             g_warning,
                             "Backlight compensation : 0. ",
                             s_warning,
                             g_warning,
                             "Power line frequency filter : disabled. ",
                             "Horizontal flip : 1. ",
                             "Vertical flip : 0. ",
                             s_warning,
                             g_warning,
                             "Auto hue : 0. ",
                             s_warning,
                             g_warning,
                             "Auto white balance : 0. ",
                             "Auto gain : 0. ",
                             "Video device buffers allocated : 4. "}));
}

TEST_F(Console, CaptureMethodLines)
{
  EXPECT_TRUE(EndsWithLine(Run("userptr"), "Video user buffers allocated : 4. "));
  EXPECT_TRUE(EndsWithLine(Run("read"), kComposeTv));
  EXPECT_TRUE(EndsWithLine(Run("memory_other"), "ioctl() VIDIOC_REQBUFS warning : Invalid argument. "));
  // The injected failure is used up by the wait before the first read.
  EXPECT_TRUE(EndsWithLine(Run("inject_read"), kComposeTv));
}

// After a failed buffer request the count is still the one asked for, and
// every step of the capture is still taken; a refused first buffer comes
// right after the count.
TEST_F(Console, InjectedBufferFailuresFollowTheBufferCount)
{
  const GuestRun& run = Run("inject_reqbufs");
  EXPECT_TRUE(
      HasBlock(run, {kFormatUsedTv, kComposeTv, "ioctl() VIDIOC_REQBUFS warning : Invalid argument. ",
                     "Video device buffers allocated : 4. ", "ioctl() VIDIOC_QUERYBUF warning : Invalid argument. "}));
  EXPECT_TRUE(HasBlock(Run("inject_qbuf"), {kFormatUsedTv, kComposeTv, "Video device buffers allocated : 4. ",
                                            "ioctl() VIDIOC_QBUF warning : Invalid argument. "}));
}

TEST_F(Console, ForcedValuesAreReportedAfterTheFormatVividChose)
{
  const GuestRun& run = Run("forced_read");
  EXPECT_TRUE(HasBlock(run, {kFormatUsedTv, kComposeTv,
                             "Because you selected to force user parameters instead of driver values, the following "
                             "values will be used ",
                             "priority : 2, video output number : 0, video input number : 1, standard identifier : "
                             "255, format type identifier : 1, width : 320, height : 240, FOURCC identifier : "
                             "1448695129, FOURCC code : YUYV, field identifier : 0, image size : 307200. ",
                             ""}));
}

TEST_F(Console, PriorityAndOutputsOfACaptureNode)
{
  const GuestRun& run = Run("outputs");
  // The priority is raised from 2 to 3. Neither the failed output calls nor the failed read-back
  // stops the program: it still prints output 0 as used and goes on to the input and the standard.
  EXPECT_TRUE(
      HasBlock(run, {"Video device application current priority : 2. ", "Priority used : 3. ",
                     "ioctl() VIDIOC_G_OUTPUT warning : Inappropriate ioctl for device. ", "",
                     "ioctl() VIDIOC_S_OUTPUT warning : Inappropriate ioctl for device. ",
                     "ioctl() VIDIOC_G_OUTPUT warning : Inappropriate ioctl for device. ", "Video output used : 0. ",
                     "Video input used : 1. ", kInputLine1 + ". ", "Video standard used : "}));
  // Picks up at the title that ends the block above and follows the run to its format line, so the
  // missing outputs leave the standard and the format untouched.
  EXPECT_TRUE(HasBlock(run, Concat({{"Video standard used : "}, kPalStandards, {kFormatUsedTv}})));
}

const std::string kMultiPlanarNotice =
    "The device offers only multi-planar video capture : the video capture multiplanar type is used. ";

// vivid made multi-planar only (multiplanar=2): no single-planar capture and
// no overlay; the program takes the multi-planar type itself and says so
// right after the capability line.
TEST_F(Console, MultiPlanarVividGetsTheMultiPlanarTypeAndAllItsFormats)
{
  const GuestRun& run = Run("mplane_default");
  ASSERT_GE(run.lines.size(), 2U);
  static const std::regex capability(
      R"(^Video device name : vivid, bus info : platform:vivid-000, driver name : vivid, driver version : \d+, capabilities identifier : 2233667584, has a tuner, has audio support, supports the read\(\) and/or write\(\) I/O methods, supports the streaming I/O methods\. $)");
  EXPECT_TRUE(std::regex_match(run.lines[0], capability)) << run.lines[0];
  EXPECT_EQ(run.lines[1], kMultiPlanarNotice);
  for (const char* name : {"mplane_ym12", "mplane_nm12", "mplane_userptr"}) {
    const GuestRun& other = Run(name);
    ASSERT_GE(other.lines.size(), 2U) << name;
    EXPECT_EQ(other.lines[1], kMultiPlanarNotice) << name;
  }
  // The type was given: no choice, no notice.
  EXPECT_EQ(FindLine(Run("mplane_type9"), kMultiPlanarNotice), std::string::npos);

  // The ten multi-planar formats come after the 83 of the single-planar node.
  const std::size_t title = FindLine(run, "Video device supported data formats : ");
  ASSERT_NE(title, std::string::npos);
  unsigned formats = 0;
  for (std::size_t i = title + 1; i < run.lines.size() && !run.lines[i].empty(); ++i, ++formats) {
    EXPECT_NE(run.lines[i].find(", type identifier : 9, "), std::string::npos) << run.lines[i];
    EXPECT_TRUE(run.lines[i].ends_with(", video capture multiplanar type)")) << run.lines[i];
  }
  EXPECT_EQ(formats, 93U);
  EXPECT_TRUE(EndsWithLine(run, "Video device buffers allocated : 4. "));
  EXPECT_TRUE(EndsWithLine(Run("mplane_userptr"), "Video user buffers allocated : 4. "));
}

// What vivid answers to each format choice at 320x240. The request carries
// the current format's 1440 bytes per line (of plane 0), which vivid keeps;
// further planes start from none and get vivid's packed rows.
TEST_F(Console, FormatsVividGivesAt320x240)
{
  struct FormatCase {
    const char* run;
    unsigned type;
    const char* fourcc;
    unsigned sizeimage;
    std::vector<PlaneUsed> planes;  // multi-planar only
  };
  // vivid puts the picture of a one-plane multi-planar format 128 bytes into
  // its buffer (the plane's data offset), counted in the plane's size.
  const std::vector<FormatCase> cases = {
      {"padded_uyvy", 1, "UYVY", 345600, {}},
      {"padded_yu12", 1, "YU12", 518400, {}},
      {"padded_rgb3", 1, "RGB3", 345600, {}},
      {"padded_ba81", 1, "BA81", 345600, {}},
      {"padded_grey", 1, "GREY", 345600, {}},
      {"padded_nv12", 1, "NV12", 518400, {}},
      {"mplane_default", 9, "YUYV", 345728, {{1440, 345728}}},
      {"mplane_type9", 9, "YUYV", 345728, {{1440, 345728}}},
      {"mplane_userptr", 9, "YUYV", 345728, {{1440, 345728}}},
      {"mplane_ym12", 9, "YM12", 384000, {{1440, 345600}, {160, 19200}, {160, 19200}}},
      {"mplane_nm12", 9, "NM12", 384000, {{1440, 345600}, {320, 38400}}},
  };
  const auto check = [](const FormatCase& c) {
    const std::optional<FormatUsed> format = ParseFormatUsed(Run(c.run));
    ASSERT_TRUE(format.has_value()) << "no format report";
    EXPECT_EQ(format->type, c.type);
    EXPECT_EQ(format->width, 320U);
    EXPECT_EQ(format->height, 240U);
    EXPECT_EQ(format->fourcc, c.fourcc);
    EXPECT_EQ(format->bytesperline, 1440U);
    EXPECT_EQ(format->sizeimage, c.sizeimage);
    EXPECT_EQ(format->planes, c.planes);
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.run);
    check(c);
  }
}

// vivid's HDMI input: the range, the detected and current timings, the EDID
// and one line instead of the standard requests; switched to 1080p60 the
// detected timings are applied before the format, so 1920x1080 is taken as
// asked.
TEST_F(Console, HdmiInputReportsAndAppliesItsTimings)
{
  const std::string range =
      "Video device DV timings capabilities : type : 0, width : 16 to 4096, height : 16 to 2160, pixel clock : "
      "14000000 to 775000000 Hz, standards : CEA-861 DMT CVT GTF, capabilities : interlaced progressive. ";
  const std::string current720p =
      "Video device current DV timings, 1280 x 720, progressive, 60.00 Hz, pixel clock : 74250000 Hz. ";
  const std::string edid = "EDID : 2 blocks, manufacturer : LNX, product code : 4660, monitor name : vivid. ";
  const std::string no_standards = "Video input 3 takes DV timings, not standards : no standard is asked. ";
  EXPECT_TRUE(HasBlock(Run("hdmi"), {range,
                                     "Video device detected DV timings, 1280 x 720, progressive, 60.00 Hz, pixel "
                                     "clock : 74250000 Hz. ",
                                     current720p, edid, no_standards}));
  const GuestRun& switched = Run("hdmi_1080p");
  EXPECT_TRUE(HasBlock(
      switched, {range,
                 "Video device detected DV timings, 1920 x 1080, progressive, 60.00 Hz, pixel clock : "
                 "148500000 Hz. ",
                 current720p, "DV timings used, 1920 x 1080, progressive, 60.00 Hz, pixel clock : 148500000 Hz. ", edid,
                 no_standards}));
  const std::optional<FormatUsed> format = ParseFormatUsed(switched);
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(format->width, 1920U);
  EXPECT_EQ(format->height, 1080U);
  EXPECT_TRUE(HasBlock(Run("hdmi_no_signal"),
                       {range, "Video device detected DV timings : none, no link (ENOLINK). ", current720p, edid}));
  for (const char* name : {"hdmi", "hdmi_1080p", "hdmi_no_signal"}) {
    EXPECT_EQ(FindLine(Run(name), "Video standard used : "), std::string::npos) << name;
  }
}

// The signal lost while the run captures: the capture ends at once, its
// cause in the summary, status 1.
TEST_F(Console, ALostHdmiSignalEndsTheCaptureWithItsCause)
{
  const GuestRun& run = Run("hdmi_signal_lost");
  EXPECT_EQ(run.status, "1");
  EXPECT_NE(std::find(run.summary.begin(), run.summary.end(), "Capture ended early : the signal was lost. "),
            run.summary.end())
      << run.out;
}

// The TV input asked for 1280x720: its compose rectangle is still the
// standard's 720x576 and is set to the whole frame.
TEST_F(Console, ComposeRectangleIsSetToTheWholeFrame)
{
  EXPECT_TRUE(HasBlock(Run("tv_compose"),
                       {"Video compose rectangle, bounds : (0, 0) 16384 x 8640, default : (0, 0) 1280 x 720, "
                        "rectangle : (0, 0) 720 x 576. ",
                        "The compose rectangle did not cover the 1280 x 720 frame : it is set to the whole frame. ",
                        "Video compose rectangle used : (0, 0) 1280 x 720. ", "Video device buffers allocated : 4. "}));
}

// vivid's other nodes: the notice right after the capability line, the
// reports, no capture, status 1.
TEST_F(Console, NodesThatAreNotCaptureGetOneNoticeAndNoCapture)
{
  struct NodeCase {
    const char* run;
    const char* notice;
  };
  const NodeCase cases[] = {
      {"meta_node",
       "The device is a metadata capture node, not a video capture node : no frames are captured. The camera's "
       "video node is usually the one before it, /dev/video0. "},
      {"vbi_node", "The device is a VBI capture node, not a video capture node : no frames are captured. "},
      {"radio_node", "The device is a radio receiver node, not a video capture node : no frames are captured. "},
      {"sdr_node",
       "The device is a software defined radio (SDR) receiver node, not a video capture node : no frames are "
       "captured. "},
      {"touch_node", "The device is a touch sensor node, not a video capture node : no frames are captured. "},
      {"output_node", "The device is a video output node, not a video capture node : no frames are captured. "},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.run);
    const GuestRun& run = Run(c.run);
    EXPECT_EQ(run.status, "1");
    ASSERT_GE(run.lines.size(), 2U);
    EXPECT_EQ(run.lines[0].rfind("Video device name : vivid, ", 0), 0U) << run.lines[0];
    EXPECT_EQ(run.lines[1], c.notice);
    bool reported = false;
    for (const std::string& line : run.lines) {
      reported = reported || line.rfind("Video data format used : ", 0) == 0;
      EXPECT_EQ(line.find("buffers allocated"), std::string::npos) << line;
      EXPECT_EQ(line.find("VIDIOC_DQBUF"), std::string::npos) << line;
      EXPECT_NE(line.rfind("read() ", 0), 0U) << line;
    }
    EXPECT_TRUE(reported) << "the format stages ran";
  }
}

}  // namespace
}  // namespace vivid
// NOLINTEND(bugprone-suspicious-missing-comma)
