/*
 * Reports the digital timings of the input in use and sets the detected ones when they differ from
 * those in force. One stage function drives the sequence: range, optional list, detected timings,
 * current timings, a change if needed, then the EDID. It relies on the input number and
 * capabilities that the input choice left in the device state, so that choice must come first. A
 * refused request does not stop the sequence. The same capabilities decide whether the standard
 * steps are left out.
 */
#include "stages/DvTimings.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "base/StopSignal.h"
#include "stages/DeviceState.h"
#include "stages/FlagText.h"

namespace {

constexpr FlagText kStandards[] = {
    {V4L2_DV_BT_STD_CEA861, "CEA-861"}, {V4L2_DV_BT_STD_DMT, "DMT"}, {V4L2_DV_BT_STD_CVT, "CVT"},
    {V4L2_DV_BT_STD_GTF, "GTF"},        {V4L2_DV_BT_STD_SDI, "SDI"},
};

constexpr FlagText kCapabilities[] = {
    {V4L2_DV_BT_CAP_INTERLACED, "interlaced"},
    {V4L2_DV_BT_CAP_PROGRESSIVE, "progressive"},
    {V4L2_DV_BT_CAP_REDUCED_BLANKING, "reduced blanking"},
    {V4L2_DV_BT_CAP_CUSTOM, "custom timings"},
};

// Why a receiver detects no timings, for the errors that say so.
const char* no_timings_reason(int err)
{
  switch (err) {
    case ENOLINK:
      return "no link (ENOLINK)";
    case ENOLCK:
      return "the receiver cannot lock to the signal (ENOLCK)";
    case ERANGE:
      return "the signal is out of the receiver's range (ERANGE)";
    default:
      // Not one of the signal conditions above: the caller prints the general warning instead.
      return nullptr;
  }
}

// Compares what shapes the signal: size, scan type, polarities, clock and blanking. The standards
// and flags members are left out, so records that differ only there count as equal and cause no
// new setting.
bool same_timings(const v4l2_dv_timings& a, const v4l2_dv_timings& b)
{
  const v4l2_bt_timings& x = a.bt;
  const v4l2_bt_timings& y = b.bt;
  return a.type == b.type && x.width == y.width && x.height == y.height && x.interlaced == y.interlaced &&
         x.polarities == y.polarities && x.pixelclock == y.pixelclock && x.hfrontporch == y.hfrontporch &&
         x.hsync == y.hsync && x.hbackporch == y.hbackporch && x.vfrontporch == y.vfrontporch && x.vsync == y.vsync &&
         x.vbackporch == y.vbackporch && x.il_vfrontporch == y.il_vfrontporch && x.il_vsync == y.il_vsync &&
         x.il_vbackporch == y.il_vbackporch;
}

void report_range()
{
  v4l2_dv_timings_cap& cap = device.v_dv_timings_cap;
  std::memset(&cap, 0, sizeof cap);
  cap.pad = 0;
  if (ioctl(device.fd, VIDIOC_DV_TIMINGS_CAP, &cap) == -1) {
    print_warning("ioctl() VIDIOC_DV_TIMINGS_CAP");
  } else {
    const v4l2_bt_timings_cap& bt = cap.bt;
    std::printf(
        "Video device DV timings capabilities : type : %u, width : %u to %u, height : %u to %u, pixel clock : "
        "%" PRIu64 " to %" PRIu64 " Hz, standards : ",
        cap.type, bt.min_width, bt.max_width, bt.min_height, bt.max_height, static_cast<uint64_t>(bt.min_pixelclock),
        static_cast<uint64_t>(bt.max_pixelclock));
    print_flags(kStandards, bt.standards, " ", "none");
    std::printf(", capabilities : ");
    print_flags(kCapabilities, bt.capabilities, " ", "none");
    std::printf(". \n");
  }
  settle_pause();
}

void list_timings()
{
  std::printf("Video device DV timings list : \n");
  // A list that never ends (a driver answering every index) ends at a stop signal.
  for (uint32_t i = 0; stop_signal() == 0; ++i) {
    std::memset(&device.v_enum_dv_timings, 0, sizeof device.v_enum_dv_timings);
    device.v_enum_dv_timings.index = i;
    // A refused index is the normal end of the list, so it draws no warning.
    if (ioctl(device.fd, VIDIOC_ENUM_DV_TIMINGS, &device.v_enum_dv_timings) == -1) break;
    std::printf("     index : %u", i);
    print_dv_timings(device.v_enum_dv_timings.timings);
    std::printf("\n");
  }
  settle_pause();
}

// The detected timings into `detected`; false when there are none.
bool report_detected(v4l2_dv_timings& detected)
{
  std::memset(&detected, 0, sizeof detected);
  // On failure errno goes straight to the reason lookup below; a call placed in between could
  // overwrite it.
  bool found = ioctl(device.fd, VIDIOC_QUERY_DV_TIMINGS, &detected) != -1;
  if (found) {
    std::printf("Video device detected DV timings");
    print_dv_timings(detected);
    std::printf(". \n");
  } else if (const char* reason = no_timings_reason(errno)) {
    std::printf("Video device detected DV timings : none, %s. \n", reason);
  } else {
    print_warning("ioctl() VIDIOC_QUERY_DV_TIMINGS");
  }
  settle_pause();
  return found;
}

// The timings in force into `current`; false when the request failed.
bool report_current(v4l2_dv_timings& current)
{
  std::memset(&current, 0, sizeof current);
  const bool known = ioctl(device.fd, VIDIOC_G_DV_TIMINGS, &current) != -1;
  if (known) {
    std::printf("Video device current DV timings");
    print_dv_timings(current);
    std::printf(". \n");
  } else {
    print_warning("ioctl() VIDIOC_G_DV_TIMINGS");
  }
  settle_pause();
  return known;
}

// Set, pause, read back, notice on a difference, pause, the timings in force.
void apply_timings(const v4l2_dv_timings& wanted)
{
  // The request can write into its record, so a copy is sent and `wanted` stays intact for the
  // comparison.
  device.v_dv_timings = wanted;
  if (ioctl(device.fd, VIDIOC_S_DV_TIMINGS, &device.v_dv_timings) == -1) {
    print_warning("ioctl() VIDIOC_S_DV_TIMINGS");
  }
  settle_pause();
  // The read-back runs even after a failed set: the closing line then shows what the device really
  // holds.
  std::memset(&device.v_dv_timings, 0, sizeof device.v_dv_timings);
  if (ioctl(device.fd, VIDIOC_G_DV_TIMINGS, &device.v_dv_timings) == -1) {
    print_warning("ioctl() VIDIOC_G_DV_TIMINGS");
    device.v_dv_timings = wanted;  // unverified: the requested timings are reported as in force
  } else if (!same_timings(device.v_dv_timings, wanted)) {
    print_notice("An unsupported DV timings setting was specified. ");
  }
  settle_pause();
  std::printf("DV timings used");
  print_dv_timings(device.v_dv_timings);
  std::printf(". \n");
}

// The three letters of an EDID's manufacturer (five bits each, 'A' is 1).
void manufacturer_letters(const unsigned char* block, char letters[4])
{
  // The id is stored high byte first. Bytes 0x04 0x43 give 0x0443, whose five-bit groups are 1, 2
  // and 3: "ABC".
  const unsigned id = static_cast<unsigned>(block[8]) << 8 | block[9];
  for (int i = 0; i < 3; ++i) {
    const unsigned code = (id >> (10 - 5 * i)) & 0x1f;
    // Codes 0 and 27 to 31 stand for no letter.
    letters[i] = code >= 1 && code <= 26 ? static_cast<char>('A' + code - 1) : '?';
  }
  letters[3] = '\0';
}

// The monitor name of an EDID base block (descriptor tag 0xfc), or "".
void monitor_name(const unsigned char* block, char name[14])
{
  name[0] = '\0';
  for (size_t d = 0; d < 4; ++d) {
    // Four descriptors of 18 bytes start at byte 54; the last ends at byte 125, inside the
    // 128-byte block.
    const unsigned char* descriptor = block + 54 + 18 * d;
    // Two leading zero bytes tell a text or other display descriptor from a detailed timing, which
    // has its pixel clock there. Byte 3 is the tag.
    if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[3] != 0xfc) continue;
    int n = 0;
    // The text has at most 13 bytes from byte 5, and a newline ends a shorter one. The 14th place
    // of `name` is kept for the terminator.
    while (n < 13 && descriptor[5 + n] != '\n' && descriptor[5 + n] != '\0') {
      const unsigned char c = descriptor[5 + n];
      name[n] = c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
      ++n;
    }
    while (n > 0 && name[n - 1] == ' ') --n;
    // Padding spaces are gone by now, so a name of spaces only becomes "" and the report leaves it
    // out.
    name[n] = '\0';
    return;
  }
}

void report_edid()
{
  v4l2_edid& edid = device.v_edid;
  std::memset(&edid, 0, sizeof edid);
  // On a video node the pad of an EDID request is the input number.
  edid.pad = static_cast<uint32_t>(device.videoinputarg);
  // Blocks 0 from block 0 asks how many blocks the EDID has.
  if (ioctl(device.fd, VIDIOC_G_EDID, &edid) == -1) {
    // ENODATA means that the input has no EDID, which is an answer and not a failure.
    if (errno == ENODATA) {
      std::printf("EDID : none. \n");
    } else {
      print_warning("ioctl() VIDIOC_G_EDID");
    }
    settle_pause();
    return;
  }
  // Kept aside because the record is cleared for the second request.
  const uint32_t blocks = edid.blocks;
  if (blocks == 0) {
    std::printf("EDID : none. \n");
    settle_pause();
    return;
  }
  unsigned char base[128] = {};
  std::memset(&edid, 0, sizeof edid);
  edid.pad = static_cast<uint32_t>(device.videoinputarg);
  edid.start_block = 0;
  // Only the base block is fetched, which fits the 128 bytes of `base` however many blocks were
  // counted.
  edid.blocks = 1;
  edid.edid = base;
  const bool read = ioctl(device.fd, VIDIOC_G_EDID, &edid) != -1;
  if (!read) print_warning("ioctl() VIDIOC_G_EDID");
  std::printf("EDID : %u block%s", blocks, blocks == 1 ? "" : "s");
  static const unsigned char kHeader[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  // Without the header the fixed offsets mean nothing, so no field is decoded. The block count is
  // printed in either case.
  if (read && std::memcmp(base, kHeader, sizeof kHeader) == 0) {
    char letters[4];
    char name[14];
    manufacturer_letters(base, letters);
    monitor_name(base, name);
    // The product code is stored low byte first, unlike the manufacturer id: bytes 0x34 0x12 give
    // 0x1234, printed as 4660.
    std::printf(", manufacturer : %s, product code : %u", letters, static_cast<unsigned>(base[10] | base[11] << 8));
    if (name[0] != '\0') std::printf(", monitor name : %s", name);
  } else if (read) {
    std::printf(", no EDID header in the base block");
  }
  std::printf(". \n");
  settle_pause();
}

}  // namespace

bool input_takes_dv_timings()
{
  // An input whose capabilities are unknown counts as not taking timings, so the standard steps
  // still run on it.
  return device.input_in_use_known != 0 && (device.input_in_use_caps & V4L2_IN_CAP_DV_TIMINGS) != 0;
}

bool input_takes_only_dv_timings()
{
  // An input that offers both kinds gets the timings stage and the standard steps.
  return input_takes_dv_timings() && (device.input_in_use_caps & V4L2_IN_CAP_STD) == 0;
}

double dv_timings_frame_rate(const v4l2_bt_timings& bt)
{
  // Interlaced timings: both fields' lines make one frame.
  const uint64_t htotal = uint64_t{bt.width} + bt.hfrontporch + bt.hsync + bt.hbackporch;
  uint64_t vtotal = uint64_t{bt.height} + bt.vfrontporch + bt.vsync + bt.vbackporch;
  // The height covers both fields, but each field has its own blanking: 1080 lines with 2 + 5 + 15
  // and 2 + 5 + 16 make 1125.
  if (bt.interlaced) vtotal += uint64_t{bt.il_vfrontporch} + bt.il_vsync + bt.il_vbackporch;
  if (htotal == 0 || vtotal == 0) return 0.0;
  // The clock is divided by all pixels of a frame, blanking included: 148500000 / (2200 * 1125) is
  // 60. The totals are 64-bit so that the sums cannot wrap.
  return static_cast<double>(bt.pixelclock) / static_cast<double>(htotal * vtotal);
}

void print_dv_timings(const v4l2_dv_timings& timings)
{
  const v4l2_bt_timings& bt = timings.bt;
  std::printf(", %u x %u, %s, %.2f Hz, pixel clock : %" PRIu64 " Hz", bt.width, bt.height,
              bt.interlaced ? "interlaced" : "progressive", dv_timings_frame_rate(bt),
              static_cast<uint64_t>(bt.pixelclock));
}

void print_input_takes_no_standards()
{
  std::printf("Video input %d takes DV timings, not standards : no standard is asked. \n", device.videoinputarg);
}

bool standard_step_left_out()
{
  if (!input_takes_only_dv_timings()) return false;
  // The flag is part of the device state, so ResetDeviceState lets the line be printed again in
  // the next run.
  if (device.standards_left_out == 0) print_input_takes_no_standards();
  device.standards_left_out = 1;
  return true;
}

void report_dv_timings(const RunSettings& settings)
{
  if (!input_takes_dv_timings()) return;
  report_range();
  if (settings.bEnumDvTimings) list_timings();
  v4l2_dv_timings detected;
  v4l2_dv_timings current;
  const bool have_detected = report_detected(detected);
  const bool have_current = report_current(current);
  // Detected timings are also set when those in force could not be read. With none detected, the
  // device keeps its setting.
  if (have_detected && (!have_current || !same_timings(detected, current))) apply_timings(detected);
  report_edid();
}
