// libFuzzer target: one whole run of vidprobe per input against the in-process
// virtual camera, whose answers the input shapes: the capture method, the pixel
// format and size asked for (or forced), the image size, line length and buffer
// length the driver reports, the buffer count it grants, the byte count and
// index a dequeue hands back, what read() returns, one failing request or
// call (interruptions and a lost device among the errors), and the frame
// wait's bound.
// Besides the sanitizers' reports, each run must leave every frame file
// complete or empty and nothing else in the folder (but the compressed bytes a
// JPEG capture keeps of a frame it could not decode), every mapping undone (but
// where munmap was failed) and the device closed once (never on the fatal
// capability path).
//
// Built with the other fuzz target by fuzz/run.sh (in build/fuzz). The
// bounded run, as CI makes it, and a longer search on 6 cores:
//   bash fuzz/run.sh capture 60
//   nice -n 19 bash fuzz/run.sh capture 3600 -jobs=6 -workers=6
// New inputs go to build/fuzz/corpus-capture. Give -artifact_prefix an absolute
// path (e.g. -artifact_prefix=$PWD/): a failing input found while the program
// runs is written relative to the scratch folder the frame files go to.
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/RunSettings.h"
#include "run/RunSequence.h"
#include "stages/DeviceState.h"
#include "vcam/vcam.h"

// Allocations beyond 64 MiB fail instead of ending the run, as on a machine
// without the memory; the program must survive them.
extern "C" const char* __asan_default_options()
{
  return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

namespace {

const unsigned long kRequests[] = {
    VIDIOC_QUERYCAP,
    VIDIOC_G_PRIORITY,
    VIDIOC_S_PRIORITY,
    VIDIOC_G_OUTPUT,
    VIDIOC_S_OUTPUT,
    VIDIOC_ENUMOUTPUT,
    VIDIOC_G_INPUT,
    VIDIOC_S_INPUT,
    VIDIOC_ENUMINPUT,
    VIDIOC_QUERYSTD,
    VIDIOC_G_STD,
    VIDIOC_S_STD,
    VIDIOC_ENUMSTD,
    VIDIOC_CROPCAP,
    VIDIOC_S_CROP,
    VIDIOC_G_CROP,
    VIDIOC_G_FMT,
    VIDIOC_S_FMT,
    VIDIOC_TRY_FMT,
    VIDIOC_ENUM_FMT,
    VIDIOC_ENUM_FRAMESIZES,
    VIDIOC_ENUM_FRAMEINTERVALS,
    VIDIOC_QUERYCTRL,
    VIDIOC_QUERYMENU,
    VIDIOC_G_CTRL,
    VIDIOC_S_CTRL,
    VIDIOC_REQBUFS,
    VIDIOC_QUERYBUF,
    VIDIOC_QBUF,
    VIDIOC_DQBUF,
    VIDIOC_STREAMON,
    VIDIOC_STREAMOFF,
};
const int kErrors[] = {EINVAL, EIO, EBUSY, ENOTTY, EAGAIN, EINTR, ENOMEM, EFAULT, ENODEV};
constexpr size_t kErrorCount = sizeof kErrors / sizeof kErrors[0];

// The model's frame sizes are capped so that a run stays fast; forced values
// still reach any size.
constexpr uint32_t kMaxWidth = 400;
constexpr uint32_t kMaxHeight = 300;
constexpr uint32_t kMaxReportedSize = 4U << 20;
constexpr uint32_t kMaxReportedLine = 16384;
constexpr uint32_t kMaxQuickPixels = 1U << 20;
// The largest file a run may write: a quick frame fits whole; a frame of a
// forced size far beyond it (gigabytes, written in strips) fails with EFBIG
// part way, as on a full disk, instead of filling the in-memory scratch folder.
constexpr rlim_t kMaxFileBytes = rlim_t{8} << 20;

struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t u8(size_t at) const { return at < size ? data[at] : 0; }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(u8(at) | u8(at + 1) << 8); }
  uint32_t u32(size_t at) const { return u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16; }
};

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
  std::fprintf(stderr, "capture_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// The frame files of the run: each complete (header and full raster for the
// size the run captured at) or empty (an image that could not be allocated).
// A JPEG capture may keep the compressed bytes of a frame it could not decode
// beside its frame file (<frame number>.jpg), for a frame within the count.
void CheckFrameFiles(unsigned maxcount, uint32_t width, uint32_t height, uint32_t pixelformat)
{
  const bool jpeg = pixelformat == V4L2_PIX_FMT_MJPEG || pixelformat == V4L2_PIX_FMT_JPEG;
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + " 255\n";
  const uint64_t full = header.size() + uint64_t{width} * height * 3;
  for (unsigned i = 0; i < 8; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%.8u.jpg", i);
    if (access(name, F_OK) == 0) {
      if (!jpeg) Fail("compressed frame kept in a capture that is not JPEG", name);
      if (i >= maxcount) Fail("compressed frame beyond maxcount", name);
      std::remove(name);
    }
    std::snprintf(name, sizeof name, "%.8u.ppm", i);
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) continue;
    if (i >= maxcount) Fail("frame file beyond maxcount", name);
    std::string start(header.size(), '\0');
    const size_t got = std::fread(start.data(), 1, start.size(), f);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    std::remove(name);
    if (size == 0) continue;
    if (got != header.size() || start != header) Fail("frame file header", name);
    if (static_cast<uint64_t>(size) != full) Fail("frame file size", std::string(name) + " " + std::to_string(size));
  }
  // No file half-written or left over under another name.
  DIR* dir = opendir(".");
  if (dir == nullptr) Fail("scratch folder", "cannot be listed");
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") Fail("file left in the folder", name);
  }
  closedir(dir);
}

void CheckTrace(bool fatal_capability)
{
  int maps = 0, unmaps = 0, maps_ok = 0, unmaps_ok = 0, closes = 0;
  const std::string trace = vcam::trace_text();
  size_t at = 0;
  std::string last;
  while (at < trace.size()) {
    const size_t end = trace.find('\n', at);
    const std::string line = trace.substr(at, end - at);
    at = end == std::string::npos ? trace.size() : end + 1;
    const bool failed = line.find(" -> -1 ") != std::string::npos;
    if (line.rfind("mmap ", 0) == 0) {
      ++maps;
      maps_ok += failed ? 0 : 1;
    } else if (line.rfind("munmap ", 0) == 0) {
      ++unmaps;
      unmaps_ok += failed ? 0 : 1;
    } else if (line.rfind("close ", 0) == 0) {
      ++closes;
    }
    last = line;
  }
  if (maps != unmaps) Fail("mmap and munmap calls differ", std::to_string(maps) + " " + std::to_string(unmaps));
  if (maps_ok != unmaps_ok) Fail("mappings left", std::to_string(maps_ok - unmaps_ok));
  if (closes != (fatal_capability ? 0 : 1)) Fail("device closes", std::to_string(closes));
  if (!fatal_capability && last.rfind("close ", 0) != 0) Fail("device calls after the close", last);
}

void SetFourCC(RunSettings& s, uint32_t code)
{
  for (int i = 0; i < 4; ++i) s.szFourCC[i] = static_cast<char>(code >> (8 * i));
  s.szFourCC[4] = '\0';
}

}  // namespace

// Frame files go to a scratch folder (in memory where there is one) for the
// length of each run, so that libFuzzer's own paths stay relative to where it
// was started; what the program prints goes nowhere.
namespace {
int scratch_dir = -1;
int start_dir = -1;
std::string scratch_path;

// The scratch folder goes at the end, with any frame file a run left there.
void RemoveScratch()
{
  for (unsigned i = 0; i < 8; ++i) {
    for (const char* extension : {"ppm", "jpg"}) {
      char name[32];
      std::snprintf(name, sizeof name, "/%.8u.%s", i, extension);
      unlink((scratch_path + name).c_str());
    }
  }
  rmdir(scratch_path.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  std::string dir =
      access("/dev/shm", W_OK) == 0 ? "/dev/shm/vidprobe-capture-fuzz-XXXXXX" : "/tmp/vidprobe-capture-fuzz-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  scratch_path = dir;
  std::atexit(RemoveScratch);
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit file_limit{kMaxFileBytes, kMaxFileBytes};
  if (setrlimit(RLIMIT_FSIZE, &file_limit) != 0) std::abort();
  scratch_dir = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  start_dir = open(".", O_RDONLY | O_DIRECTORY);
  const int null = open("/dev/null", O_WRONLY);
  if (scratch_dir == -1 || start_dir == -1 || null == -1) std::abort();
  dup2(null, STDOUT_FILENO);
  close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const Input in{data, size};
  vcam::reset(vcam::Profile::all_formats);
  // A wait nothing can end (every buffer refused) ends at once with EINTR.
  vcam::set_block_limit(0, vcam::BlockEnd::interrupt);
  vcam::Model& m = vcam::model();
  for (vcam::Format& f : m.formats) {
    for (vcam::FrameSize& fs : f.sizes) {
      fs.stepwise.max_width = std::min(fs.stepwise.max_width, kMaxWidth);
      fs.stepwise.max_height = std::min(fs.stepwise.max_height, kMaxHeight);
    }
  }

  RunSettings s = DefaultRunSettings();
  s.bEnableShowCurrentVideoInput = 0;
  s.bEnumVideoInputs = 0;
  s.bEnableVideoInputChoice = 0;
  s.bEnableShowSensedVideoStandard = 0;
  s.bEnableShowCurrentVideoStandard = 0;
  s.bEnableVideoStandardChoice = 0;
  s.bResetCrop = 0;
  s.bEnableShowCurrentVideoDataFormat = 0;
  s.bEnumStandardControls = 0;

  const uint8_t method = in.u8(0) & 3;
  s.bUseOptimizedCaptureLoop = method == 0 ? 0 : 1;
  s.memorytype = method == 3 ? 4 : method;
  const uint8_t format = in.u8(1);
  SetFourCC(s, format < 240 ? m.formats[format % m.formats.size()].desc.pixelformat : in.u32(2));
  // Sizes (reaching the capture through forced values) are either small
  // enough to convert quickly or far beyond what can be allocated.
  uint32_t width = in.u16(6);
  uint32_t height = in.u16(8);
  if (width * height > kMaxQuickPixels) {
    width |= 0x8000;
    height |= 0x4000;
  }
  s.width = static_cast<int>(width);
  s.height = static_cast<int>(height);
  const uint8_t switches = in.u8(10);
  s.bForceUserValues = switches & 1;
  s.maxcount = in.u8(11) % 5;
  s.nbframes = static_cast<int8_t>(in.u8(12)) % 32;
  s.minbuffersize = in.u32(43);
  s.field = (in.u8(54) & 0x7f) % 10;
  m.adjust.reject_unknown_pixelformat = (in.u8(54) & 0x80) != 0;

  if (switches & 2) {
    const uint32_t grant = in.u32(13);
    vcam::set_reqbufs_grant(grant <= 40 ? grant : grant | 0x80000000U);
  }
  if (switches & 4) vcam::set_bytesused(in.u32(17));
  if (switches & 8) vcam::set_short_frames(in.u32(21));
  if (switches & 16) vcam::frame_faults().buffer_length = in.u32(25);
  if (switches & 32) vcam::set_dqbuf_index(in.u32(29), in.u8(33));
  if (switches & 64) {
    vcam::set_read_result(static_cast<int32_t>(in.u32(34)), kErrors[(in.u8(38) >> 4) % kErrorCount], in.u8(38) & 15);
  }
  // The camera builds each frame in memory at the size it reports, so these
  // stay below the allocation limit; the program's own buffers still reach
  // any size through forced values.
  if (switches & 128) m.adjust.sizeimage_override = in.u32(39) % kMaxReportedSize;
  m.adjust.bytesperline_override = in.u32(50) % kMaxReportedLine;

  // The frame wait: unbounded, or a bound of a few milliseconds (a time-out
  // costs no more than that).
  s.frametimeout = in.u8(55) % 4 == 0 ? 0 : in.u8(55) % 8;
  // A failed wait: poll() interrupted or failing at its n-th call.
  if (in.u8(56) & 1) vcam::fail_call(vcam::Call::poll, kErrors[(in.u8(56) >> 1) % kErrorCount], in.u8(57) % 8);

  const uint8_t request = in.u8(47);
  const bool fault = request < 32;
  if (fault) vcam::fail_request(kRequests[request], kErrors[in.u8(48) % kErrorCount], in.u8(49));
  const bool fatal_capability = fault && request == 0 && in.u8(49) <= 1;

  if (fchdir(scratch_dir) != 0) std::abort();
  ResetDeviceState();
  RunVidprobe(s);
  std::fflush(stdout);
  CheckTrace(fatal_capability);
  CheckFrameFiles(s.maxcount, device.v_fmt.fmt.pix.width, device.v_fmt.fmt.pix.height,
                  device.v_fmt.fmt.pix.pixelformat);
  if (fchdir(start_dir) != 0) std::abort();
  // Whatever the device state still points at is not kept alive for the leak
  // check: the run must have freed every buffer itself.
  ResetDeviceState();
  return 0;
}
