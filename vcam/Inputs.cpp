// Inputs, outputs, standards, cropping, tuners and modulators.
#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>

#include "vcam/Device.h"

namespace vcam::detail {
namespace {

// The standards of the current input (or output).
v4l2_std_id IoStandards(const Model& m)
{
  // Returns 0 when the current index lies outside its list, an empty list included. EnumStd,
  // GetStd, SetStd and QueryStd all turn that 0 into ENODATA.
  if (m.buffer_type == V4L2_BUF_TYPE_VIDEO_OUTPUT) {
    return m.current_output < m.outputs.size() ? m.outputs[m.current_output].std : 0;
  }
  return m.current_input < m.inputs.size() ? m.inputs[m.current_input].std : 0;
}

// Keeps the frame period and crop limits in step with the standard. A set holding any 525-line bit
// counts as 525 lines: 1001/30000 s per frame (about 29.97 frames per second) and 480 rows.
// Otherwise it is 1/25 s and 576 rows.
void ApplyStandard(Model& m, v4l2_std_id id)
{
  m.current_std = id;
  const bool lines525 = (id & V4L2_STD_525_60) != 0;
  m.time_per_frame = lines525 ? v4l2_fract{1001, 30000} : v4l2_fract{1, 25};
  if (m.crop_supported) {
    const uint32_t h = lines525 ? 480 : 576;
    m.cropcap.bounds.height = h;
    m.cropcap.defrect.height = h;
    // The crop only shrinks: 576 rows become 480 under a 525-line standard, and a return to 625
    // lines leaves them at 480 until SetCrop asks for more.
    m.crop.height = std::min(m.crop.height, h);
  }
}

// An entry of a list by the record's index, which the answer keeps.
template <typename Record>
int ListEntry(const std::vector<Record>& list, Record& r)
{
  if (r.index >= list.size()) return EINVAL;
  // The assignment below overwrites the whole record, index included, so the index is saved first
  // and put back afterwards.
  const uint32_t index = r.index;
  r = list[index];
  r.index = index;
  return 0;
}

// Shared by SetInput and SetOutput; current refers to the model's own field, so assigning it is
// the switch. The range is checked before Busy, so a bad index gives EINVAL even on a busy device.
int Select(Device& d, size_t count, uint32_t& current, int& asked)
{
  // A negative index turns into a huge unsigned one (-1 becomes 4294967295), so the single
  // comparison below rejects it too.
  const auto index = static_cast<uint32_t>(asked);
  if (index >= count) return EINVAL;
  // Choosing the index already in use succeeds on a busy device, since nothing changes.
  if (index != current && Busy(d)) return EBUSY;
  current = index;
  return 0;
}

// The tuner, or the modulator of an output device: its frequency range.
const v4l2_tuner* Tuner(const Model& m)
{
  return m.tuners.empty() ? nullptr : &m.tuners[0];
}

}  // namespace

int EnumInput(RequestContext& c, v4l2_input& r)
{
  // ENOTTY means the device has no such request at all, while EINVAL from ListEntry means the
  // index is past the end, which is how a client's enumeration loop stops.
  if (!c.d.model.inputs_supported) return ENOTTY;
  return ListEntry(c.d.model.inputs, r);
}

int GetInput(RequestContext& c, int& index)
{
  if (!c.d.model.inputs_supported) return ENOTTY;
  index = static_cast<int>(c.d.model.current_input);
  return 0;
}

int SetInput(RequestContext& c, int& index)
{
  Model& m = c.d.model;
  if (!m.inputs_supported) return ENOTTY;
  return Select(c.d, m.inputs.size(), m.current_input, index);
}

int EnumOutput(RequestContext& c, v4l2_output& r)
{
  if (!c.d.model.outputs_supported) return ENOTTY;
  return ListEntry(c.d.model.outputs, r);
}

int GetOutput(RequestContext& c, int& index)
{
  if (!c.d.model.outputs_supported) return ENOTTY;
  index = static_cast<int>(c.d.model.current_output);
  return 0;
}

int SetOutput(RequestContext& c, int& index)
{
  Model& m = c.d.model;
  if (!m.outputs_supported) return ENOTTY;
  return Select(c.d, m.outputs.size(), m.current_output, index);
}

int EnumStd(RequestContext& c, v4l2_standard& r)
{
  const Model& m = c.d.model;
  if (!m.std_supported) return ENOTTY;
  const v4l2_std_id norms = IoStandards(m);
  if (norms == 0) return ENODATA;
  uint32_t n = 0;
  // r.index counts only the standards the current input or output accepts, not positions in the
  // list. If entries 0 and 2 match, index 1 answers with entry 2.
  for (const v4l2_standard& s : m.standards) {
    if ((s.id & norms) == 0) continue;
    if (n++ == r.index) {
      const uint32_t index = r.index;
      r = s;
      r.index = index;
      return 0;
    }
  }
  return EINVAL;
}

int GetStd(RequestContext& c, v4l2_std_id& id)
{
  const Model& m = c.d.model;
  if (!m.std_supported) return ENOTTY;
  if (IoStandards(m) == 0) return ENODATA;
  id = m.current_std;
  return 0;
}

int SetStd(RequestContext& c, v4l2_std_id& asked)
{
  Model& m = c.d.model;
  if (!m.std_supported) return ENOTTY;
  const v4l2_std_id norms = IoStandards(m);
  if (norms == 0) return ENODATA;
  // Standards the input or output lacks are dropped, not refused: asking for PAL and NTSC where
  // only PAL is accepted sets PAL. EINVAL is left for a request with nothing in common.
  const v4l2_std_id id = asked & norms;
  if (id == 0) return EINVAL;
  // Tested before Busy, so that setting the standard already in force succeeds while the device is
  // busy.
  if (id == m.current_std) return 0;
  if (Busy(c.d)) return EBUSY;
  ApplyStandard(m, id);
  return 0;
}

int QueryStd(RequestContext& c, v4l2_std_id& id)
{
  const Model& m = c.d.model;
  if (!m.querystd_supported) return ENOTTY;
  const v4l2_std_id norms = IoStandards(m);
  if (norms == 0) return ENODATA;
  // The range test must stay ahead of the status lookup, which would otherwise index past the
  // list. It applies to capture devices, as outputs have no signal to lose.
  const bool no_signal = IsCapture(m.buffer_type) && m.current_input < m.inputs.size() &&
                         (m.inputs[m.current_input].status & V4L2_IN_ST_NO_SIGNAL);
  // A missing signal is a successful answer with an empty set, not an error. A sensed standard is
  // limited to those the input accepts.
  id = no_signal ? V4L2_STD_UNKNOWN : (m.sensed_std & norms);
  return 0;
}

int CropCap(RequestContext& c, v4l2_cropcap& r)
{
  const Model& m = c.d.model;
  if (!m.crop_supported) return ENOTTY;
  if (r.type != m.buffer_type) return EINVAL;
  // Copying the model's cropcap replaces the type too, so the client's value, already checked, is
  // kept across it.
  const uint32_t type = r.type;
  r = m.cropcap;
  r.type = type;
  return 0;
}

int GetCrop(RequestContext& c, v4l2_crop& r)
{
  const Model& m = c.d.model;
  if (!m.crop_supported) return ENOTTY;
  if (r.type != m.buffer_type) return EINVAL;
  r.c = m.crop;
  return 0;
}

int SetCrop(RequestContext& c, v4l2_crop& r)
{
  Model& m = c.d.model;
  if (!m.crop_supported) return ENOTTY;
  if (r.type != m.buffer_type) return EINVAL;
  const v4l2_rect& b = m.cropcap.bounds;
  v4l2_rect rect = r.c;
  // The lower limit is 16, or the bound itself when that is smaller, because std::clamp needs its
  // low limit not to exceed the high one.
  rect.width = std::clamp<uint32_t>(rect.width, std::min<uint32_t>(16, b.width), b.width);
  rect.height = std::clamp<uint32_t>(rect.height, std::min<uint32_t>(16, b.height), b.height);
  // The position comes after the size because its upper limit depends on the final width. With
  // bounds 720 wide from 0, a rectangle 100 wide at left 700 moves to 620 and keeps its width.
  rect.left = std::clamp<int32_t>(rect.left, b.left, b.left + static_cast<int32_t>(b.width - rect.width));
  rect.top = std::clamp<int32_t>(rect.top, b.top, b.top + static_cast<int32_t>(b.height - rect.height));
  // The adjusted rectangle goes to the model alone; r stays as sent, and GetCrop or GetSelection
  // reports the result.
  m.crop = rect;
  return 0;
}

namespace {

v4l2_rect FormatRect(const Model& m)
{
  const FrameFormat f = CurrentFormat(m);
  return {0, 0, f.width, f.height};
}

}  // namespace

int GetSelection(RequestContext& c, v4l2_selection& r)
{
  const Model& m = c.d.model;
  if (!m.crop_supported && !m.compose_supported) return ENOTTY;
  if (r.type != m.buffer_type) return EINVAL;
  std::memset(r.reserved, 0, sizeof r.reserved);
  switch (r.target) {
    case V4L2_SEL_TGT_CROP:
      if (!m.crop_supported) return EINVAL;
      r.r = m.crop;
      return 0;
    case V4L2_SEL_TGT_CROP_DEFAULT:
      if (!m.crop_supported) return EINVAL;
      r.r = m.cropcap.defrect;
      return 0;
    case V4L2_SEL_TGT_CROP_BOUNDS:
      if (!m.crop_supported) return EINVAL;
      r.r = m.cropcap.bounds;
      return 0;
    case V4L2_SEL_TGT_COMPOSE:
      if (!m.compose_supported) return EINVAL;
      r.r = m.compose;
      return 0;
    case V4L2_SEL_TGT_COMPOSE_DEFAULT:
    case V4L2_SEL_TGT_COMPOSE_BOUNDS:
      if (!m.compose_supported) return EINVAL;
      r.r = FormatRect(m);
      return 0;
    default:
      return EINVAL;
  }
}

int SetSelection(RequestContext& c, v4l2_selection& r)
{
  Model& m = c.d.model;
  if (!m.crop_supported && !m.compose_supported) return ENOTTY;
  if (r.type != m.buffer_type || r.target != V4L2_SEL_TGT_COMPOSE || !m.compose_supported) return EINVAL;
  const v4l2_rect b = FormatRect(m);
  v4l2_rect rect = r.r;
  rect.width = std::clamp<uint32_t>(rect.width, 1, b.width);
  rect.height = std::clamp<uint32_t>(rect.height, 1, b.height);
  rect.left = std::clamp<int32_t>(rect.left, 0, static_cast<int32_t>(b.width - rect.width));
  rect.top = std::clamp<int32_t>(rect.top, 0, static_cast<int32_t>(b.height - rect.height));
  m.compose = rect;
  r.r = rect;
  return 0;
}

int GetTuner(RequestContext& c, v4l2_tuner& r)
{
  if (c.d.model.tuners.empty()) return ENOTTY;
  return ListEntry(c.d.model.tuners, r);
}

int SetTuner(RequestContext& c, v4l2_tuner& r)
{
  Model& m = c.d.model;
  if (m.tuners.empty()) return ENOTTY;
  if (r.index >= m.tuners.size()) return EINVAL;
  // A mode the tuner cannot receive becomes stereo, as drivers do.
  v4l2_tuner& t = m.tuners[r.index];
  const uint32_t caps = t.capability;
  const uint32_t mode = r.audmode;
  const bool valid =
      mode == V4L2_TUNER_MODE_MONO || (mode == V4L2_TUNER_MODE_STEREO && (caps & V4L2_TUNER_CAP_STEREO)) ||
      (mode == V4L2_TUNER_MODE_LANG1 && (caps & V4L2_TUNER_CAP_LANG1)) ||
      ((mode == V4L2_TUNER_MODE_LANG2 || mode == V4L2_TUNER_MODE_LANG1_LANG2) && (caps & V4L2_TUNER_CAP_LANG2));
  // audmode is the one field taken from the request; the rest of the tuner's entry stays as the
  // model has it.
  t.audmode = valid ? r.audmode : V4L2_TUNER_MODE_STEREO;
  return 0;
}

int GetModulator(RequestContext& c, v4l2_modulator& r)
{
  if (c.d.model.modulators.empty()) return ENOTTY;
  return ListEntry(c.d.model.modulators, r);
}

int EnumFreqBands(RequestContext& c, v4l2_frequency_band& r)
{
  const Model& m = c.d.model;
  if (m.tuners.empty() && m.modulators.empty()) return ENOTTY;
  // There is a single band, index 0 of tuner 0, so any other index ends the enumeration.
  if (r.tuner != 0 || r.index != 0) return EINVAL;
  const uint32_t type = r.type;
  const v4l2_tuner* t = Tuner(m);
  r = v4l2_frequency_band{};
  r.type = type;
  // The check for both lists being empty guarantees a modulator here when t is null.
  r.capability = t ? t->capability : m.modulators[0].capability;
  r.rangelow = t ? t->rangelow : m.modulators[0].rangelow;
  r.rangehigh = t ? t->rangehigh : m.modulators[0].rangehigh;
  r.modulation = V4L2_BAND_MODULATION_VSB;
  return 0;
}

// Serves both the get and the set request, told apart by c.request. Setting demands the matching
// type; getting ignores the type sent and fills it in.
int Frequency(RequestContext& c, v4l2_frequency& r)
{
  Model& m = c.d.model;
  if (m.tuners.empty() && m.modulators.empty()) return ENOTTY;
  if (r.tuner != 0) return EINVAL;
  const v4l2_tuner* t = Tuner(m);
  const uint32_t tuner_type = t ? t->type : m.modulators[0].type;
  if (c.request == VIDIOC_S_FREQUENCY) {
    if (r.type != tuner_type) return EINVAL;
    const uint32_t lo = t ? t->rangelow : m.modulators[0].rangelow;
    const uint32_t hi = t ? t->rangehigh : m.modulators[0].rangehigh;
    // Out-of-range frequencies are pulled to the nearest limit instead of refused: with a range of
    // 700 to 14000, asking for 20000 stores 14000, and the answer below carries that value back.
    m.frequency = std::min(std::max(r.frequency, lo), hi);
  }
  r.type = tuner_type;
  r.frequency = m.frequency;
  return 0;
}

}  // namespace vcam::detail
