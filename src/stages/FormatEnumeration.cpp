#include "stages/FormatEnumeration.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "base/StopSignal.h"
#include "stages/DeviceState.h"
#include "stages/FormatRecord.h"
#include "stages/FormatText.h"
#include "stages/FrameRate.h"

namespace {

constexpr int kDriverEnumerationMethod = 1;
constexpr int kTryFormatProbingMethod = 2;

// Any method other than 1 counts as probing, matching the branch that picks the size walk. The
// save and the restore of the format both depend on this answer, so the two must change together.
bool probing_frame_sizes(const RunSettings& s)
{
  return s.bEnumSupportedVideoFrameSizes && s.enum_resolutions_method != kDriverEnumerationMethod;
}

// The rates of one frame size, on the size's line: "@" before the first, "|"
// before each later one.
void list_frame_intervals(uint32_t pixelformat, uint32_t width, uint32_t height)
{
  v4l2_frmivalenum& ival = device.v_frmival;
  for (uint32_t index = 0; stop_signal() == 0; ++index) {
    std::memset(&ival, 0, sizeof ival);
    ival.width = width;
    ival.height = height;
    ival.pixel_format = pixelformat;
    ival.index = index;
    if (ioctl(device.fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == -1) {
      return;
    }
    std::fputs(index == 0 ? "@" : "|", stdout);
    switch (ival.type) {
      case V4L2_FRMIVAL_TYPE_DISCRETE:
        std::printf("%dHz", frame_rate_from_period(ival.discrete.numerator, ival.discrete.denominator));
        break;
      case V4L2_FRMIVAL_TYPE_CONTINUOUS:
        // Longest interval first: lowest rate, then highest.
        std::printf("%d..%dHz", frame_rate_from_period(ival.stepwise.max.numerator, ival.stepwise.max.denominator),
                    frame_rate_from_period(ival.stepwise.min.numerator, ival.stepwise.min.denominator));
        return;
      case V4L2_FRMIVAL_TYPE_STEPWISE:
        std::printf("{%dHz:%u/%us:%dHz}",
                    frame_rate_from_period(ival.stepwise.max.numerator, ival.stepwise.max.denominator),
                    ival.stepwise.step.numerator, ival.stepwise.step.denominator,
                    frame_rate_from_period(ival.stepwise.min.numerator, ival.stepwise.min.denominator));
        return;
      default:
        break;
    }
  }
}

// The driver's own list of frame sizes for one format. A continuous or
// stepwise answer describes every size at once and ends the list.
void list_frame_sizes(const RunSettings& s, uint32_t pixelformat)
{
  v4l2_frmsizeenum& size = device.v_frmsize;
  bool bStop = false;
  for (uint32_t index = 0; !bStop && stop_signal() == 0; ++index) {
    std::memset(&size, 0, sizeof size);
    size.pixel_format = pixelformat;
    size.index = index;
    if (ioctl(device.fd, VIDIOC_ENUM_FRAMESIZES, &size) == -1) {
      return;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    switch (size.type) {
      case V4L2_FRMSIZE_TYPE_DISCRETE:
        std::printf("               %ux%u", size.discrete.width, size.discrete.height);
        width = size.discrete.width;
        height = size.discrete.height;
        break;
      case V4L2_FRMSIZE_TYPE_CONTINUOUS:
        std::printf("               %u..%ux%u..%u", size.stepwise.min_width, size.stepwise.max_width,
                    size.stepwise.min_height, size.stepwise.max_height);
        width = size.stepwise.max_width;
        height = size.stepwise.max_height;
        bStop = true;
        break;
      case V4L2_FRMSIZE_TYPE_STEPWISE:
        std::printf("               {%u:%u:%u}x{%u:%u:%u}", size.stepwise.min_width, size.stepwise.step_width,
                    size.stepwise.max_width, size.stepwise.min_height, size.stepwise.step_height,
                    size.stepwise.max_height);
        width = size.stepwise.max_width;
        height = size.stepwise.max_height;
        bStop = true;
        break;
      default:
        break;
    }
    if (s.bEnumSupportedVideoFrameIntervals) {
      list_frame_intervals(pixelformat, width, height);
    }
    std::fputs("\n", stdout);
  }
}

}  // namespace

void probe_frame_sizes(const RunSettings& s, uint32_t pixelformat)
{
  // A step below 1 would never reach the end of the grid; it probes as 1.
  // The positions are kept in 64 bits so that a grid ending near INT_MAX
  // still ends instead of overflowing.
  const int64_t step = s.step < 1 ? 1 : s.step;
  const unsigned long request = s.enum_resolutions_method == kTryFormatProbingMethod ? VIDIOC_TRY_FMT : VIDIOC_S_FMT;
  const auto buffertype = BufferType(s);
  v4l2_format& fmt = device.v_fmt;

  // A grid of up to 2^62 probes: a stop signal ends it.
  for (int64_t h = s.min_resolution_height; h <= s.max_resolution_height && stop_signal() == 0; h += step) {
    for (int64_t w = s.min_resolution_width; w <= s.max_resolution_width && stop_signal() == 0; w += step) {
      const ImageGeometry probe = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixelformat,
                                   static_cast<uint32_t>(s.field)};
      std::memset(&fmt, 0, sizeof fmt);
      fmt.type = buffertype;
      set_format_geometry(fmt, probe, true);
      if (ioctl(device.fd, request, &fmt) == -1) {
        continue;
      }
      const ImageGeometry answer = format_geometry(fmt);
      if (fmt.type == buffertype && geometry_matches(answer, probe)) {
        std::printf("               %ux%u\n", answer.width, answer.height);
      }
    }
  }
}

void enum_video_data_formats(const RunSettings& s)
{
  // Probing overwrites the format record; the format just reported is put back
  // on the device afterwards.
  v4l2_format v_fmt_saved{};
  if (probing_frame_sizes(s)) {
    v_fmt_saved = device.v_fmt;
  }

  std::printf("Video device supported data formats : \n");
  v4l2_fmtdesc& desc = device.v_fmtdesc;
  // A list that never ends (a driver answering every index) ends at a stop signal.
  for (uint32_t index = 0; stop_signal() == 0; ++index) {
    std::memset(&desc, 0, sizeof desc);
    desc.type = BufferType(s);
    desc.index = index;
    if (ioctl(device.fd, VIDIOC_ENUM_FMT, &desc) == -1) {
      break;
    }
    const uInt fourcc = FourCCChars(desc.pixelformat);
    std::printf("     %.*s (format number : %u, type identifier : %d, FOURCC identifier : %u, FOURCC code : %c%c%c%c",
                static_cast<int>(sizeof desc.description), reinterpret_cast<const char*>(desc.description), desc.index,
                static_cast<int>(desc.type), desc.pixelformat, fourcc.c[0], fourcc.c[1], fourcc.c[2], fourcc.c[3]);
    print_buffer_type(desc.type);
    if (desc.flags & V4L2_FMT_FLAG_COMPRESSED) {
      std::fputs(", compressed format", stdout);
    }
    if (desc.flags & V4L2_FMT_FLAG_EMULATED) {
      std::fputs(", emulated format", stdout);
    }
    std::fputs(")\n", stdout);

    if (s.bEnumSupportedVideoFrameSizes) {
      std::printf("          Supported resolutions : \n");
      // The format's code is taken before the size walk, which may reuse the
      // records it came from.
      const uint32_t pixelformat = desc.pixelformat;
      if (s.enum_resolutions_method == kDriverEnumerationMethod) {
        list_frame_sizes(s, pixelformat);
      } else {
        probe_frame_sizes(s, pixelformat);
      }
    }
  }
  settle_pause();
  std::printf("\n");

  if (probing_frame_sizes(s)) {
    device.v_fmt = v_fmt_saved;
    ioctl(device.fd, VIDIOC_S_FMT, &device.v_fmt);  // the answer is not examined
  }
}
