// Digital video timings of an HDMI-like input, its EDID, and source changes.
#include <linux/v4l2-dv-timings.h>

#include <algorithm>
#include <cstring>

#include "vcam/Device.h"

namespace vcam::detail {
namespace {

bool InputTakesTimings(const Model& m)
{
  return m.current_input < m.inputs.size() && (m.inputs[m.current_input].capabilities & V4L2_IN_CAP_DV_TIMINGS);
}

// ENOTTY without timings at all, ENODATA on an input without them (as the
// V4L2 core and vivid answer).
int CheckTimingsInput(const Model& m)
{
  if (!m.dv_supported) return ENOTTY;
  if (!InputTakesTimings(m)) return ENODATA;
  return 0;
}

bool InsideCap(const v4l2_dv_timings_cap& cap, const v4l2_bt_timings& bt)
{
  const v4l2_bt_timings_cap& c = cap.bt;
  // The limits are inclusive. Only the active size and the pixel clock are compared, not the
  // blanking.
  return bt.width >= c.min_width && bt.width <= c.max_width && bt.height >= c.min_height && bt.height <= c.max_height &&
         bt.pixelclock >= c.min_pixelclock && bt.pixelclock <= c.max_pixelclock;
}

}  // namespace

// Makes the model follow dv_current, so the caller sets that first. Each format is left with this
// one size, the current format and frame time move to it, and the compose rectangle is cut to fit.
// A zero size changes nothing; otherwise the format list must not be empty.
void ApplyTimingsSize(Model& m)
{
  const v4l2_bt_timings& bt = m.dv_current.bt;
  if (bt.width == 0 || bt.height == 0) return;
  const uint64_t htotal = V4L2_DV_BT_FRAME_WIDTH(&bt);
  const uint64_t vtotal = V4L2_DV_BT_FRAME_HEIGHT(&bt);
  for (Format& f : m.formats) {
    std::vector<v4l2_fract> intervals;
    if (htotal != 0 && vtotal != 0 && bt.pixelclock != 0) {
      // The totals include blanking, so their product over the pixel clock is the frame time. For
      // 1080p60, 2200 * 1125 / 1000 = 2475 over 148500000 / 1000 = 148500 is 1/60 s. Dividing both
      // by 1000 keeps such values within 32 bits.
      intervals.push_back({static_cast<uint32_t>(htotal * vtotal / 1000), static_cast<uint32_t>(bt.pixelclock / 1000)});
    }
    f.sizes = {discrete_size(bt.width, bt.height, intervals)};
  }
  if (!m.formats.front().sizes.front().intervals.empty())
    m.time_per_frame = m.formats.front().sizes.front().intervals[0];
  v4l2_format fmt = m.format;
  if (Multiplanar(fmt.type)) {
    fmt.fmt.pix_mp.width = bt.width;
    fmt.fmt.pix_mp.height = bt.height;
  } else {
    fmt.fmt.pix.width = bt.width;
    fmt.fmt.pix.height = bt.height;
    fmt.fmt.pix.bytesperline = 0;
    fmt.fmt.pix.sizeimage = 0;
  }
  // The work is done on a copy, so the model keeps its old format when complete_format() refuses
  // the new one.
  if (complete_format(m, fmt)) m.format = fmt;
  if (m.compose_supported) {
    // Size comes before position, since the limits of left and top depend on it. On a source 1280
    // wide, a rectangle 640 wide at left 1000 moves to 640.
    m.compose.width = std::min(m.compose.width, bt.width);
    m.compose.height = std::min(m.compose.height, bt.height);
    m.compose.left = std::min<int32_t>(m.compose.left, static_cast<int32_t>(bt.width - m.compose.width));
    m.compose.top = std::min<int32_t>(m.compose.top, static_cast<int32_t>(bt.height - m.compose.height));
  }
}

void SourceChanged(Device& d, const v4l2_dv_timings& to)
{
  Model& m = d.model;
  // The caller holds the lock. Only the detected side changes: dv_current and the format stay
  // until the client sets new timings. When the signal is lost, dv_detected keeps its old value,
  // but QueryDvTimings() answers the error first.
  if (to.bt.width == 0) {
    m.dv_query_error = ENOLINK;
  } else {
    m.dv_detected = to;
    m.dv_query_error = 0;
  }
  for (const Device::Subscription& s : d.subscriptions) {
    if (s.type != V4L2_EVENT_SOURCE_CHANGE || s.id != m.current_input) continue;
    v4l2_event e{};
    e.type = V4L2_EVENT_SOURCE_CHANGE;
    e.id = s.id;
    e.u.src_change.changes = V4L2_EVENT_SRC_CH_RESOLUTION;
    e.sequence = d.event_sequence++;
    clock_gettime(CLOCK_MONOTONIC, &e.timestamp);
    d.events[s.fd].push_back(e);
  }
  d.changed.notify_all();
}

void FrameDelivered(Device& d)
{
  if (d.model.source_change_after && d.delivered == *d.model.source_change_after) {
    // Cleared first, so the change happens once, at the moment the delivered count equals the
    // scripted number.
    d.model.source_change_after.reset();
    SourceChanged(d, d.model.source_change_to);
  }
}

int DvTimingsCap(RequestContext& c, v4l2_dv_timings_cap& r)
{
  if (int err = CheckTimingsInput(c.d.model)) return err;
  // The assignment replaces the whole record, so the client's pad is saved and put back.
  const uint32_t pad = r.pad;
  r = c.d.model.dv_cap;
  r.pad = pad;
  return 0;
}

int EnumDvTimings(RequestContext& c, v4l2_enum_dv_timings& r)
{
  const Model& m = c.d.model;
  if (int err = CheckTimingsInput(m)) return err;
  if (r.index >= m.dv_list.size()) return EINVAL;
  std::memset(r.reserved, 0, sizeof r.reserved);
  r.timings = m.dv_list[r.index];
  return 0;
}

int GetDvTimings(RequestContext& c, v4l2_dv_timings& r)
{
  if (int err = CheckTimingsInput(c.d.model)) return err;
  r = c.d.model.dv_current;
  return 0;
}

int SetDvTimings(RequestContext& c, v4l2_dv_timings& r)
{
  Model& m = c.d.model;
  if (int err = CheckTimingsInput(m)) return err;
  if (r.type != V4L2_DV_BT_656_1120 || !InsideCap(m.dv_cap, r.bt)) return EINVAL;
  // Allocated buffers were made for the current format, so the timings cannot be set until they
  // are freed, even to the same values.
  if (Busy(c.d)) return EBUSY;
  m.dv_current = r;
  ApplyTimingsSize(m);
  return 0;
}

int QueryDvTimings(RequestContext& c, v4l2_dv_timings& r)
{
  const Model& m = c.d.model;
  if (int err = CheckTimingsInput(m)) return err;
  if (m.dv_query_error != 0) return m.dv_query_error;
  r = m.dv_detected;
  return 0;
}

int GetEdid(RequestContext& c, v4l2_edid& r)
{
  const Model& m = c.d.model;
  if (!m.dv_supported) return ENOTTY;
  if (r.pad >= m.inputs.size()) return EINVAL;
  if (m.edid.empty()) return ENODATA;
  const uint32_t total = static_cast<uint32_t>(m.edid.size() / 128);
  std::memset(r.reserved, 0, sizeof r.reserved);
  // Zero for both fields asks only how many blocks there are; no data is copied.
  if (r.start_block == 0 && r.blocks == 0) {
    r.blocks = total;
    return 0;
  }
  if (r.start_block >= total) return ENODATA;
  // With 2 blocks in all, a request for 4 from block 1 gets 1. The check above keeps the
  // subtraction from wrapping.
  const uint32_t n = std::min(r.blocks, total - r.start_block);
  if (!copy_to_client(r.edid, m.edid.data() + size_t{r.start_block} * 128, size_t{n} * 128)) return EFAULT;
  r.blocks = n;
  return 0;
}

}  // namespace vcam::detail

namespace vcam {

void change_source(const v4l2_dv_timings& to)
{
  detail::Device& d = detail::Dev();
  detail::Lock lock(d.mu);
  detail::SourceChanged(d, to);
}

std::vector<uint8_t> make_edid_block(const char manufacturer[3], uint16_t product, const std::string& name)
{
  std::vector<uint8_t> b(128, 0);
  const uint8_t header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  std::memcpy(b.data(), header, sizeof header);
  const auto letter = [&](int i) { return static_cast<uint16_t>((manufacturer[i] - 'A' + 1) & 0x1f); };
  // Three letters of 5 bits each, 'A' being 1, stored high byte first: "ABC" is 0x0443, so bytes
  // 04 and 43. The product number below goes low byte first.
  const uint16_t id = static_cast<uint16_t>(letter(0) << 10 | letter(1) << 5 | letter(2));
  b[8] = static_cast<uint8_t>(id >> 8);
  b[9] = static_cast<uint8_t>(id & 0xff);
  b[10] = static_cast<uint8_t>(product & 0xff);
  b[11] = static_cast<uint8_t>(product >> 8);
  b[18] = 1;  // EDID 1.3
  b[19] = 3;
  // The monitor name descriptor (tag 0xfc) in the second descriptor slot.
  uint8_t* descriptor = b.data() + 72;
  descriptor[3] = 0xfc;
  std::memset(descriptor + 5, ' ', 13);
  const size_t n = std::min<size_t>(name.size(), 13);
  // EDID texts end in a line feed (or fill their 13 bytes), never a zero.
  std::memcpy(descriptor + 5, name.data(), n);  // NOLINT(bugprone-not-null-terminated-result)
  if (n < 13) descriptor[5 + n] = '\n';
  uint8_t sum = 0;
  for (size_t i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  // The checksum comes last, as it covers the 127 bytes before it and brings the whole block to 0
  // modulo 256. A sum of 0x30 gives 0xd0; a sum of 0 gives 0x100, which the cast cuts to 0.
  b[127] = static_cast<uint8_t>(0x100 - sum);
  return b;
}

}  // namespace vcam
