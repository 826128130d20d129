// Shared inside the virtual camera: the real C library calls, the device
// state and the trace writer.
#pragma once

#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vcam/vcam.h"

namespace vcam::detail {

// The C library's own functions, looked up once with dlsym(RTLD_NEXT).
struct RealCalls {
  int (*open)(const char*, int, ...);
  int (*open64)(const char*, int, ...);
  int (*openat)(int, const char*, int, ...);
  int (*openat64)(int, const char*, int, ...);
  int (*open_2)(const char*, int);
  int (*open64_2)(const char*, int);
  int (*openat_2)(int, const char*, int);
  int (*openat64_2)(int, const char*, int);
  int (*close)(int);
  int (*ioctl)(int, unsigned long, ...);
  void* (*mmap)(void*, size_t, int, int, int, off_t);
  void* (*mmap64)(void*, size_t, int, int, int, off64_t);
  int (*munmap)(void*, size_t);
  ssize_t (*read)(int, void*, size_t);
  ssize_t (*read_chk)(int, void*, size_t, size_t);
  int (*usleep)(useconds_t);
  int (*poll)(struct pollfd*, nfds_t, int);
  int (*ppoll)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
  int (*select)(int, fd_set*, fd_set*, fd_set*, struct timeval*);
  int (*pselect)(int, fd_set*, fd_set*, fd_set*, const struct timespec*, const sigset_t*);
  int (*epoll_ctl)(int, int, int, struct epoll_event*);
  int (*epoll_pwait)(int, struct epoll_event*, int, int, const sigset_t*);
  FILE* (*fopen)(const char*, const char*);
  FILE* (*fopen64)(const char*, const char*);
  // The stat family, named apart from struct stat.
  int (*stat_)(const char*, struct stat*);
  int (*stat64_)(const char*, struct stat64*);
  int (*lstat_)(const char*, struct stat*);
  int (*lstat64_)(const char*, struct stat64*);
  int (*fstatat_)(int, const char*, struct stat*, int);
  int (*fstatat64_)(int, const char*, struct stat64*, int);
  int (*fstat_)(int, struct stat*);
  int (*fstat64_)(int, struct stat64*);
  int (*statx_)(int, const char*, int, unsigned int, struct statx*);
  // The versioned entry points that programs built against an older C
  // library call in place of stat(), lstat(), fstat() and fstatat().
  int (*xstat_)(int, const char*, struct stat*);
  int (*xstat64_)(int, const char*, struct stat64*);
  int (*lxstat_)(int, const char*, struct stat*);
  int (*lxstat64_)(int, const char*, struct stat64*);
  int (*fxstat_)(int, int, struct stat*);
  int (*fxstat64_)(int, int, struct stat64*);
  int (*fxstatat_)(int, int, const char*, struct stat*, int);
  int (*fxstatat64_)(int, int, const char*, struct stat64*, int);
  int (*access_)(const char*, int);
  int (*dup2)(int, int);
  int (*dup3)(int, int, int);
  int (*fflush)(FILE*);
  int (*fflush_unlocked)(FILE*);
  FILE* (*freopen)(const char*, const char*, FILE*);
  FILE* (*freopen64)(const char*, const char*, FILE*);
};
const RealCalls& real();

// The virtual descriptor, readable without the lock (-1: none open).
extern std::atomic<int> g_device_fd;

// Whether fd is one of the virtual descriptors (lock-free for fd < 1024).
bool fd_is_virtual(int fd);

// Device entry points, called by the interposed functions for the device
// path or the virtual descriptor only.
bool is_device_path(const char* path);
// The device path's last component ("video0").
std::string device_node_name();
int device_open(const char* path, int flags);
// The media graph's nodes, /dev/media0 and /dev/v4l-subdev<N> (Media.cpp).
bool is_media_path(const char* path);
bool fd_is_media(int fd);
int media_open(const char* path, int flags);
int media_close(int fd);
int media_ioctl(int fd, unsigned long request, void* arg);
// The sysfs uevent text of sub-device node 81:minor, "" when there is none.
std::string subdev_uevent(unsigned minor);
int device_close(int fd);
int device_ioctl(int fd, unsigned long request, void* arg);
void* device_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
// munmap of any range: handles the virtual camera's mappings inside it.
int device_munmap(void* addr, size_t length);
ssize_t device_read(int fd, void* buf, size_t count);
int device_usleep(useconds_t usec);
// Readiness of a virtual descriptor for poll-like calls: the poll events
// that are ready now (POLLPRI for a pending event), or 0 with *wait_ns set to the nanoseconds until a
// frame is ready (-1: none will be without another call).
short device_poll_events(int fd, short requested, long long* wait_ns);
// Records a poll-like call in the trace and applies scripted faults to it:
// returns true (with errno set) when the call must fail.
bool device_poll_fault(Call call);
void device_poll_trace(const char* name, int result, int err);
void device_block_wait(const char* what);
// A descriptor is closed: epoll sets stop watching it (Readiness.cpp).
void forget_watches(int fd, bool virtual_fd);
// Whether pauses are recorded only (a bounded wait for the device then
// ends at once).
bool device_fast_mode();

// The profiles (Profiles.cpp) and the format rules (Formats.cpp).
Model build_model(Profile profile);
// Makes the current DV timings' size the frame size (formats, current
// format, compose rectangle): a receiver without scaler.
void ApplyTimingsSize(Model& m);
// Adjusts a requested format to what the model supports, as TRY_FMT does:
// returns false (EINVAL) only when the request cannot be adjusted.
bool complete_format(const Model& model, v4l2_format& format);

// Copies to and from the client's memory (UserMemory.cpp): false, with
// nothing or part copied, when the client's range is not readable (from) or
// writable (to), as the kernel's EFAULT.
bool copy_from_client(void* dst, const void* user, size_t n);
bool copy_to_client(void* user, const void* src, size_t n);

// The byte layout of frames (Layout.cpp).
enum class Planar {
  none,
  yuv420,
  yvu420,
  nv12,
  nv21,
  nv16,
  nv61,
  nv24,
  nv42,
  p010,  // NV12's layout in 16-bit samples, the value in the high bits
  yuv422p,
  yvu422p,
  yuv444p,
  yvu444p,
  yuv411p,
  yuv410,
  yvu410
};
// Semi-planar kinds: one plane of chroma pairs after the luma.
bool semi_planar(Planar kind);
// Bytes of one sample of a planar kind (2 for P010, else 1).
uint32_t sample_bytes(Planar kind);
// Packed rows in whole groups of pixels (the CSI-2 packed raw and grey codes,
// Y10B): pixels and bytes a group; false for every other code.
bool pixel_groups(uint32_t pixfmt, uint32_t& pixels, uint32_t& bytes);
Planar planar_kind(uint32_t pixfmt);
// Chroma subsampling of a planar kind: block width and height.
void subsampling(Planar kind, uint32_t& sx, uint32_t& sy);
int bytes_per_pixel(uint32_t pixfmt);  // of the packed formats; 0 for the others
bool is_jpeg(uint32_t pixfmt);  // MJPG or JPEG
// The buffer planes of a multi-planar format (NM12: 2, YM12: 3), 1 for the
// others; their bytes are those of the contiguous counterpart's planes.
uint32_t memory_planes(uint32_t pixfmt);
// Whether frames of the format are rows of pixels (bytesperline applies).
bool has_rows(uint32_t pixfmt);
// The planes of a frame whose (luma) rows are `bytesperline` bytes apart
// (at least the natural line length): one for packed formats, luma and
// interleaved chroma for NV12/NV21/NV16/NV61, luma and two chroma planes
// for the planar ones (chroma rows of bytesperline divided by the
// horizontal subsampling), each following the previous one.
struct PlaneLayout {
  uint32_t count = 1;
  uint32_t stride[3] = {};
  uint32_t rows[3] = {};
  uint64_t offset[3] = {};
  uint64_t size = 0;  // of all planes
};
PlaneLayout plane_layout(uint32_t pixfmt, uint32_t width, uint32_t height, uint32_t bytesperline);
// sizeimage for rows of bytesperline bytes (the natural size for formats
// without rows), at most UINT32_MAX.
uint32_t image_size(uint32_t pixfmt, uint32_t width, uint32_t height, uint32_t bytesperline);

// Frames (Pattern.cpp). The pattern's rows [y0, y1) into rgb (rows from y0).
void pattern_rows(uint32_t frame, uint32_t width, uint32_t height, uint32_t y0, uint32_t y1, uint8_t* rgb);
// The last frame encoded for one geometry.
struct FrameCache {
  uint32_t pixfmt = 0, width = 0, height = 0, bytesperline = 0, frame = 0;
  bool valid = false;
  std::vector<uint8_t> bytes;
};
// encode_frame(pixfmt, frame, width, height, bytesperline), byte for byte:
// from a cached frame of the same geometry only the rows that change
// between frames (the frame number's cells, the square) are drawn again.
const std::vector<uint8_t>& cached_frame(FrameCache& cache, uint32_t pixfmt, uint32_t frame, uint32_t width,
                                         uint32_t height, uint32_t bytesperline);

// Trace writing (Trace.cpp).
void trace_line(const std::string& text);
void trace_line(std::string&& text);
// An entry kept as fields until the trace is read, for requests sent by the
// million (the probing walks): format appends its text to out.
struct CompactEntry {
  long stdout_offset = -1;
  void (*format)(const CompactEntry& entry, std::string& out) = nullptr;
  uint32_t v[14] = {};
};
// Records entry with the stdout offset of now; false (nothing recorded)
// when each line must go to the trace file at once: use trace_line.
bool trace_compact(const CompactEntry& entry);
std::string errno_name(int err);
std::string fourcc_text(uint32_t code);
// The request's V4L2 name, or "0x%08lx" for one the device does not know.
const char* request_name_text(unsigned long request);

// Trace text of a request's record: appends its " key=value" fields, from
// the record as sent (answer false) or as answered (see vcam.h).
using Describer = void (*)(const void* record, bool answer, std::string& out);
namespace describe {
void enum_fmt(const void* record, bool answer, std::string& out);
void get_format(const void* record, bool answer, std::string& out);
void set_format(const void* record, bool answer, std::string& out);  // S_ and TRY_FMT
void reqbufs(const void* record, bool answer, std::string& out);
void querybuf(const void* record, bool answer, std::string& out);
void qbuf(const void* record, bool answer, std::string& out);
void dqbuf(const void* record, bool answer, std::string& out);
void stream(const void* record, bool answer, std::string& out);  // STREAMON, STREAMOFF
void get_parm(const void* record, bool answer, std::string& out);
void set_parm(const void* record, bool answer, std::string& out);
void std_asked(const void* record, bool answer, std::string& out);     // S_STD
void std_answered(const void* record, bool answer, std::string& out);  // G_STD, QUERYSTD
void enumstd(const void* record, bool answer, std::string& out);
void index_asked(const void* record, bool answer, std::string& out);  // ENUMINPUT, ENUMOUTPUT
void io_asked(const void* record, bool answer, std::string& out);     // S_INPUT, S_OUTPUT
void io_answered(const void* record, bool answer, std::string& out);  // G_INPUT, G_OUTPUT
void priority_asked(const void* record, bool answer, std::string& out);
void priority_answered(const void* record, bool answer, std::string& out);
void get_ctrl(const void* record, bool answer, std::string& out);
void set_ctrl(const void* record, bool answer, std::string& out);
void queryctrl(const void* record, bool answer, std::string& out);
void query_ext_ctrl(const void* record, bool answer, std::string& out);
void querymenu(const void* record, bool answer, std::string& out);
void cropcap(const void* record, bool answer, std::string& out);
void get_crop(const void* record, bool answer, std::string& out);
void set_crop(const void* record, bool answer, std::string& out);
void get_selection(const void* record, bool answer, std::string& out);
void dv_timings_asked(const void* record, bool answer, std::string& out);     // S_DV_TIMINGS
void dv_timings_answered(const void* record, bool answer, std::string& out);  // G_ and QUERY_DV_TIMINGS
void set_selection(const void* record, bool answer, std::string& out);
void framesizes(const void* record, bool answer, std::string& out);
void frameintervals(const void* record, bool answer, std::string& out);
}  // namespace describe

// The trace entry of an S_FMT/TRY_FMT kept as fields (see trace_compact):
// v[0] 1 for S_FMT, v[1] type, v[2..5] width height fourcc field asked,
// v[6] errno (0: success), v[7..12] width height fourcc field bytesperline
// sizeimage answered.
void format_request_entry(const CompactEntry& entry, std::string& out);

// A buffer request's record as the device handles it: the v4l2_buffer and,
// for the multi-planar types, a copy of the plane array it points to.
struct BufferRecord {
  v4l2_buffer buffer;
  v4l2_plane planes[VIDEO_MAX_PLANES];
  uint32_t client_planes;  // entries of the client's array (its length)
};
// Copies the plane array in (EINVAL for more than VIDEO_MAX_PLANES entries,
// EFAULT when unreadable), and back out after the answer.
int load_planes(void* record);
int store_planes(const void* record);

// Every request the device knows (Requests.cpp), described once.
struct RequestContext;
struct RequestInfo {  // NOLINT(clang-analyzer-optin.performance.Padding): fields in the order the table reads
  using Handler = int (*)(RequestContext& context, void* record);
  unsigned long code;
  const char* name;               // "VIDIOC_S_FMT"
  bool changes_device;            // refused (EBUSY) below another descriptor's priority
  Handler handle;                 // nullptr: answered ENOTTY
  Describer describe;             // nullptr: no fields in the trace
  bool answers_on_error = false;  // the record is copied back when the request fails
  // Memory the record points to, copied in before the request (an errno on
  // failure) and out after it succeeds.
  int (*load)(void* record) = nullptr;
  int (*store)(const void* record) = nullptr;
};
const RequestInfo* find_request(unsigned long code);  // nullptr: unknown
// By name, with or without the VIDIOC_ prefix.
const RequestInfo* find_request(const std::string& name);
void set_trace_file(const std::string& path);
// Descriptor 1 may now be another file, or standard output was flushed by
// the program: the next trace entry asks the kernel for its offset again.
void stdout_rebound();
// The C library's fflush.
int real_fflush(FILE* stream);
void trace_reset();

// Environment settings of the preload library (Environment.cpp); no-op
// in-process.
void apply_environment();

}  // namespace vcam::detail
