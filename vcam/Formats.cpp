// Formats, frame sizes and frame intervals: what S_FMT and TRY_FMT make of
// a request, and the lists the enumerations walk.
#include <linux/videodev2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vcam/Device.h"

namespace vcam::detail {
namespace {

// Returns a pointer into the model's own list, or null for a pixel format the model does not
// offer. CompletePix may fall back to another format on null, while the enumerations answer
// EINVAL. If a pixel format is listed twice, the first entry wins.
const Format* FindFormat(const Model& m, uint32_t pixfmt)
{
  for (const Format& f : m.formats)
    if (f.desc.pixelformat == pixfmt) return &f;
  return nullptr;
}

// CompletePix reports V4L2_COLORSPACE_RAW for these formats. The list is explicit, so a raw format
// added to a model but not here gets the model's ordinary colorspace.
bool IsBayer(uint32_t p)
{
  return p == V4L2_PIX_FMT_SBGGR8 || p == V4L2_PIX_FMT_SGBRG8 || p == V4L2_PIX_FMT_SGRBG8 || p == V4L2_PIX_FMT_SRGGB8 ||
         p == V4L2_PIX_FMT_SBGGR10 || p == V4L2_PIX_FMT_SBGGR16 || p == V4L2_PIX_FMT_SN9C10X;
}

// The line length S_FMT and TRY_FMT answer: at least the format's own, a
// larger one asked for kept up to the length of a 16384-pixel row (as
// vivid does), rounded up to the model's row alignment.
uint32_t LineLength(const AdjustRules& rules, uint32_t pixfmt, uint32_t width, uint32_t asked)
{
  uint64_t bpl = natural_bytesperline(pixfmt, width);
  // A format without rows keeps its natural value; neither the requested length nor the alignment
  // applies.
  if (!has_rows(pixfmt)) return static_cast<uint32_t>(bpl);
  // Taking the larger of the two keeps the cap from falling below the natural length when the
  // width itself exceeds 16384.
  const uint64_t largest = std::max<uint64_t>(bpl, natural_bytesperline(pixfmt, 16384));
  // A natural length of 1280 with 1500 asked gives 1500, which a row alignment of 64 then raises
  // to 1536. Asking for less than 1280 leaves 1280.
  if (rules.honour_bytesperline) bpl = std::max<uint64_t>(bpl, std::min<uint64_t>(asked, largest));
  if (rules.row_alignment > 1) bpl = (bpl + rules.row_alignment - 1) / rules.row_alignment * rules.row_alignment;
  return static_cast<uint32_t>(std::min<uint64_t>(bpl, UINT32_MAX));
}

uint32_t SnapToStep(uint32_t v, uint32_t lo, uint32_t hi, uint32_t step, bool down)
{
  if (step == 0) step = 1;
  v = std::clamp(v, lo, std::max(lo, hi));
  uint64_t k = (uint64_t{v} - lo + (down ? 0 : step / 2)) / step;
  uint64_t r = lo + k * step;
  while (r > hi && r >= uint64_t{lo} + step) r -= step;
  return static_cast<uint32_t>(r);
}

// The frame size of the current format, with its intervals.
const FrameSize* SizeFor(const Format& f, uint32_t w, uint32_t h)
{
  // The first match wins. For a range only the bounds are compared, so a size between two steps is
  // accepted too.
  for (const FrameSize& s : f.sizes) {
    if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      if (s.discrete.width == w && s.discrete.height == h) return &s;
    } else if (w >= s.stepwise.min_width && w <= s.stepwise.max_width && h >= s.stepwise.min_height &&
               h <= s.stepwise.max_height) {
      return &s;
    }
  }
  return nullptr;
}

// A zero denominator counts as 0 seconds, which avoids a division by zero.
double Seconds(const v4l2_fract& f)
{
  return f.denominator ? static_cast<double>(f.numerator) / f.denominator : 0.0;
}

// After a format change the frame interval must be one the new size
// offers; otherwise the size's first (fastest listed) interval applies, as
// UVC drivers do.
void KeepIntervalOffered(Model& m)
{
  // This reads the format stored in the model, so the new format must be in place before the call.
  const FrameFormat now = CurrentFormat(m);
  const Format* f = FindFormat(m, now.pixfmt);
  const FrameSize* s = f ? SizeFor(*f, now.width, now.height) : nullptr;
  // A current size that the model does not list has no intervals to check against, so the interval
  // stays as it is.
  if (!s) return;
  if (s->interval_type == V4L2_FRMIVAL_TYPE_DISCRETE) {
    if (s->intervals.empty()) return;
    for (const v4l2_fract& i : s->intervals) {
      // Cross-multiplying in 64 bits compares the fractions exactly, without reducing them: 1/30
      // matches 2/60, as 1 * 60 equals 2 * 30.
      if (uint64_t{i.numerator} * m.time_per_frame.denominator ==
          uint64_t{m.time_per_frame.numerator} * i.denominator) {
        return;
      }
    }
    m.time_per_frame = s->intervals.front();
    return;
  }
  const double t = Seconds(m.time_per_frame);
  if (t < Seconds(s->interval_range.min)) m.time_per_frame = s->interval_range.min;
  if (t > Seconds(s->interval_range.max)) m.time_per_frame = s->interval_range.max;
}

// A single-planar request completed as TRY_FMT does.
bool CompletePix(const Model& m, const v4l2_pix_format& want, v4l2_pix_format& pix)
{
  if (m.formats.empty()) return false;
  const Format* format = FindFormat(m, want.pixelformat);
  if (!format) {
    if (m.adjust.reject_unknown_pixelformat) return false;
    format = &m.formats.front();
  }
  pix = v4l2_pix_format{};
  pix.pixelformat = format->desc.pixelformat;
  pix.width = want.width;
  pix.height = want.height;
  if (!format->sizes.empty() && format->sizes.front().type == V4L2_FRMSIZE_TYPE_DISCRETE) {
    // The nearest listed size, by the sum of the differences.
    uint64_t best = UINT64_MAX;
    for (const FrameSize& s : format->sizes) {
      if (s.type != V4L2_FRMSIZE_TYPE_DISCRETE) continue;
      uint64_t dist = static_cast<uint64_t>(std::llabs(static_cast<long long>(s.discrete.width) - want.width)) +
                      static_cast<uint64_t>(std::llabs(static_cast<long long>(s.discrete.height) - want.height));
      if (dist < best) {
        best = dist;
        pix.width = s.discrete.width;
        pix.height = s.discrete.height;
      }
    }
  } else if (!format->sizes.empty()) {
    const v4l2_frmsize_stepwise& r = format->sizes.front().stepwise;
    const bool down = m.adjust.round_sizes_down;
    pix.width = SnapToStep(want.width, r.min_width, r.max_width, r.step_width, down);
    pix.height = SnapToStep(want.height, r.min_height, r.max_height, r.step_height, down);
  }
  pix.field = m.adjust.field;
  pix.bytesperline = LineLength(m.adjust, pix.pixelformat, pix.width, want.bytesperline);
  pix.sizeimage = image_size(pix.pixelformat, pix.width, pix.height, pix.bytesperline);
  if (m.adjust.bytesperline_override) pix.bytesperline = m.adjust.bytesperline_override;
  if (m.adjust.sizeimage_override) pix.sizeimage = m.adjust.sizeimage_override;
  if (pix.pixelformat == V4L2_PIX_FMT_MJPEG || pix.pixelformat == V4L2_PIX_FMT_JPEG) {
    pix.colorspace = V4L2_COLORSPACE_JPEG;
  } else if (IsBayer(pix.pixelformat)) {
    pix.colorspace = V4L2_COLORSPACE_RAW;
  } else {
    pix.colorspace = m.adjust.colorspace;
  }
  // The V4L2 core marks the extended fields as valid in every answer.
  pix.priv = V4L2_PIX_FMT_PRIV_MAGIC;
  return true;
}

// The multi-planar form of a completed format: a one-plane format in one
// plane, the others split where their contiguous counterpart's planes
// start (chroma rows as the luma rows' bytesperline gives them).
v4l2_pix_format_mplane ToMultiplanar(const v4l2_pix_format& pix)
{
  v4l2_pix_format_mplane mp{};
  mp.width = pix.width;
  mp.height = pix.height;
  mp.pixelformat = pix.pixelformat;
  mp.field = pix.field;
  mp.colorspace = pix.colorspace;
  mp.num_planes = static_cast<uint8_t>(memory_planes(pix.pixelformat));
  if (mp.num_planes == 1) {
    mp.plane_fmt[0].sizeimage = pix.sizeimage;
    mp.plane_fmt[0].bytesperline = pix.bytesperline;
    return mp;
  }
  // Each plane's size comes from its own stride and rows, so pix.sizeimage, and with it
  // sizeimage_override, reaches only the one-plane formats handled above.
  const PlaneLayout layout = plane_layout(pix.pixelformat, pix.width, pix.height, pix.bytesperline);
  for (uint32_t p = 0; p < mp.num_planes; ++p) {
    mp.plane_fmt[p].bytesperline = layout.stride[p];
    mp.plane_fmt[p].sizeimage =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{layout.stride[p]} * layout.rows[p], UINT32_MAX));
  }
  return mp;
}

}  // namespace

// Completes f in place, for single- and multi-planar types alike. When it returns false, f is
// untouched.
bool complete_format(const Model& m, v4l2_format& f)
{
  const uint32_t type = f.type;
  // Working on a copy lets f be the model's own format, as the SIZEIMAGE fault passes it: f is
  // overwritten only after CompletePix has finished reading the model.
  v4l2_pix_format want = f.fmt.pix;
  if (Multiplanar(type)) {
    const v4l2_pix_format_mplane& mp = f.fmt.pix_mp;
    want = v4l2_pix_format{};
    want.width = mp.width;
    want.height = mp.height;
    want.pixelformat = mp.pixelformat;
    want.field = mp.field;
    // Only the first plane's requested line length counts; ToMultiplanar derives the others from
    // the result.
    want.bytesperline = mp.plane_fmt[0].bytesperline;
  }
  v4l2_pix_format pix{};
  if (!CompletePix(m, want, pix)) return false;
  // Clearing the whole record keeps leftovers of the request out of the answer; only the type
  // survives.
  f = v4l2_format{};
  f.type = type;
  if (Multiplanar(type)) {
    f.fmt.pix_mp = ToMultiplanar(pix);
  } else {
    f.fmt.pix = pix;
  }
  return true;
}

FrameFormat CurrentFormat(const Model& m)
{
  FrameFormat g{};
  const v4l2_format& f = m.format;
  if (Multiplanar(f.type)) {
    const v4l2_pix_format_mplane& mp = f.fmt.pix_mp;
    g = {mp.pixelformat, mp.width, mp.height, mp.field, mp.plane_fmt[0].bytesperline, 0, mp.num_planes, {}};
    // The plane count indexes fixed arrays of VIDEO_MAX_PLANES entries, so it is bounded before
    // the loop.
    g.planes = std::clamp<uint32_t>(g.planes, 1, VIDEO_MAX_PLANES);
    uint64_t total = 0;
    // Stores each plane's size while summing in 64 bits, so the total can be capped instead of
    // wrapping.
    for (uint32_t p = 0; p < g.planes; ++p) total += g.plane_size[p] = mp.plane_fmt[p].sizeimage;
    g.sizeimage = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
    return g;
  }
  const v4l2_pix_format& pix = f.fmt.pix;
  g = {pix.pixelformat, pix.width, pix.height, pix.field, pix.bytesperline, pix.sizeimage, 1, {pix.sizeimage}};
  return g;
}

int EnumFormat(RequestContext& c, v4l2_fmtdesc& r)
{
  const Model& m = c.d.model;
  if (r.type != m.buffer_type || r.index >= m.formats.size()) return EINVAL;
  // The description copied next overwrites the whole record, so the index is saved first and put
  // back.
  const uint32_t index = r.index;
  r = m.formats[index].desc;
  r.index = index;
  r.type = m.buffer_type;
  return 0;
}

int GetFormat(RequestContext& c, v4l2_format& r)
{
  const Model& m = c.d.model;
  if (r.type != m.buffer_type) return EINVAL;
  r = m.format;
  r.type = m.buffer_type;
  return 0;
}

int SetFormat(RequestContext& c, v4l2_format& r)
{
  Model& m = c.d.model;
  const bool set = c.request == VIDIOC_S_FMT;
  if (r.type != m.buffer_type) return EINVAL;
  if (set && Busy(c.d)) return EBUSY;
  if (!complete_format(m, r)) return EINVAL;
  if (set) {
    m.format = r;
    KeepIntervalOffered(m);
    if (m.compose_supported) {
      // The picture shrinks with a smaller frame but does not grow with a larger one.
      const FrameFormat f = CurrentFormat(m);
      m.compose.width = std::min(m.compose.width, f.width);
      m.compose.height = std::min(m.compose.height, f.height);
      m.compose.left = std::min<int32_t>(m.compose.left, static_cast<int32_t>(f.width - m.compose.width));
      m.compose.top = std::min<int32_t>(m.compose.top, static_cast<int32_t>(f.height - m.compose.height));
    }
  }
  return 0;
}

int EnumFrameSizes(RequestContext& c, v4l2_frmsizeenum& r)
{
  const Format* f = FindFormat(c.d.model, r.pixel_format);
  if (!f || f->sizes.empty()) return EINVAL;
  const FrameSize& first = f->sizes.front();
  const uint32_t index = r.index;
  const uint32_t pixfmt = r.pixel_format;
  r = v4l2_frmsizeenum{};
  r.index = index;
  r.pixel_format = pixfmt;
  // A range is a single answer at index 0, so a client's enumeration ends at index 1.
  if (first.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
    if (index != 0) return EINVAL;
    r.type = first.type;
    r.stepwise = first.stepwise;
    return 0;
  }
  if (index >= f->sizes.size()) return EINVAL;
  r.type = V4L2_FRMSIZE_TYPE_DISCRETE;
  r.discrete = f->sizes[index].discrete;
  return 0;
}

int EnumFrameIntervals(RequestContext& c, v4l2_frmivalenum& r)
{
  const Format* f = FindFormat(c.d.model, r.pixel_format);
  if (!f) return EINVAL;
  // The size must match a discrete entry exactly or lie within a range; it is not adjusted as
  // S_FMT would do.
  const FrameSize* s = SizeFor(*f, r.width, r.height);
  if (!s) return EINVAL;
  const uint32_t index = r.index;
  std::memset(r.reserved, 0, sizeof r.reserved);
  if (s->interval_type == V4L2_FRMIVAL_TYPE_DISCRETE) {
    // An empty interval list fails here already at index 0.
    if (index >= s->intervals.size()) return EINVAL;
    r.type = V4L2_FRMIVAL_TYPE_DISCRETE;
    r.discrete = s->intervals[index];
    return 0;
  }
  if (index != 0) return EINVAL;
  r.type = s->interval_type;
  r.stepwise = s->interval_range;
  return 0;
}

int StreamParm(RequestContext& c, v4l2_streamparm& r)
{
  Model& m = c.d.model;
  if (r.type != m.buffer_type) return EINVAL;
  if (c.request == VIDIOC_S_PARM) {
    const bool output = m.buffer_type == V4L2_BUF_TYPE_VIDEO_OUTPUT;
    v4l2_fract want = output ? r.parm.output.timeperframe : r.parm.capture.timeperframe;
    const FrameFormat now = CurrentFormat(m);
    const Format* f = FindFormat(m, now.pixfmt);
    const FrameSize* s = f ? SizeFor(*f, now.width, now.height) : nullptr;
    if (want.numerator != 0 && want.denominator != 0 && s) {
      if (s->interval_type == V4L2_FRMIVAL_TYPE_DISCRETE && !s->intervals.empty()) {
        v4l2_fract best = s->intervals.front();
        for (const v4l2_fract& i : s->intervals)
          if (std::fabs(Seconds(i) - Seconds(want)) < std::fabs(Seconds(best) - Seconds(want))) best = i;
        m.time_per_frame = best;
      } else if (s->interval_type != V4L2_FRMIVAL_TYPE_DISCRETE) {
        const double lo = Seconds(s->interval_range.min), hi = Seconds(s->interval_range.max);
        m.time_per_frame = Seconds(want) < lo   ? s->interval_range.min
                           : Seconds(want) > hi ? s->interval_range.max
                                                : want;
      }
    }
  }
  const uint32_t type = r.type;
  r = v4l2_streamparm{};
  r.type = type;
  if (type == V4L2_BUF_TYPE_VIDEO_OUTPUT) {
    r.parm.output.capability = V4L2_CAP_TIMEPERFRAME;
    r.parm.output.timeperframe = m.time_per_frame;
  } else {
    r.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    r.parm.capture.timeperframe = m.time_per_frame;
    r.parm.capture.readbuffers = m.read_supported ? 2 : 0;
  }
  if (const std::optional<v4l2_fract>& answer = c.d.stream.parm_timeperframe) {
    const bool rate = answer->numerator != 0 || answer->denominator != 0;
    v4l2_fract& t = type == V4L2_BUF_TYPE_VIDEO_OUTPUT ? r.parm.output.timeperframe : r.parm.capture.timeperframe;
    uint32_t& capability = type == V4L2_BUF_TYPE_VIDEO_OUTPUT ? r.parm.output.capability : r.parm.capture.capability;
    t = *answer;
    if (!rate) capability = 0;
  }
  return 0;
}

}  // namespace vcam::detail
