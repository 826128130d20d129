// The device kinds the virtual camera can be: their records, formats and
// controls, modelled on what UVC webcams, analogue capture cards and the
// kernel's vivid driver report; and the record builders they are made of,
// which tests use too.
#include <linux/media.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vcam/Internal.h"

namespace vcam {
namespace {

// The text zero filled; a text as long as the field fills it whole.
template <size_t N>
void SetText(uint8_t (&field)[N], const std::string& text)
{
  // Clearing first is what terminates a shorter text. The copy stops at N bytes, so a longer text
  // is cut and leaves no terminating zero.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

}  // namespace

v4l2_input make_input(const std::string& name, uint32_t type, v4l2_std_id std, uint32_t status)
{
  v4l2_input in{};
  SetText(in.name, name);
  in.type = type;
  in.std = std;
  in.status = status;
  // A non-empty set of standards is what turns the capability on; a camera input passes 0 and gets
  // none. The index stays 0 until build_model numbers the inputs.
  in.capabilities = std ? V4L2_IN_CAP_STD : 0;
  return in;
}

v4l2_output make_output(const std::string& name, uint32_t type, v4l2_std_id std, uint32_t modulator)
{
  v4l2_output out{};
  SetText(out.name, name);
  out.type = type;
  out.std = std;
  out.modulator = modulator;
  // Same rule as in make_input: the capability follows from std, so the two cannot disagree.
  out.capabilities = std ? V4L2_OUT_CAP_STD : 0;
  return out;
}

v4l2_standard make_standard(v4l2_std_id id, const std::string& name)
{
  // One 525-line bit in id is enough to choose the 525-line timing. PAL-M is among those bits, so
  // it gets 1001/30000 and 525 lines despite its name, while PAL-BG gets 1/25 and 625.
  if (id & V4L2_STD_525_60) return make_standard(id, name, {1001, 30000}, 525);
  return make_standard(id, name, {1, 25}, 625);
}

v4l2_standard make_standard(v4l2_std_id id, const std::string& name, v4l2_fract frameperiod, uint32_t framelines)
{
  v4l2_standard s{};
  s.id = id;
  SetText(s.name, name);
  // The period is in seconds per frame, not frames per second: 1001/30000 is about 29.97 frames a
  // second.
  s.frameperiod = frameperiod;
  s.framelines = framelines;
  return s;
}

Format make_format(uint32_t pixfmt, const std::string& description, std::vector<FrameSize> sizes, uint32_t flags)
{
  Format f;
  // A placeholder for capture devices; build_model overwrites it with the model's buffer type once
  // the profile is filled in.
  f.desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.desc.pixelformat = pixfmt;
  f.desc.flags = flags;
  SetText(f.desc.description, description);
  f.sizes = std::move(sizes);
  return f;
}

// Describes one exact size. The intervals are seconds per frame, so {1, 30} stands for 30 frames a
// second.
FrameSize discrete_size(uint32_t w, uint32_t h, std::vector<v4l2_fract> intervals)
{
  FrameSize s;
  s.type = V4L2_FRMSIZE_TYPE_DISCRETE;
  s.discrete = {w, h};
  s.intervals = std::move(intervals);
  return s;
}

FrameSize stepwise_size(uint32_t min_w, uint32_t max_w, uint32_t step_w, uint32_t min_h, uint32_t max_h,
                        uint32_t step_h, std::vector<v4l2_fract> intervals)
{
  FrameSize s;
  s.type = V4L2_FRMSIZE_TYPE_STEPWISE;
  // The arguments follow the field order of v4l2_frmsize_stepwise, width triple first. They are
  // all uint32_t, so the compiler will not notice a swapped pair.
  s.stepwise = {min_w, max_w, step_w, min_h, max_h, step_h};
  s.intervals = std::move(intervals);
  return s;
}

FrameSize continuous_size(uint32_t min_w, uint32_t max_w, uint32_t min_h, uint32_t max_h,
                          v4l2_frmival_stepwise intervals)
{
  FrameSize s;
  s.type = V4L2_FRMSIZE_TYPE_CONTINUOUS;
  // V4L2 defines a continuous range as a stepwise one with both steps 1, so the steps are fixed
  // here instead of being parameters.
  s.stepwise = {min_w, max_w, 1, min_h, max_h, 1};
  s.interval_type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
  // Unlike the other two builders this one takes a range of intervals, as minimum, maximum and
  // step, and not a list.
  s.interval_range = intervals;
  return s;
}

Control make_control(uint32_t id, uint32_t type, const std::string& name, int32_t min, int32_t max, int32_t step,
                     int32_t def, uint32_t flags)
{
  Control c;
  c.query.id = id;
  c.query.type = type;
  SetText(c.query.name, name);
  c.query.minimum = min;
  c.query.maximum = max;
  c.query.step = step;
  c.query.default_value = def;
  c.query.flags = flags;
  // The control starts at its default, so def has to lie within min and max. Menu entries are not
  // set here; callers that build a menu control add them to the result.
  c.value = def;
  return c;
}

v4l2_dv_timings make_bt_timings(uint32_t width, uint32_t height, uint64_t pixelclock, Porches h, Porches v,
                                uint32_t standards, bool interlaced)
{
  v4l2_dv_timings t{};
  t.type = V4L2_DV_BT_656_1120;
  v4l2_bt_timings& bt = t.bt;
  bt.width = width;
  bt.height = height;
  bt.interlaced = interlaced ? 1 : 0;
  bt.pixelclock = pixelclock;
  bt.hfrontporch = h.front;
  bt.hsync = h.sync;
  bt.hbackporch = h.back;
  bt.vfrontporch = v.front;
  bt.vsync = v.sync;
  bt.vbackporch = v.back;
  if (interlaced) {
    bt.il_vfrontporch = v.front;
    bt.il_vsync = v.sync;
    bt.il_vbackporch = v.back + 1;
  }
  bt.standards = standards;
  return t;
}

v4l2_format format_request(uint32_t type, uint32_t width, uint32_t height, uint32_t pixfmt, uint32_t field)
{
  // Zeroing the whole structure leaves bytesperline and sizeimage at 0. A caller that needs them
  // has to have them filled in afterwards, as build_model does through complete_format.
  v4l2_format f{};
  f.type = type;
  // The type selects the union member. Single-plane capture and output share the pix branch below.
  if (type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE) {
    f.fmt.pix_mp.width = width;
    f.fmt.pix_mp.height = height;
    f.fmt.pix_mp.pixelformat = pixfmt;
    f.fmt.pix_mp.field = field;
  } else {
    f.fmt.pix.width = width;
    f.fmt.pix.height = height;
    f.fmt.pix.pixelformat = pixfmt;
    f.fmt.pix.field = field;
  }
  return f;
}

namespace detail {
namespace {

v4l2_capability Capability(const char* card, uint32_t device_caps)
{
  v4l2_capability cap{};
  SetText(cap.driver, "vcam");
  SetText(cap.card, card);
  SetText(cap.bus_info, "platform:vcam-0");
  // Packed as the kernel packs its version numbers, major, minor and patch: 6.1.0 becomes
  // 0x060100.
  cap.version = (6u << 16) | (1u << 8);
  cap.device_caps = device_caps;
  // V4L2_CAP_DEVICE_CAPS tells programs that the device_caps field is valid, so it belongs in
  // capabilities and is not repeated in device_caps.
  cap.capabilities = device_caps | V4L2_CAP_DEVICE_CAPS;
  return cap;
}

std::vector<v4l2_standard> AnalogueStandards()
{
  // The broad sets NTSC, PAL and SECAM come ahead of their own members, so a program that walks
  // the list and takes the first overlap finds the broad entry. An NTSC-M bit, for example,
  // matches "NTSC" before "NTSC-M".
  return {make_standard(V4L2_STD_NTSC, "NTSC"),
          make_standard(V4L2_STD_NTSC_M, "NTSC-M"),
          make_standard(V4L2_STD_NTSC_M_JP, "NTSC-M-JP"),
          make_standard(V4L2_STD_NTSC_M_KR, "NTSC-M-KR"),
          make_standard(V4L2_STD_PAL, "PAL"),
          make_standard(V4L2_STD_PAL_BG, "PAL-BG"),
          make_standard(V4L2_STD_PAL_H, "PAL-H"),
          make_standard(V4L2_STD_PAL_I, "PAL-I"),
          make_standard(V4L2_STD_PAL_DK, "PAL-DK"),
          make_standard(V4L2_STD_PAL_M, "PAL-M"),
          make_standard(V4L2_STD_PAL_N, "PAL-N"),
          make_standard(V4L2_STD_SECAM, "SECAM"),
          make_standard(V4L2_STD_SECAM_DK, "SECAM-DK"),
          make_standard(V4L2_STD_SECAM_L, "SECAM-L")};
}

// V4L2_STD_PAL does not include the M and N variants, so they are added by name to cover
// everything AnalogueStandards lists.
constexpr v4l2_std_id kAnalogueNorms = V4L2_STD_NTSC | V4L2_STD_PAL | V4L2_STD_PAL_M | V4L2_STD_PAL_N | V4L2_STD_SECAM;

void Webcam(Model& m)
{
  // V4L2_CAP_READWRITE is left out to agree with read_supported = false at the end; change the two
  // together.
  m.cap = Capability("Virtual webcam", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT);
  m.inputs = {make_input("Camera 1", V4L2_INPUT_TYPE_CAMERA, 0, 0)};
  const std::vector<v4l2_fract> normal = {{1, 30}, {1, 15}};
  // A 1280x720 YUYV frame is 1843200 bytes, so 10 frames a second carry 18432000 bytes, exactly
  // the rate of 640x480 at 30. The compressed format below offers 1280x720 at the normal rates.
  const std::vector<v4l2_fract> large = {{1, 10}, {1, 5}};
  m.formats = {
      make_format(V4L2_PIX_FMT_YUYV, "YUYV 4:2:2",
                  {discrete_size(640, 480, normal), discrete_size(352, 288, normal), discrete_size(320, 240, normal),
                   discrete_size(176, 144, normal), discrete_size(160, 120, normal), discrete_size(1280, 720, large)}),
      make_format(V4L2_PIX_FMT_MJPEG, "Motion-JPEG",
                  {discrete_size(1280, 720, normal), discrete_size(640, 480, normal), discrete_size(320, 240, normal)},
                  V4L2_FMT_FLAG_COMPRESSED),
      make_format(V4L2_PIX_FMT_RGB24, "24-bit RGB 8-8-8",
                  {discrete_size(640, 480, normal), discrete_size(320, 240, normal)}),
      make_format(V4L2_PIX_FMT_BGR24, "24-bit BGR 8-8-8",
                  {discrete_size(640, 480, normal), discrete_size(320, 240, normal)}),
      make_format(V4L2_PIX_FMT_RGB565, "16-bit RGB 5-6-5",
                  {discrete_size(640, 480, normal), discrete_size(320, 240, normal)}),
      make_format(V4L2_PIX_FMT_SBGGR8, "8-bit Bayer BGBG/GRGR",
                  {discrete_size(640, 480, normal), discrete_size(320, 240, normal)}),
      make_format(V4L2_PIX_FMT_SGBRG8, "8-bit Bayer GBGB/RGRG",
                  {discrete_size(640, 480, normal), discrete_size(320, 240, normal)}),
  };
  // The starting format and interval are picked from the lists above: 640x480 is a YUYV size and
  // {1, 30} one of its intervals. Keep them in step when editing the lists.
  m.format = format_request(V4L2_BUF_TYPE_VIDEO_CAPTURE, 640, 480, V4L2_PIX_FMT_YUYV);
  m.time_per_frame = {1, 30};
  m.adjust.field = V4L2_FIELD_NONE;
  m.adjust.colorspace = V4L2_COLORSPACE_SRGB;

  Control power = make_control(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 2);
  // The menu indices span the control's range 0 to 2, and the default of 2 selects "60 Hz".
  power.menu = {{0, "Disabled", 0}, {1, "50 Hz", 0}, {2, "60 Hz", 0}};
  // A driver-specific menu that skips an entry, as drivers with a menu skip
  // mask do.
  Control led = make_control(V4L2_CID_PRIVATE_BASE + 1, V4L2_CTRL_TYPE_MENU, "LED Mode", 0, 3, 1, 0);
  // Index 1 lies inside the range 0 to 3 but has no entry, so a program that lists the menu has to
  // step over the gap and not stop there.
  led.menu = {{0, "Off", 0}, {2, "Blink", 0}, {3, "Auto", 0}};
  // The list copies power and led, so their menus must be filled before this point. It also mixes
  // in special cases: a button with no range or value, a disabled control, and a colour
  // temperature that is inactive while automatic white balance defaults to on.
  m.controls = {
      make_control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128),
      make_control(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 255, 1, 32),
      make_control(V4L2_CID_SATURATION, V4L2_CTRL_TYPE_INTEGER, "Saturation", 0, 100, 1, 64),
      make_control(V4L2_CID_HUE, V4L2_CTRL_TYPE_INTEGER, "Hue", -180, 180, 1, 0),
      make_control(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0, 1, 1, 1),
      make_control(V4L2_CID_DO_WHITE_BALANCE, V4L2_CTRL_TYPE_BUTTON, "Do White Balance", 0, 0, 0, 0,
                   V4L2_CTRL_FLAG_WRITE_ONLY),
      make_control(V4L2_CID_GAMMA, V4L2_CTRL_TYPE_INTEGER, "Gamma", 72, 500, 1, 100),
      make_control(V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 255, 1, 0),
      power,
      make_control(V4L2_CID_HUE_AUTO, V4L2_CTRL_TYPE_BOOLEAN, "Hue, Automatic", 0, 1, 1, 0, V4L2_CTRL_FLAG_DISABLED),
      make_control(V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER, "White Balance Temperature", 2800, 6500,
                   10, 4600, V4L2_CTRL_FLAG_INACTIVE),
      make_control(V4L2_CID_SHARPNESS, V4L2_CTRL_TYPE_INTEGER, "Sharpness", 0, 7, 1, 3),
      make_control(V4L2_CID_BACKLIGHT_COMPENSATION, V4L2_CTRL_TYPE_INTEGER, "Backlight Compensation", 0, 2, 1, 1),
      make_control(V4L2_CID_PRIVATE_BASE, V4L2_CTRL_TYPE_INTEGER, "LED Brightness", 0, 10, 1, 5),
      led,
  };
  m.read_supported = false;
}

void Tv(Model& m)
{
  m.cap = Capability("Virtual TV capture card", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_TUNER | V4L2_CAP_READWRITE |
                                                    V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT);
  v4l2_input tuner = make_input("Television", V4L2_INPUT_TYPE_TUNER, kAnalogueNorms, 0);
  // An index into m.tuners, which gets a single entry below.
  tuner.tuner = 0;
  // The three inputs report different states: no error flags on the tuner, no signal on Composite,
  // and a signal without colour or horizontal lock on S-Video.
  m.inputs = {
      tuner, make_input("Composite", V4L2_INPUT_TYPE_CAMERA, kAnalogueNorms, V4L2_IN_ST_NO_SIGNAL),
      make_input("S-Video", V4L2_INPUT_TYPE_CAMERA, kAnalogueNorms, V4L2_IN_ST_NO_COLOR | V4L2_IN_ST_NO_H_LOCK)};
  m.standards = AnalogueStandards();
  m.std_supported = true;
  m.querystd_supported = true;
  // The selected standard has 525 lines and the sensed one 625, so the two disagree from the
  // start.
  m.current_std = V4L2_STD_NTSC_M;
  m.sensed_std = V4L2_STD_PAL_BG;

  v4l2_tuner t{};
  SetText(t.name, "Television");
  t.type = V4L2_TUNER_ANALOG_TV;
  t.capability = V4L2_TUNER_CAP_NORM | V4L2_TUNER_CAP_STEREO | V4L2_TUNER_CAP_FREQ_BANDS;
  // Without V4L2_TUNER_CAP_LOW, V4L2 counts frequencies in units of 62.5 kHz, 16 to the megahertz.
  // The range of 44 to 958 MHz is thus stored as 704 to 15328.
  t.rangelow = 44 * 16;
  t.rangehigh = 958 * 16;
  t.rxsubchans = V4L2_TUNER_SUB_MONO | V4L2_TUNER_SUB_STEREO;
  t.audmode = V4L2_TUNER_MODE_STEREO;
  // The top of V4L2's 0 to 65535 scale for signal strength.
  t.signal = 0xffff;
  m.tuners = {t};
  // In the tuner's units: 62 MHz is 992, inside the range set above.
  m.frequency = 62 * 16;

  m.crop_supported = true;
  m.cropcap.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  m.cropcap.bounds = {0, 0, 720, 480};
  // Centred in the bounds: 8 columns are left out on the left, and 8 + 704 = 712 leaves another 8
  // on the right.
  m.cropcap.defrect = {8, 0, 704, 480};
  // V4L2 gives this as height over width, so 704 columns become 704 * 10 / 11 = 640 square pixels,
  // which makes 640x480, a 4:3 picture.
  m.cropcap.pixelaspect = {11, 10};
  // Cropping starts at the full bounds, which are wider than the default rectangle.
  m.crop = {0, 0, 720, 480};

  const std::vector<v4l2_fract> rates = {{1001, 30000}, {1, 25}};
  // Heights reach 576 so that 625-line pictures fit, although the device starts at 480. The ranges
  // differ in kind on purpose of coverage: UYVY is continuous in size and interval, the others
  // step. Each maximum lies on its step, for example 48 + 42 * 16 = 720 for YUV420.
  m.formats = {
      make_format(V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {stepwise_size(48, 720, 4, 32, 576, 2, rates)}),
      make_format(V4L2_PIX_FMT_UYVY, "UYVY 4:2:2", {continuous_size(48, 720, 32, 576, {{1, 50}, {1, 1}, {1, 1}})}),
      make_format(V4L2_PIX_FMT_YUV420, "Planar YUV 4:2:0", {stepwise_size(48, 720, 16, 32, 576, 16, rates)}),
      make_format(V4L2_PIX_FMT_GREY, "8-bit Greyscale", {stepwise_size(48, 720, 2, 32, 576, 2, rates)}),
  };
  m.format = format_request(V4L2_BUF_TYPE_VIDEO_CAPTURE, 720, 480, V4L2_PIX_FMT_UYVY);
  m.time_per_frame = {1001, 30000};
  m.adjust.field = V4L2_FIELD_INTERLACED;
  m.adjust.colorspace = V4L2_COLORSPACE_SMPTE170M;

  // The volume step of 655 is 65535 / 100 rounded down, so one step is about one percent of the
  // range.
  m.controls = {
      make_control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128),
      make_control(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 255, 1, 128),
      make_control(V4L2_CID_SATURATION, V4L2_CTRL_TYPE_INTEGER, "Saturation", 0, 255, 1, 128),
      make_control(V4L2_CID_HUE, V4L2_CTRL_TYPE_INTEGER, "Hue", -128, 127, 1, 0),
      make_control(V4L2_CID_AUDIO_VOLUME, V4L2_CTRL_TYPE_INTEGER, "Volume", 0, 65535, 655, 58880),
      make_control(V4L2_CID_AUDIO_MUTE, V4L2_CTRL_TYPE_BOOLEAN, "Mute", 0, 1, 1, 0),
      make_control(V4L2_CID_CHROMA_AGC, V4L2_CTRL_TYPE_BOOLEAN, "Chroma AGC", 0, 1, 1, 1),
  };
  m.read_supported = true;
}

void OutputDevice(Model& m)
{
  m.cap = Capability("Virtual video output",
                     V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_MODULATOR | V4L2_CAP_READWRITE | V4L2_CAP_STREAMING);
  // An output device has no inputs to list, so the input side is switched off and the output side
  // on.
  m.inputs_supported = false;
  m.outputs_supported = true;
  // The last argument is an index into m.modulators and matters for the RF output, whose type is
  // the modulator one; the single modulator below is number 0.
  m.outputs = {make_output("Composite", V4L2_OUTPUT_TYPE_ANALOG, V4L2_STD_NTSC | V4L2_STD_PAL, 0),
               make_output("S-Video", V4L2_OUTPUT_TYPE_ANALOG, V4L2_STD_NTSC | V4L2_STD_PAL, 0),
               make_output("RF Modulator", V4L2_OUTPUT_TYPE_MODULATOR, V4L2_STD_PAL | V4L2_STD_SECAM, 0)};
  m.current_output = 0;
  m.standards = AnalogueStandards();
  m.std_supported = true;
  m.querystd_supported = false;
  // PAL has 625 lines at 25 frames a second, which the 720x576 format and the {1, 25} interval
  // below match. Change the three together.
  m.current_std = V4L2_STD_PAL;

  v4l2_modulator mod{};
  SetText(mod.name, "RF Modulator");
  mod.capability = V4L2_TUNER_CAP_NORM;
  // The same 62.5 kHz units as for the TV card's tuner, since V4L2_TUNER_CAP_LOW is not set here
  // either.
  mod.rangelow = 44 * 16;
  mod.rangehigh = 958 * 16;
  mod.txsubchans = V4L2_TUNER_SUB_MONO;
  mod.type = V4L2_TUNER_ANALOG_TV;
  m.modulators = {mod};
  m.frequency = 62 * 16;

  // build_model copies this type into the format descriptions, which make_format marked as
  // capture. The format_request below has to name the same type.
  m.buffer_type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  const std::vector<v4l2_fract> rates = {{1, 25}, {1001, 30000}};
  m.formats = {make_format(V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {stepwise_size(48, 720, 2, 32, 576, 2, rates)}),
               make_format(V4L2_PIX_FMT_RGB24, "24-bit RGB 8-8-8", {stepwise_size(48, 720, 2, 32, 576, 2, rates)})};
  m.format = format_request(V4L2_BUF_TYPE_VIDEO_OUTPUT, 720, 576, V4L2_PIX_FMT_YUYV);
  m.time_per_frame = {1, 25};
  m.adjust.field = V4L2_FIELD_INTERLACED;
  m.adjust.colorspace = V4L2_COLORSPACE_SMPTE170M;
  // V4L2_CAP_READWRITE covers read() and write() alike, so announcing it for an output does not
  // conflict with this.
  m.read_supported = false;
}

void AllFormats(Model& m)
{
  m.cap = Capability("Virtual camera, all formats",
                     V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT);
  m.inputs = {make_input("Pattern generator", V4L2_INPUT_TYPE_CAMERA, 0, 0)};
  const std::vector<v4l2_fract> rates = {{1, 30}, {1, 15}};
  struct Entry {
    const char* description;
    uint32_t pixfmt;
    uint32_t step_w, step_h;
    uint32_t flags;
  };
  static const Entry kEntries[] = {
      // With a converter of their own.
      {"16-bit A/XRGB 1-5-5-5", V4L2_PIX_FMT_RGB555, 1, 1, 0},
      {"16-bit RGB 5-6-5", V4L2_PIX_FMT_RGB565, 1, 1, 0},
      {"32-bit A/XRGB 8-8-8-8", V4L2_PIX_FMT_RGB32, 1, 1, 0},
      {"32-bit BGRA/X 8-8-8-8", V4L2_PIX_FMT_BGR32, 1, 1, 0},
      {"24-bit RGB 8-8-8", V4L2_PIX_FMT_RGB24, 1, 1, 0},
      {"24-bit BGR 8-8-8", V4L2_PIX_FMT_BGR24, 1, 1, 0},
      {"8-bit Greyscale", V4L2_PIX_FMT_GREY, 1, 1, 0},
      {"YUYV 4:2:2", V4L2_PIX_FMT_YUYV, 2, 1, 0},
      {"UYVY 4:2:2", V4L2_PIX_FMT_UYVY, 2, 1, 0},
      {"YUV 4:1:1 (Packed)", V4L2_PIX_FMT_Y41P, 8, 1, 0},
      {"Planar YUV 4:2:0", V4L2_PIX_FMT_YUV420, 2, 2, 0},
      {"Planar YVU 4:2:0", V4L2_PIX_FMT_YVU420, 2, 2, 0},
      {"Planar YUV 4:1:1", V4L2_PIX_FMT_YUV411P, 4, 1, 0},
      {"Planar YUV 4:1:0", V4L2_PIX_FMT_YUV410, 4, 4, 0},
      {"Planar YVU 4:1:0", V4L2_PIX_FMT_YVU410, 4, 4, 0},
      {"Planar YUV 4:2:2", V4L2_PIX_FMT_YUV422P, 2, 1, 0},
      {"8-bit Bayer BGBG/GRGR", V4L2_PIX_FMT_SBGGR8, 2, 2, 0},
      {"8-bit Bayer GBGB/RGRG", V4L2_PIX_FMT_SGBRG8, 2, 2, 0},
      {"GSPCA SN9C10X", V4L2_PIX_FMT_SN9C10X, 2, 2, V4L2_FMT_FLAG_COMPRESSED},
      // Shown as grey by earlier versions of the program, in colour (or
      // as grey for the grey codes) since.
      {"Y/CbCr 4:2:0", V4L2_PIX_FMT_NV12, 2, 2, 0},
      {"Y/CrCb 4:2:0", V4L2_PIX_FMT_NV21, 2, 2, 0},
      {"Y/CbCr 4:2:2", V4L2_PIX_FMT_NV16, 2, 1, 0},
      {"10-bit Greyscale", V4L2_PIX_FMT_Y10, 1, 1, 0},
      {"16-bit Greyscale", V4L2_PIX_FMT_Y16, 1, 1, 0},
      {"8-bit Bayer GRGR/BGBG", V4L2_PIX_FMT_SGRBG8, 2, 2, 0},
      {"8-bit Bayer RGRG/GBGB", V4L2_PIX_FMT_SRGGB8, 2, 2, 0},
      {"10-bit Bayer BGBG/GRGR", V4L2_PIX_FMT_SBGGR10, 2, 2, 0},
      {"8-bit RGB 3-3-2", V4L2_PIX_FMT_RGB332, 1, 1, 0},
      {"16-bit A/XRGB 4-4-4-4", V4L2_PIX_FMT_RGB444, 1, 1, 0},
      {"16-bit RGB 5-6-5 BE", V4L2_PIX_FMT_RGB565X, 1, 1, 0},
      {"16-bit Bayer BGBG/GRGR", V4L2_PIX_FMT_SBGGR16, 2, 2, 0},
      // The formats of today's devices.
      {"Y/CrCb 4:2:2", V4L2_PIX_FMT_NV61, 2, 1, 0},
      {"Y/CbCr 4:4:4", V4L2_PIX_FMT_NV24, 1, 1, 0},
      {"Y/CrCb 4:4:4", V4L2_PIX_FMT_NV42, 1, 1, 0},
      {"10-bit Y/UV 4:2:0", V4L2_PIX_FMT_P010, 2, 2, 0},
      {"YVYU 4:2:2", V4L2_PIX_FMT_YVYU, 2, 1, 0},
      {"VYUY 4:2:2", V4L2_PIX_FMT_VYUY, 2, 1, 0},
      {"YYUV 4:2:2", V4L2_PIX_FMT_YYUV, 2, 1, 0},
      {"24-bit YUV 4:4:4 8-8-8", V4L2_PIX_FMT_YUV24, 1, 1, 0},
      {"16-bit A/XYUV 4-4-4-4", V4L2_PIX_FMT_YUV444, 1, 1, 0},
      {"16-bit A/XYUV 1-5-5-5", V4L2_PIX_FMT_YUV555, 1, 1, 0},
      {"16-bit YUV 5-6-5", V4L2_PIX_FMT_YUV565, 1, 1, 0},
      {"32-bit A/XYUV 8-8-8-8", V4L2_PIX_FMT_YUV32, 1, 1, 0},
      {"32-bit AYUV 8-8-8-8", V4L2_PIX_FMT_AYUV32, 1, 1, 0},
      {"32-bit XYUV 8-8-8-8", V4L2_PIX_FMT_XYUV32, 1, 1, 0},
      {"32-bit VUYA 8-8-8-8", V4L2_PIX_FMT_VUYA32, 1, 1, 0},
      {"32-bit VUYX 8-8-8-8", V4L2_PIX_FMT_VUYX32, 1, 1, 0},
      {"32-bit YUVA 8-8-8-8", V4L2_PIX_FMT_YUVA32, 1, 1, 0},
      {"32-bit YUVX 8-8-8-8", V4L2_PIX_FMT_YUVX32, 1, 1, 0},
      {"16-bit XRGB 4-4-4-4", V4L2_PIX_FMT_XRGB444, 1, 1, 0},
      {"16-bit ARGB 4-4-4-4", V4L2_PIX_FMT_ARGB444, 1, 1, 0},
      {"16-bit RGBX 4-4-4-4", V4L2_PIX_FMT_RGBX444, 1, 1, 0},
      {"16-bit RGBA 4-4-4-4", V4L2_PIX_FMT_RGBA444, 1, 1, 0},
      {"16-bit XBGR 4-4-4-4", V4L2_PIX_FMT_XBGR444, 1, 1, 0},
      {"16-bit ABGR 4-4-4-4", V4L2_PIX_FMT_ABGR444, 1, 1, 0},
      {"16-bit BGRX 4-4-4-4", V4L2_PIX_FMT_BGRX444, 1, 1, 0},
      {"16-bit BGRA 4-4-4-4", V4L2_PIX_FMT_BGRA444, 1, 1, 0},
      {"16-bit XRGB 1-5-5-5", V4L2_PIX_FMT_XRGB555, 1, 1, 0},
      {"16-bit ARGB 1-5-5-5", V4L2_PIX_FMT_ARGB555, 1, 1, 0},
      {"16-bit RGBX 5-5-5-1", V4L2_PIX_FMT_RGBX555, 1, 1, 0},
      {"16-bit RGBA 5-5-5-1", V4L2_PIX_FMT_RGBA555, 1, 1, 0},
      {"16-bit XBGR 1-5-5-5", V4L2_PIX_FMT_XBGR555, 1, 1, 0},
      {"16-bit ABGR 1-5-5-5", V4L2_PIX_FMT_ABGR555, 1, 1, 0},
      {"16-bit BGRX 5-5-5-1", V4L2_PIX_FMT_BGRX555, 1, 1, 0},
      {"16-bit BGRA 5-5-5-1", V4L2_PIX_FMT_BGRA555, 1, 1, 0},
      {"16-bit RGB 5-5-5 BE", V4L2_PIX_FMT_RGB555X, 1, 1, 0},
      {"16-bit XRGB 1-5-5-5 BE", V4L2_PIX_FMT_XRGB555X, 1, 1, 0},
      {"16-bit ARGB 1-5-5-5 BE", V4L2_PIX_FMT_ARGB555X, 1, 1, 0},
      {"18-bit BGRX 6-6-6-14", V4L2_PIX_FMT_BGR666, 1, 1, 0},
      {"32-bit BGRX 8-8-8-8", V4L2_PIX_FMT_XBGR32, 1, 1, 0},
      {"32-bit BGRA 8-8-8-8", V4L2_PIX_FMT_ABGR32, 1, 1, 0},
      {"32-bit RGBX 8-8-8-8", V4L2_PIX_FMT_RGBX32, 1, 1, 0},
      {"32-bit RGBA 8-8-8-8", V4L2_PIX_FMT_RGBA32, 1, 1, 0},
      {"32-bit XRGB 8-8-8-8", V4L2_PIX_FMT_XRGB32, 1, 1, 0},
      {"32-bit ARGB 8-8-8-8", V4L2_PIX_FMT_ARGB32, 1, 1, 0},
      {"32-bit XBGR 8-8-8-8", V4L2_PIX_FMT_BGRX32, 1, 1, 0},
      {"32-bit ABGR 8-8-8-8", V4L2_PIX_FMT_BGRA32, 1, 1, 0},
      {"24-bit HSV 8-8-8", V4L2_PIX_FMT_HSV24, 1, 1, 0},
      {"32-bit XHSV 8-8-8-8", V4L2_PIX_FMT_HSV32, 1, 1, 0},
      {"12-bit Greyscale", V4L2_PIX_FMT_Y12, 1, 1, 0},
      {"14-bit Greyscale", V4L2_PIX_FMT_Y14, 1, 1, 0},
      {"16-bit Greyscale BE", V4L2_PIX_FMT_Y16_BE, 1, 1, 0},
      {"10-bit Greyscale (MIPI Packed)", V4L2_PIX_FMT_Y10P, 4, 1, 0},
      {"12-bit Greyscale (MIPI Packed)", v4l2_fourcc('Y', '1', '2', 'P'), 2, 1, 0},
      {"14-bit Greyscale (MIPI Packed)", v4l2_fourcc('Y', '1', '4', 'P'), 4, 1, 0},
      {"10-bit Greyscale (Packed)", V4L2_PIX_FMT_Y10BPACK, 4, 1, 0},
      {"10-bit Bayer GBGB/RGRG", V4L2_PIX_FMT_SGBRG10, 2, 2, 0},
      {"10-bit Bayer GRGR/BGBG", V4L2_PIX_FMT_SGRBG10, 2, 2, 0},
      {"10-bit Bayer RGRG/GBGB", V4L2_PIX_FMT_SRGGB10, 2, 2, 0},
      {"12-bit Bayer BGBG/GRGR", V4L2_PIX_FMT_SBGGR12, 2, 2, 0},
      {"12-bit Bayer GBGB/RGRG", V4L2_PIX_FMT_SGBRG12, 2, 2, 0},
      {"12-bit Bayer GRGR/BGBG", V4L2_PIX_FMT_SGRBG12, 2, 2, 0},
      {"12-bit Bayer RGRG/GBGB", V4L2_PIX_FMT_SRGGB12, 2, 2, 0},
      {"14-bit Bayer BGBG/GRGR", V4L2_PIX_FMT_SBGGR14, 2, 2, 0},
      {"14-bit Bayer GBGB/RGRG", V4L2_PIX_FMT_SGBRG14, 2, 2, 0},
      {"14-bit Bayer GRGR/BGBG", V4L2_PIX_FMT_SGRBG14, 2, 2, 0},
      {"14-bit Bayer RGRG/GBGB", V4L2_PIX_FMT_SRGGB14, 2, 2, 0},
      {"16-bit Bayer GBGB/RGRG", V4L2_PIX_FMT_SGBRG16, 2, 2, 0},
      {"16-bit Bayer GRGR/BGBG", V4L2_PIX_FMT_SGRBG16, 2, 2, 0},
      {"16-bit Bayer RGRG/GBGB", V4L2_PIX_FMT_SRGGB16, 2, 2, 0},
      {"10-bit Bayer BGBG/GRGR Packed", V4L2_PIX_FMT_SBGGR10P, 4, 2, 0},
      {"10-bit Bayer GBGB/RGRG Packed", V4L2_PIX_FMT_SGBRG10P, 4, 2, 0},
      {"10-bit Bayer GRGR/BGBG Packed", V4L2_PIX_FMT_SGRBG10P, 4, 2, 0},
      {"10-bit Bayer RGRG/GBGB Packed", V4L2_PIX_FMT_SRGGB10P, 4, 2, 0},
      {"12-bit Bayer BGBG/GRGR Packed", V4L2_PIX_FMT_SBGGR12P, 2, 2, 0},
      {"12-bit Bayer GBGB/RGRG Packed", V4L2_PIX_FMT_SGBRG12P, 2, 2, 0},
      {"12-bit Bayer GRGR/BGBG Packed", V4L2_PIX_FMT_SGRBG12P, 2, 2, 0},
      {"12-bit Bayer RGRG/GBGB Packed", V4L2_PIX_FMT_SRGGB12P, 2, 2, 0},
      {"14-bit Bayer BGBG/GRGR Packed", V4L2_PIX_FMT_SBGGR14P, 4, 2, 0},
      {"14-bit Bayer GBGB/RGRG Packed", V4L2_PIX_FMT_SGBRG14P, 4, 2, 0},
      {"14-bit Bayer GRGR/BGBG Packed", V4L2_PIX_FMT_SGRBG14P, 4, 2, 0},
      {"14-bit Bayer RGRG/GBGB Packed", V4L2_PIX_FMT_SRGGB14P, 4, 2, 0},
      // Copied through raw by the program.
      {"4-bit Greyscale", V4L2_PIX_FMT_Y4, 1, 1, 0},
      {"Motion-JPEG", V4L2_PIX_FMT_MJPEG, 16, 16, V4L2_FMT_FLAG_COMPRESSED},
      {"Vendor format", v4l2_fourcc('X', 'V', 'C', 'M'), 1, 1, 0},
  };
  for (const Entry& e : kEntries) {
    m.formats.push_back(
        make_format(e.pixfmt, e.description, {stepwise_size(16, 1920, e.step_w, 16, 1088, e.step_h, rates)}, e.flags));
  }
  m.format = format_request(V4L2_BUF_TYPE_VIDEO_CAPTURE, 640, 480, V4L2_PIX_FMT_RGB24);
  m.time_per_frame = {1, 30};
  m.adjust.field = V4L2_FIELD_NONE;
  m.adjust.colorspace = V4L2_COLORSPACE_SRGB;
  m.controls = {
      make_control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128),
      make_control(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 255, 1, 128),
  };
  m.read_supported = true;
}

// What SoC camera pipelines and many PCIe/HDMI capture cards expose (and
// vivid with multiplanar=2): multi-planar capture only.
void Multiplanar(Model& m)
{
  // Plain V4L2_CAP_VIDEO_CAPTURE is absent, so a program that looks just for single-plane capture
  // will not take this for a capture device.
  m.cap = Capability("Virtual multi-planar camera",
                     V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_READWRITE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT);
  m.inputs = {make_input("Sensor", V4L2_INPUT_TYPE_CAMERA, 0, 0)};
  const std::vector<v4l2_fract> rates = {{1, 30}, {1, 15}};
  // YUV420 and YUV420M hold the same three planes, but memory_planes gives 1 for the first and 3
  // for the second. With NV12M at 2, the list covers one, two and three memory planes.
  m.formats = {
      make_format(V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {stepwise_size(16, 1920, 2, 16, 1080, 2, rates)}),
      make_format(V4L2_PIX_FMT_YUV420, "Planar YUV 4:2:0", {stepwise_size(16, 1920, 2, 16, 1080, 2, rates)}),
      make_format(V4L2_PIX_FMT_NV12M, "Y/CbCr 4:2:0 (N-C)", {stepwise_size(16, 1920, 2, 16, 1080, 2, rates)}),
      make_format(V4L2_PIX_FMT_YUV420M, "Planar YUV 4:2:0 (N-C)", {stepwise_size(16, 1920, 2, 16, 1080, 2, rates)}),
  };
  m.buffer_type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  // The type must equal buffer_type, as it makes format_request fill pix_mp. Rows of 640 YUYV
  // pixels take 1280 bytes, 20 bursts of 64, so the starting format needs no padding.
  m.format = format_request(V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE, 640, 480, V4L2_PIX_FMT_YUYV);
  m.time_per_frame = {1, 30};
  m.adjust.field = V4L2_FIELD_NONE;
  m.adjust.colorspace = V4L2_COLORSPACE_SRGB;
  // The DMA engine writes rows of whole 64-byte bursts: 320-wide YUYV rows
  // (640 bytes) fit, 328-wide ones (656) are padded to 704.
  m.adjust.row_alignment = 64;
  m.controls = {
      make_control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128),
      make_control(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 255, 1, 128),
  };
  m.read_supported = true;
}

// An HDMI receiver without scaler, as TC358743 and vivid's HDMI input: the
// source sends 1080p60 while 720p60 is still in force (another program, or
// the source before it switched), and another program left the compose
// rectangle at 320x240.
void Hdmi(Model& m)
{
  m.cap = Capability("Virtual HDMI receiver",
                     V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT);
  v4l2_input hdmi = make_input("HDMI 0", V4L2_INPUT_TYPE_CAMERA, 0, 0);
  hdmi.capabilities = V4L2_IN_CAP_DV_TIMINGS;
  m.inputs = {hdmi};
  m.dv_supported = true;
  m.dv_cap.type = V4L2_DV_BT_656_1120;
  m.dv_cap.bt.min_width = 640;
  m.dv_cap.bt.max_width = 1920;
  m.dv_cap.bt.min_height = 480;
  m.dv_cap.bt.max_height = 1080;
  m.dv_cap.bt.min_pixelclock = 25000000;
  m.dv_cap.bt.max_pixelclock = 165000000;
  m.dv_cap.bt.standards = V4L2_DV_BT_STD_CEA861 | V4L2_DV_BT_STD_DMT;
  m.dv_cap.bt.capabilities = V4L2_DV_BT_CAP_PROGRESSIVE | V4L2_DV_BT_CAP_REDUCED_BLANKING;
  const uint32_t cea = V4L2_DV_BT_STD_CEA861;
  m.dv_list = {make_bt_timings(640, 480, 25175000, {16, 96, 48}, {10, 2, 33}, V4L2_DV_BT_STD_DMT),
               make_bt_timings(1280, 720, 74250000, {110, 40, 220}, {5, 5, 20}, cea),
               make_bt_timings(1920, 1080, 74250000, {88, 44, 148}, {4, 5, 36}, cea),
               make_bt_timings(1920, 1080, 148500000, {88, 44, 148}, {4, 5, 36}, cea)};
  m.dv_current = m.dv_list[1];
  m.dv_detected = m.dv_list[3];
  m.edid = make_edid_block("VCM", 0x2025, "vcam HDMI");
  std::vector<uint8_t> extension(128, 0);
  extension[0] = 0x02;  // a CEA-861 extension block
  extension[1] = 0x03;
  uint8_t sum = 0;
  for (size_t i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + extension[i]);
  extension[127] = static_cast<uint8_t>(0x100 - sum);
  m.edid.insert(m.edid.end(), extension.begin(), extension.end());

  m.formats = {make_format(V4L2_PIX_FMT_RGB24, "24-bit RGB 8-8-8"), make_format(V4L2_PIX_FMT_YUYV, "YUYV 4:2:2")};
  m.format = format_request(V4L2_BUF_TYPE_VIDEO_CAPTURE, 1280, 720, V4L2_PIX_FMT_RGB24);
  m.adjust.field = V4L2_FIELD_NONE;
  m.adjust.colorspace = V4L2_COLORSPACE_SRGB;
  m.compose_supported = true;
  m.compose = {0, 0, 320, 240};
  m.controls = {
      make_control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128),
      make_control(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 255, 1, 128),
  };
  m.read_supported = true;
}

// A video node at the end of a pipeline of sub-devices, as vimc's RGB/YUV
// capture: the sensor's Bayer frames debayered and scaled, every pad at
// 640x480; the node starts at another size, so the pipeline disagrees until
// its format is set to the scaler's.
void MediaPipeline(Model& m)
{
  m.cap = Capability("RGB/YUV Capture", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_IO_MC);
  SetText(m.cap.bus_info, "platform:vcam-media");
  m.inputs = {make_input("Pipeline", V4L2_INPUT_TYPE_CAMERA, 0, 0)};
  m.formats = {
      make_format(V4L2_PIX_FMT_RGB24, "24-bit RGB 8-8-8", {stepwise_size(16, 4096, 1, 16, 2160, 1)}),
      make_format(V4L2_PIX_FMT_BGR24, "24-bit BGR 8-8-8", {stepwise_size(16, 4096, 1, 16, 2160, 1)}),
      make_format(V4L2_PIX_FMT_SRGGB8, "8-bit Bayer RGRG/GBGB", {stepwise_size(16, 4096, 1, 16, 2160, 1)}),
      make_format(V4L2_PIX_FMT_SBGGR8, "8-bit Bayer BGBG/GRGR", {stepwise_size(16, 4096, 1, 16, 2160, 1)}),
  };
  m.format = format_request(V4L2_BUF_TYPE_VIDEO_CAPTURE, 320, 240, V4L2_PIX_FMT_RGB24);
  m.adjust.field = V4L2_FIELD_NONE;
  m.adjust.colorspace = V4L2_COLORSPACE_SRGB;
  m.read_supported = false;

  const auto pad = [](uint32_t flags, uint32_t code) {
    MediaPad p;
    p.flags = flags;
    p.format.width = 640;
    p.format.height = 480;
    p.format.code = code;
    p.format.field = V4L2_FIELD_NONE;
    p.format.colorspace = V4L2_COLORSPACE_SRGB;
    return p;
  };
  constexpr uint32_t kBayer = MEDIA_BUS_FMT_SRGGB8_1X8;
  constexpr uint32_t kRgb = MEDIA_BUS_FMT_RGB888_1X24;
  MediaGraph& g = m.media;
  g.present = true;
  g.driver = "vcam";
  g.model = "vcam media pipeline";
  g.bus_info = "platform:vcam-media";
  g.entities = {
      {"Sensor A", MEDIA_ENT_F_CAM_SENSOR, {pad(MEDIA_PAD_FL_SOURCE, kBayer)}, 0, false},
      {"Debayer A",
       MEDIA_ENT_F_PROC_VIDEO_PIXEL_ENC_CONV,
       {pad(MEDIA_PAD_FL_SINK, kBayer), pad(MEDIA_PAD_FL_SOURCE, kRgb)},
       1,
       false},
      {"Scaler",
       MEDIA_ENT_F_PROC_VIDEO_SCALER,
       {pad(MEDIA_PAD_FL_SINK, kRgb), pad(MEDIA_PAD_FL_SOURCE, kRgb)},
       2,
       false},
      {"RGB/YUV Capture", MEDIA_ENT_F_IO_V4L, {pad(MEDIA_PAD_FL_SINK, 0)}, -1, true},
  };
  g.links = {
      {0, 0, 1, 0, MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE},
      {1, 1, 2, 0, MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE},
      {2, 1, 3, 0, MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE},
  };
}

}  // namespace

Model build_model(Profile profile)
{
  Model m;
  switch (profile) {
#define VCAM_PROFILE(enumerator, name, other_spelling, builder) \
  case Profile::enumerator:                                     \
    builder(m);                                                 \
    break;
#include "vcam/Profiles.def"
#undef VCAM_PROFILE
  }
  if (!m.controls.empty()) {
    // The control framework lists each class of controls as a control too.
    m.controls.insert(m.controls.begin(),
                      make_control(V4L2_CID_USER_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls", 0, 0, 0, 0,
                                   V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY));
  }
  for (size_t i = 0; i < m.inputs.size(); ++i) m.inputs[i].index = static_cast<uint32_t>(i);
  for (size_t i = 0; i < m.outputs.size(); ++i) m.outputs[i].index = static_cast<uint32_t>(i);
  for (Format& f : m.formats) f.desc.type = m.buffer_type;
  if (m.dv_supported) ApplyTimingsSize(m);
  complete_format(m, m.format);
  return m;
}

}  // namespace detail

bool profile_named(const char* name, Profile& profile)
{
  struct ProfileName {
    Profile profile;
    const char* name;
    const char* other_spelling;
  };
  static constexpr ProfileName kNames[] = {
#define VCAM_PROFILE(enumerator, name, other_spelling, builder) {Profile::enumerator, name, other_spelling},
#include "vcam/Profiles.def"
#undef VCAM_PROFILE
  };
  for (const ProfileName& entry : kNames) {
    if (std::strcmp(name, entry.name) == 0 || (*entry.other_spelling && std::strcmp(name, entry.other_spelling) == 0)) {
      profile = entry.profile;
      return true;
    }
  }
  return false;
}

}  // namespace vcam
