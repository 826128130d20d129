// Placeholder implementation: the API links; the device answers nothing yet.
#include "vcam/vcam.h"

namespace vcam {
namespace {
Model g_model;
FrameFaults g_faults;
std::vector<TraceEntry> g_trace;
}  // namespace

void reset(Profile)
{
  g_model = Model{};
  g_faults = FrameFaults{};
  g_trace.clear();
}
Model& model()
{
  return g_model;
}
FrameFaults& frame_faults()
{
  return g_faults;
}
void set_device_path(const std::string&) {}
void set_fast_mode(bool) {}
void set_block_limit(long, BlockEnd) {}
void fail_request(unsigned long, int, int) {}
void fail_call(Call, int, int) {}
void set_reqbufs_grant(uint32_t count)
{
  g_model.grant_override = count;
}
void set_bytesused(uint32_t b)
{
  g_faults.bytesused = b;
}
void set_short_frames(uint32_t b)
{
  g_faults.frame_bytes = b;
}
void set_dqbuf_index(uint32_t index, int nth)
{
  g_faults.dqbuf_index = index;
  g_faults.dqbuf_index_nth = nth;
}
void set_read_result(ssize_t r, int err, int nth)
{
  g_faults.read_result = r;
  g_faults.read_errno = err;
  g_faults.read_nth = nth;
}
void set_ioctl_hook(IoctlHook) {}
const std::vector<TraceEntry>& trace()
{
  return g_trace;
}
std::string trace_text()
{
  return {};
}
void clear_trace()
{
  g_trace.clear();
}
std::string transcript(const std::string& s)
{
  return s;
}
void pattern_rgb(uint32_t, uint32_t, uint32_t, uint8_t*) {}
std::vector<uint8_t> pattern_rgb(uint32_t, uint32_t w, uint32_t h)
{
  return std::vector<uint8_t>(size_t{w} * h * 3);
}
std::vector<uint8_t> encode_frame(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
  return {};
}
uint32_t natural_bytesperline(uint32_t, uint32_t)
{
  return 0;
}
uint32_t natural_sizeimage(uint32_t, uint32_t, uint32_t)
{
  return 0;
}
bool has_encoder(uint32_t)
{
  return false;
}
int descriptor()
{
  return -1;
}
bool streaming()
{
  return false;
}
uint32_t buffers_allocated()
{
  return 0;
}
uint32_t frames_delivered()
{
  return 0;
}
uint32_t frame_number_of(uint32_t)
{
  return 0;
}
}  // namespace vcam
