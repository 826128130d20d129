// Every request the virtual camera knows, described once: its code and
// name, whether it changes the device, its handler and its trace text.
#include <linux/videodev2.h>

#include "vcam/Device.h"

namespace vcam::detail {
namespace {

// A handler of a typed record, called with the untyped copy.
template <typename Record, int (*Handler)(RequestContext&, Record&)>
int Typed(RequestContext& c, void* record)
{
  // The cast is unchecked: record must point to the very type named in the request's table row.
  // The compiler makes sure that Record fits the handler, but not that it fits the request code
  // beside it. The buffer requests, for example, expect a BufferRecord, and their rows also name
  // load_planes and store_planes.
  return Handler(c, *static_cast<Record*>(record));
}

// Gives every handler the same untyped signature, so that one table can hold them all; the row for
// VIDIOC_G_FMT stores Typed<v4l2_format, GetFormat>. Some requests share a handler, such as
// VIDIOC_G_PARM and VIDIOC_S_PARM with StreamParm, so the pointer alone does not tell which
// request arrived.
template <typename Record, int (*Handler)(RequestContext&, Record&)>
constexpr RequestInfo::Handler kHandle = Typed<Record, Handler>;

// Chosen per request, not per handler: VIDIOC_S_FMT and VIDIOC_TRY_FMT both run SetFormat, but
// only the first carries this mark.
constexpr bool kChanges = true;  // refused below another descriptor's priority
// Also the mark of VIDIOC_QBUF, VIDIOC_DQBUF and the event requests, and of the rows that have no
// handler.
constexpr bool kReads = false;

// Fills the first two fields of a row, the code and its spelling. The # operator takes the
// argument before expansion, so VIDIOC_QBUF yields the text "VIDIOC_QBUF" and not the number's
// expression; wrapping this in another macro would lose the name. The rows are filled by position,
// so a new field in the middle of RequestInfo shifts the meaning of the values after it, and
// fields left out at the end of a row take their defaults.
#define VCAM_REQUEST(code) code, #code

// Requests without a handler answer ENOTTY; they are listed for their names.
const RequestInfo kRequests[] = {
    {VCAM_REQUEST(VIDIOC_QUERYCAP), kReads, kHandle<v4l2_capability, QueryCap>, nullptr},
    {VCAM_REQUEST(VIDIOC_ENUM_FMT), kReads, kHandle<v4l2_fmtdesc, EnumFormat>, describe::enum_fmt},
    {VCAM_REQUEST(VIDIOC_G_FMT), kReads, kHandle<v4l2_format, GetFormat>, describe::get_format},
    {VCAM_REQUEST(VIDIOC_S_FMT), kChanges, kHandle<v4l2_format, SetFormat>, describe::set_format},
    {VCAM_REQUEST(VIDIOC_TRY_FMT), kReads, kHandle<v4l2_format, SetFormat>, describe::set_format},
    {VCAM_REQUEST(VIDIOC_REQBUFS), kChanges, kHandle<v4l2_requestbuffers, RequestBuffers>, describe::reqbufs},
    {VCAM_REQUEST(VIDIOC_QUERYBUF), kReads, kHandle<BufferRecord, QueryBuffer>, describe::querybuf, false, load_planes,
     store_planes},
    {VCAM_REQUEST(VIDIOC_QBUF), kReads, kHandle<BufferRecord, QueueBuffer>, describe::qbuf, false, load_planes,
     store_planes},
    {VCAM_REQUEST(VIDIOC_DQBUF), kReads, kHandle<BufferRecord, DequeueBuffer>, describe::dqbuf, false, load_planes,
     store_planes},
    {VCAM_REQUEST(VIDIOC_STREAMON), kChanges, kHandle<int, StreamOn>, describe::stream},
    {VCAM_REQUEST(VIDIOC_STREAMOFF), kChanges, kHandle<int, StreamOff>, describe::stream},
    {VCAM_REQUEST(VIDIOC_G_PARM), kReads, kHandle<v4l2_streamparm, StreamParm>, describe::get_parm},
    {VCAM_REQUEST(VIDIOC_S_PARM), kChanges, kHandle<v4l2_streamparm, StreamParm>, describe::set_parm},
    {VCAM_REQUEST(VIDIOC_G_STD), kReads, kHandle<v4l2_std_id, GetStd>, describe::std_answered},
    {VCAM_REQUEST(VIDIOC_S_STD), kChanges, kHandle<v4l2_std_id, SetStd>, describe::std_asked},
    {VCAM_REQUEST(VIDIOC_ENUMSTD), kReads, kHandle<v4l2_standard, EnumStd>, describe::enumstd},
    {VCAM_REQUEST(VIDIOC_QUERYSTD), kReads, kHandle<v4l2_std_id, QueryStd>, describe::std_answered},
    {VCAM_REQUEST(VIDIOC_ENUMINPUT), kReads, kHandle<v4l2_input, EnumInput>, describe::index_asked},
    {VCAM_REQUEST(VIDIOC_G_INPUT), kReads, kHandle<int, GetInput>, describe::io_answered},
    {VCAM_REQUEST(VIDIOC_S_INPUT), kChanges, kHandle<int, SetInput>, describe::io_asked},
    {VCAM_REQUEST(VIDIOC_ENUMOUTPUT), kReads, kHandle<v4l2_output, EnumOutput>, describe::index_asked},
    {VCAM_REQUEST(VIDIOC_G_OUTPUT), kReads, kHandle<int, GetOutput>, describe::io_answered},
    {VCAM_REQUEST(VIDIOC_S_OUTPUT), kChanges, kHandle<int, SetOutput>, describe::io_asked},
    {VCAM_REQUEST(VIDIOC_G_CTRL), kReads, kHandle<v4l2_control, GetControl>, describe::get_ctrl},
    {VCAM_REQUEST(VIDIOC_S_CTRL), kChanges, kHandle<v4l2_control, SetControl>, describe::set_ctrl},
    {VCAM_REQUEST(VIDIOC_QUERYCTRL), kReads, kHandle<v4l2_queryctrl, QueryControl>, describe::queryctrl},
    {VCAM_REQUEST(VIDIOC_QUERY_EXT_CTRL), kReads, kHandle<v4l2_query_ext_ctrl, QueryExtControl>,
     describe::query_ext_ctrl},
    {VCAM_REQUEST(VIDIOC_QUERYMENU), kReads, kHandle<v4l2_querymenu, QueryMenu>, describe::querymenu},
    // The extended control requests report error_idx even when they fail.
    {VCAM_REQUEST(VIDIOC_G_EXT_CTRLS), kReads, kHandle<v4l2_ext_controls, ExtControls>, nullptr, true},
    {VCAM_REQUEST(VIDIOC_S_EXT_CTRLS), kChanges, kHandle<v4l2_ext_controls, ExtControls>, nullptr, true},
    {VCAM_REQUEST(VIDIOC_TRY_EXT_CTRLS), kReads, kHandle<v4l2_ext_controls, ExtControls>, nullptr, true},
    {VCAM_REQUEST(VIDIOC_CROPCAP), kReads, kHandle<v4l2_cropcap, CropCap>, describe::cropcap},
    {VCAM_REQUEST(VIDIOC_G_CROP), kReads, kHandle<v4l2_crop, GetCrop>, describe::get_crop},
    {VCAM_REQUEST(VIDIOC_S_CROP), kChanges, kHandle<v4l2_crop, SetCrop>, describe::set_crop},
    {VCAM_REQUEST(VIDIOC_G_SELECTION), kReads, kHandle<v4l2_selection, GetSelection>, describe::get_selection},
    {VCAM_REQUEST(VIDIOC_S_SELECTION), kChanges, kHandle<v4l2_selection, SetSelection>, describe::set_selection},
    {VCAM_REQUEST(VIDIOC_G_PRIORITY), kReads, kHandle<uint32_t, GetPriority>, describe::priority_answered},
    {VCAM_REQUEST(VIDIOC_S_PRIORITY), kChanges, kHandle<uint32_t, SetPriority>, describe::priority_asked},
    {VCAM_REQUEST(VIDIOC_ENUM_FRAMESIZES), kReads, kHandle<v4l2_frmsizeenum, EnumFrameSizes>, describe::framesizes},
    {VCAM_REQUEST(VIDIOC_ENUM_FRAMEINTERVALS), kReads, kHandle<v4l2_frmivalenum, EnumFrameIntervals>,
     describe::frameintervals},
    {VCAM_REQUEST(VIDIOC_G_AUDIO), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_ENUMAUDIO), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_G_AUDOUT), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_G_TUNER), kReads, kHandle<v4l2_tuner, GetTuner>, nullptr},
    {VCAM_REQUEST(VIDIOC_S_TUNER), kChanges, kHandle<v4l2_tuner, SetTuner>, nullptr},
    {VCAM_REQUEST(VIDIOC_G_MODULATOR), kReads, kHandle<v4l2_modulator, GetModulator>, nullptr},
    {VCAM_REQUEST(VIDIOC_S_MODULATOR), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_G_FREQUENCY), kReads, kHandle<v4l2_frequency, Frequency>, nullptr},
    {VCAM_REQUEST(VIDIOC_S_FREQUENCY), kChanges, kHandle<v4l2_frequency, Frequency>, nullptr},
    {VCAM_REQUEST(VIDIOC_ENUM_FREQ_BANDS), kReads, kHandle<v4l2_frequency_band, EnumFreqBands>, nullptr},
    {VCAM_REQUEST(VIDIOC_LOG_STATUS), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_SUBSCRIBE_EVENT), kReads, kHandle<v4l2_event_subscription, SubscribeEvent>, nullptr},
    {VCAM_REQUEST(VIDIOC_UNSUBSCRIBE_EVENT), kReads, kHandle<v4l2_event_subscription, UnsubscribeEvent>, nullptr},
    {VCAM_REQUEST(VIDIOC_DQEVENT), kReads, kHandle<v4l2_event, DequeueEvent>, nullptr},
    {VCAM_REQUEST(VIDIOC_CREATE_BUFS), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_PREPARE_BUF), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_EXPBUF), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_G_JPEGCOMP), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_G_ENC_INDEX), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_G_DV_TIMINGS), kReads, kHandle<v4l2_dv_timings, GetDvTimings>, describe::dv_timings_answered},
    {VCAM_REQUEST(VIDIOC_S_DV_TIMINGS), kChanges, kHandle<v4l2_dv_timings, SetDvTimings>, describe::dv_timings_asked},
    {VCAM_REQUEST(VIDIOC_QUERY_DV_TIMINGS), kReads, kHandle<v4l2_dv_timings, QueryDvTimings>,
     describe::dv_timings_answered},
    {VCAM_REQUEST(VIDIOC_ENUM_DV_TIMINGS), kReads, kHandle<v4l2_enum_dv_timings, EnumDvTimings>, nullptr},
    {VCAM_REQUEST(VIDIOC_DV_TIMINGS_CAP), kReads, kHandle<v4l2_dv_timings_cap, DvTimingsCap>, nullptr},
    {VCAM_REQUEST(VIDIOC_G_EDID), kReads, kHandle<v4l2_edid, GetEdid>, nullptr},
    {VCAM_REQUEST(VIDIOC_G_FBUF), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_OVERLAY), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_G_SLICED_VBI_CAP), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_ENCODER_CMD), kReads, nullptr, nullptr},
    {VCAM_REQUEST(VIDIOC_DECODER_CMD), kReads, nullptr, nullptr},
};

#undef VCAM_REQUEST

}  // namespace

// Returns a row of the constant table, which stays valid for the whole run and must not be freed.
// A null result means the code is not listed. That differs from a listed request without a
// handler, which returns a row whose handler is null, so a caller has to test both before calling.
const RequestInfo* find_request(unsigned long code)
{
  // The last request looked up: the probing walks repeat one request.
  static thread_local const RequestInfo* last = nullptr;
  // The pointer is kept per thread, so it needs no lock. When a thread asks for VIDIOC_QUERYCTRL
  // many times in a row, only the first lookup walks the table.
  if (last && last->code == code) return last;
  // Bound by reference because the address of the row is handed out; a copy would leave a dangling
  // pointer in last.
  for (const RequestInfo& r : kRequests) {
    // Stores the row and returns it in one step; the single = is an assignment.
    if (r.code == code) return last = &r;
  }
  // An unknown code leaves last as it was, so one stray request does not cost the next lookup its
  // shortcut, but each repeat of the unknown code walks the whole table.
  return nullptr;
}

// Accepts the name with or without its prefix: "QBUF" and "VIDIOC_QBUF" find the same row. The
// comparison is exact, so "qbuf" finds nothing.
const RequestInfo* find_request(const std::string& name)
{
  // Walks the table on each call and does not touch the row remembered by the lookup by code.
  // "G_FMT" fails the first test and matches the second as "VIDIOC_G_FMT".
  for (const RequestInfo& r : kRequests)
    if (name == r.name || "VIDIOC_" + name == r.name) return &r;
  // Null for a name that is not listed, including an empty one, since no row is called just
  // "VIDIOC_".
  return nullptr;
}

}  // namespace vcam::detail
