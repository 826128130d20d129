// Controls and their events, following the kernel's control framework.
#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "vcam/Device.h"

namespace vcam::detail {
namespace {

// Answers requests about controls and events out of the model's control list. Reads go through
// ReadControl and writes through CheckControl, which corrects the value before it is stored. A
// stored change goes to ControlChanged, which puts an event on the queue of each subscribed
// descriptor, and DequeueEvent takes it from there. The handlers return 0 or an errno value and do
// no locking themselves. FindControl returns a pointer into the list, or null for an unknown id.
Control* FindControl(Model& m, uint32_t id)
{
  for (Control& c : m.controls)
    if (c.query.id == id) return &c;
  return nullptr;
}

// QUERYCTRL's id with the NEXT flags: the control with the next higher id.
Control* LookUpControl(Model& m, uint32_t id)
{
  // The list need not be sorted: the smallest id above base wins. With ids 5, 9 and 7, base 5
  // finds 7, base 0 finds 5, and base 9 finds nothing, which ends the client's enumeration.
  if (id & (V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND)) {
    const uint32_t base = id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    Control* next = nullptr;
    if (!(id & V4L2_CTRL_FLAG_NEXT_CTRL)) return nullptr;  // no compound controls here
    for (Control& c : m.controls)
      if (c.query.id > base && (!next || c.query.id < next->query.id)) next = &c;
    return next;
  }
  return FindControl(m, id);
}

// ---- events ----------------------------------------------------------------

void QueueControlEvent(Device& d, int fd, const Control& c, uint32_t changes)
{
  v4l2_event e{};
  e.type = V4L2_EVENT_CTRL;
  e.id = c.query.id;
  e.u.ctrl.changes = changes;
  e.u.ctrl.type = c.query.type;
  e.u.ctrl.value = c.value;
  e.u.ctrl.flags = c.query.flags;
  e.u.ctrl.minimum = c.query.minimum;
  e.u.ctrl.maximum = c.query.maximum;
  e.u.ctrl.step = c.query.step;
  e.u.ctrl.default_value = c.query.default_value;
  e.sequence = d.event_sequence++;
  clock_gettime(CLOCK_MONOTONIC, &e.timestamp);
  std::deque<v4l2_event>& queue = d.events[fd];
  if (queue.size() >= 64) queue.pop_front();  // the oldest is lost, as in the kernel
  queue.push_back(e);
}

// A control's value changed through descriptor `from`: tell the others
// that subscribed (and `from` itself when it asked for feedback).
void ControlChanged(Device& d, int from, const Control& c)
{
  for (const Device::Subscription& s : d.subscriptions) {
    if (s.type != V4L2_EVENT_CTRL || s.id != c.query.id) continue;
    if (s.fd != from || (s.flags & V4L2_EVENT_SUB_FL_ALLOW_FEEDBACK)) {
      QueueControlEvent(d, s.fd, c, V4L2_EVENT_CTRL_CH_VALUE);
    }
  }
}

int Subscribe(Device& d, int fd, const v4l2_event_subscription& r)
{
  if (r.type == V4L2_EVENT_CTRL) {
    Control* c = FindControl(d.model, r.id);
    if (!c) return EINVAL;
    // Subscribing again to the same control succeeds but changes nothing: the first flags stay,
    // and no second initial event is sent.
    for (const Device::Subscription& s : d.subscriptions)
      if (s.fd == fd && s.type == r.type && s.id == r.id) return 0;
    d.subscriptions.push_back({fd, r.type, r.id, r.flags});
    // The initial event tells the client the present state without waiting for a change. Control
    // classes are headings without a value and send none.
    if ((r.flags & V4L2_EVENT_SUB_FL_SEND_INITIAL) && c->query.type != V4L2_CTRL_TYPE_CTRL_CLASS) {
      const bool readable = !(c->query.flags & V4L2_CTRL_FLAG_WRITE_ONLY);
      QueueControlEvent(
          d, fd, *c, (readable ? V4L2_EVENT_CTRL_CH_VALUE : 0) | V4L2_EVENT_CTRL_CH_FLAGS | V4L2_EVENT_CTRL_CH_RANGE);
    }
    return 0;
  }
  if (r.type == V4L2_EVENT_SOURCE_CHANGE && IsCapture(d.model.buffer_type)) {
    // For source changes the id is the number of an input, so it must lie within the model's
    // inputs.
    if (r.id >= d.model.inputs.size()) return EINVAL;
    d.subscriptions.push_back({fd, r.type, r.id, r.flags});
    return 0;
  }
  return EINVAL;
}

void Unsubscribe(Device& d, int fd, const v4l2_event_subscription& r)
{
  auto& subs = d.subscriptions;
  subs.erase(std::remove_if(subs.begin(), subs.end(),
                            [&](const Device::Subscription& s) {
                              // V4L2_EVENT_ALL removes every subscription of this descriptor;
                              // otherwise type and id must both match. Other descriptors keep
                              // theirs.
                              return s.fd == fd && (r.type == V4L2_EVENT_ALL || (s.type == r.type && s.id == r.id));
                            }),
             subs.end());
}

int ReadControl(Model& m, uint32_t id, int32_t& value)
{
  Control* c = FindControl(m, id);
  if (!c) return EINVAL;
  // A test's error comes before the flags, so it shows even on a disabled or write-only control.
  // value is written only on success.
  if (c->get_error) return c->get_error;
  if (c->query.flags & V4L2_CTRL_FLAG_DISABLED) return EINVAL;
  if (c->query.flags & V4L2_CTRL_FLAG_WRITE_ONLY) return EACCES;
  value = c->value;
  return 0;
}

// Decides whether a write is allowed and turns value into what the control would hold, without
// storing it. That lets TRY and S share the rules. out is set only on success.
int CheckControl(Model& m, uint32_t id, int32_t& value, Control** out)
{
  Control* c = FindControl(m, id);
  if (!c) return EINVAL;
  if (c->set_error) return c->set_error;
  if (c->query.flags & V4L2_CTRL_FLAG_DISABLED) return EINVAL;
  if (c->query.flags & V4L2_CTRL_FLAG_READ_ONLY) return EACCES;
  if (c->query.flags & V4L2_CTRL_FLAG_GRABBED) return EBUSY;
  const v4l2_queryctrl& q = c->query;
  switch (q.type) {
    case V4L2_CTRL_TYPE_INTEGER: {
      // Clamp into the range and round to the step, as the control framework does.
      // (A test may give a control a minimum above its maximum.)
      int64_t v = std::min<int64_t>(std::max<int64_t>(value, q.minimum), q.maximum);
      if (q.step > 1) {
        // Adding half a step rounds to the nearest one: with minimum 0 and step 10, 14 becomes 10
        // and 15 becomes 20. Near the top this can overshoot: with maximum 255, 255 becomes 260
        // and is taken one step back to 250.
        int64_t k = (v - q.minimum + q.step / 2) / q.step;
        v = q.minimum + k * q.step;
        if (v > q.maximum) v -= q.step;
      }
      value = static_cast<int32_t>(v);
      break;
    }
    case V4L2_CTRL_TYPE_BOOLEAN:
      value = value != 0;
      break;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU: {
      if (value < q.minimum || value > q.maximum) return ERANGE;
      bool listed = false;
      // A menu may have holes. With a range of 0 to 3 and no entry 2, the value 2 gives EINVAL,
      // while 4 gives ERANGE above.
      for (const MenuEntry& e : c->menu) listed = listed || e.index == static_cast<uint32_t>(value);
      if (!listed) return EINVAL;
      break;
    }
    case V4L2_CTRL_TYPE_BUTTON:
      // A button keeps no state, so its stored value never shows a press. This is why the callers
      // test for the button type when they decide about an event.
      value = 0;
      break;
    default:
      break;
  }
  *out = c;
  return 0;
}

// value comes back as stored, after clamping and rounding, so the client learns what it really
// got.
int WriteControl(Model& m, uint32_t id, int32_t& value)
{
  Control* c = nullptr;
  if (int err = CheckControl(m, id, value, &c)) return err;
  c->value = value;
  return 0;
}

}  // namespace

// Serves G, S and TRY in one loop over a private copy of the client's array. The copy goes back
// only when every entry succeeded; on an error the client's entries stay as they were, and
// error_idx carries the news.
int ExtControls(RequestContext& ctx, v4l2_ext_controls& r)
{
  Device& d = ctx.d;
  const int fd = ctx.fd;
  const unsigned long req = ctx.request;
  // No media requests here; default values can be read, not written.
  if (r.which == V4L2_CTRL_WHICH_REQUEST_VAL || (r.which == V4L2_CTRL_WHICH_DEF_VAL && req != VIDIOC_G_EXT_CTRLS)) {
    r.error_idx = r.count;
    return EINVAL;
  }
  if (r.count == 0) return 0;
  // Bounds the allocation below, whose size comes from the client.
  if (r.count > 1024) return EINVAL;
  std::vector<v4l2_ext_control> list(r.count);
  if (!copy_from_client(list.data(), r.controls, list.size() * sizeof(v4l2_ext_control))) return EFAULT;
  for (uint32_t i = 0; i < r.count; ++i) {
    v4l2_ext_control& c = list[i];
    int err = 0;
    if (req == VIDIOC_G_EXT_CTRLS) {
      int32_t v = 0;
      // A default is taken straight from the description, so the flags and errors that ReadControl
      // looks at do not matter here.
      if (r.which == V4L2_CTRL_WHICH_DEF_VAL) {
        Control* ctrl = FindControl(d.model, c.id);
        err = ctrl ? 0 : EINVAL;
        if (ctrl) v = ctrl->query.default_value;
      } else {
        err = ReadControl(d.model, c.id, v);
      }
      c.value = v;
    } else {
      int32_t v = c.value;
      Control* ctrl = nullptr;
      err = CheckControl(d.model, c.id, v, &ctrl);
      // TRY stops short of storing but still returns the corrected value. For S, writing the value
      // already held causes no event.
      if (!err && req == VIDIOC_S_EXT_CTRLS && (ctrl->value != v || ctrl->query.type == V4L2_CTRL_TYPE_BUTTON)) {
        ctrl->value = v;
        ControlChanged(d, fd, *ctrl);
      }
      c.value = v;
    }
    if (err) {
      // Every failure here is found while validating, before anything is
      // set: G and S then report count, TRY the failing index (as the V4L2
      // documentation describes).
      r.error_idx = req == VIDIOC_TRY_EXT_CTRLS ? i : r.count;
      return err;
    }
  }
  if (!copy_to_client(r.controls, list.data(), list.size() * sizeof(v4l2_ext_control))) return EFAULT;
  return 0;
}

// The answer carries the control's own id without the NEXT flags. A client walking the list has to
// set the flag again before each further call.
int QueryControl(RequestContext& c, v4l2_queryctrl& r)
{
  Control* ctrl = LookUpControl(c.d.model, r.id);
  if (!ctrl) return EINVAL;
  if (ctrl->query_error) return ctrl->query_error;
  r = ctrl->query;
  return 0;
}

int QueryExtControl(RequestContext& c, v4l2_query_ext_ctrl& r)
{
  Control* ctrl = LookUpControl(c.d.model, r.id);
  if (!ctrl) return EINVAL;
  if (ctrl->query_error) return ctrl->query_error;
  const v4l2_queryctrl& q = ctrl->query;
  r = v4l2_query_ext_ctrl{};
  r.id = q.id;
  r.type = q.type;
  std::memcpy(r.name, q.name, sizeof r.name);
  r.minimum = q.minimum;
  r.maximum = q.maximum;
  r.step = static_cast<uint64_t>(q.step);
  r.default_value = q.default_value;
  r.flags = q.flags;
  // The controls here are single 32-bit values.
  r.elem_size = 4;
  r.elems = 1;
  return 0;
}

int QueryMenu(RequestContext& c, v4l2_querymenu& r)
{
  Control* ctrl = FindControl(c.d.model, r.id);
  if (!ctrl || (ctrl->query.type != V4L2_CTRL_TYPE_MENU && ctrl->query.type != V4L2_CTRL_TYPE_INTEGER_MENU)) {
    return EINVAL;
  }
  // The index is unsigned and the minimum signed. Compared directly, a minimum of -1 would turn
  // into a huge number and refuse every index, so both are widened first.
  if (static_cast<int64_t>(r.index) < ctrl->query.minimum || static_cast<int64_t>(r.index) > ctrl->query.maximum) {
    return EINVAL;
  }
  for (const MenuEntry& e : ctrl->menu) {
    if (e.index != r.index) continue;
    // Saved because the record, which also carries the question, is cleared before it is filled.
    const uint32_t id = r.id, index = r.index;
    r = v4l2_querymenu{};
    r.id = id;
    r.index = index;
    if (ctrl->query.type == V4L2_CTRL_TYPE_MENU) {
      // The record was just zeroed and the last byte is left out, so a long name is cut but still
      // terminated.
      std::strncpy(reinterpret_cast<char*>(r.name), e.name.c_str(), sizeof r.name - 1);
    } else {
      r.value = e.value;
    }
    return 0;
  }
  return EINVAL;
}

int GetControl(RequestContext& c, v4l2_control& r)
{
  return ReadControl(c.d.model, r.id, r.value);
}

int SetControl(RequestContext& c, v4l2_control& r)
{
  Control* ctrl = FindControl(c.d.model, r.id);
  if (!ctrl) return EINVAL;
  // Compared after the write with the value as stored: setting 300 on a control that stands at its
  // maximum of 255 clamps to 255 and causes no event.
  const int32_t before = ctrl->value;
  if (int err = WriteControl(c.d.model, r.id, r.value)) return err;
  if (ctrl->value != before || ctrl->query.type == V4L2_CTRL_TYPE_BUTTON) ControlChanged(c.d, c.fd, *ctrl);
  return 0;
}

int SubscribeEvent(RequestContext& c, v4l2_event_subscription& r)
{
  return Subscribe(c.d, c.fd, r);
}

int UnsubscribeEvent(RequestContext& c, v4l2_event_subscription& r)
{
  Unsubscribe(c.d, c.fd, r);
  return 0;
}

// Does not wait: an empty queue gives ENOENT at once.
int DequeueEvent(RequestContext& c, v4l2_event& r)
{
  std::deque<v4l2_event>& queue = c.d.events[c.fd];
  if (queue.empty()) return ENOENT;
  r = queue.front();
  queue.pop_front();
  // Counted after the removal: with three events queued, the first answer says 2.
  r.pending = static_cast<uint32_t>(queue.size());
  return 0;
}

}  // namespace vcam::detail
