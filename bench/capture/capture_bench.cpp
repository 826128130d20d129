// The per-frame path of streaming capture, from the dequeue to the closed frame
// file (allocate, convert, write, free, queue again), against the virtual camera
// in fast mode, written to a RAM-backed folder and to disk. One iteration is one
// frame: items_per_second is frames per second, CPU is CPU time per frame.
//
// The camera runs in this process, so its work to fill a frame is counted too,
// as it is for the other tools run under the preload library (see README.md).
// Folders: VIDPROBE_BENCH_RAM_DIR (default /dev/shm) and VIDPROBE_BENCH_DISK_DIR
// (default /var/tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/RunSettings.h"
#include "capture/CaptureRecord.h"
#include "capture/CaptureSummary.h"
#include "capture/FrameFileWriter.h"
#include "capture/FrameLayout.h"
#include "capture/FrameSaving.h"
#include "convert/Conversions.h"
#include "vcam/vcam.h"

namespace {

enum Folder { kRam = 0, kDisk = 1 };

std::string BenchFolder(int folder)
{
  const char* env = std::getenv(folder == kRam ? "VIDPROBE_BENCH_RAM_DIR" : "VIDPROBE_BENCH_DISK_DIR");
  std::string base = env != nullptr ? env : (folder == kRam ? "/dev/shm" : "/var/tmp");
  base += "/vidprobe-capture-bench";
  std::filesystem::create_directories(base);
  return base;
}

uint32_t FormatOf(int index)
{
  static const uint32_t formats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_SBGGR8};
  return formats[index];
}

// An open, streaming virtual camera with four mapped buffers.
struct Stream {
  int fd = -1;
  v4l2_format fmt{};
  std::vector<std::pair<void*, size_t>> maps;

  bool Start(uint32_t pixfmt, uint32_t width, uint32_t height)
  {
    vcam::reset(vcam::Profile::all_formats);
    vcam::set_fast_mode(true);
    fd = open("/dev/video0", O_RDWR);
    if (fd < 0) return false;
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = width;
    fmt.fmt.pix.height = height;
    fmt.fmt.pix.pixelformat = pixfmt;
    if (ioctl(fd, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.width != width || fmt.fmt.pix.height != height ||
        fmt.fmt.pix.pixelformat != pixfmt) {
      return false;
    }
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (ioctl(fd, VIDIOC_REQBUFS, &req) != 0) return false;
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer buf{};
      buf.type = req.type;
      buf.memory = req.memory;
      buf.index = i;
      if (ioctl(fd, VIDIOC_QUERYBUF, &buf) != 0) return false;
      void* start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buf.m.offset);
      if (start == MAP_FAILED) return false;
      maps.emplace_back(start, buf.length);
      if (ioctl(fd, VIDIOC_QBUF, &buf) != 0) return false;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return ioctl(fd, VIDIOC_STREAMON, &type) == 0;
  }

  ~Stream()
  {
    if (fd < 0) return;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ioctl(fd, VIDIOC_STREAMOFF, &type);
    for (auto& [start, length] : maps) munmap(start, length);
    close(fd);
  }
};

// Dequeue, name, write the frame file, queue again: what the capture loop does per frame.
void BM_SavedFrame(benchmark::State& state)
{
  const uint32_t pixfmt = FormatOf(static_cast<int>(state.range(0)));
  const auto width = static_cast<uint32_t>(state.range(1));
  const auto height = static_cast<uint32_t>(state.range(2));
  const std::string folder = BenchFolder(static_cast<int>(state.range(3)));
  Stream stream;
  if (!stream.Start(pixfmt, width, height)) {
    state.SkipWithError("the virtual camera does not stream this format and size");
    return;
  }
  char name[512];
  uint32_t count = 0;
  while (state.KeepRunning()) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (ioctl(stream.fd, VIDIOC_DQBUF, &buf) != 0) {
      state.SkipWithError("VIDIOC_DQBUF failed");
      break;
    }
    std::snprintf(name, sizeof name, "%s/%.8d.ppm", folder.c_str(), static_cast<int>(count % 100));
    const auto& [start, length] = stream.maps[buf.index];
    ConvertAndSaveToPPM(name, static_cast<const uint8_t*>(start), width, height, pixfmt, buf.bytesused, length);
    ++count;
    if (ioctl(stream.fd, VIDIOC_QBUF, &buf) != 0) {
      state.SkipWithError("VIDIOC_QBUF failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(reinterpret_cast<const char*>(&pixfmt), 4) + (state.range(3) == kRam ? " ram" : " disk"));
}

// The capture loop's own per-frame path: dequeue, save_frame (the frame file
// and the report of the frame to the capture record, which keeps the
// capture's summary), queue again. Against BM_SavedFrame it shows what the
// record costs; against an older build, interleaved, what a change to the
// record costs.
void BM_RecordedFrame(benchmark::State& state)
{
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  Stream stream;
  if (!stream.Start(V4L2_PIX_FMT_YUYV, width, height)) {
    state.SkipWithError("the virtual camera does not stream this size");
    return;
  }
  // save_frame names its files in the working directory.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(BenchFolder(kRam));
  const RunSettings settings = DefaultRunSettings();
  FrameLayout layout{};
  layout.width = width;
  layout.height = height;
  layout.pixelformat = V4L2_PIX_FMT_YUYV;
  layout.num_planes = 1;
  layout.bytesperline[0] = stream.fmt.fmt.pix.bytesperline;
  layout.sizeimage[0] = stream.fmt.fmt.pix.sizeimage;
  capture_started(settings, {V4L2_MEMORY_MMAP, 0, 4});
  uint32_t count = 0;
  while (state.KeepRunning()) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (ioctl(stream.fd, VIDIOC_DQBUF, &buf) != 0) {
      state.SkipWithError("VIDIOC_DQBUF failed");
      break;
    }
    CapturedFrame frame = {};
    frame.sequence = buf.sequence;
    frame.timestamp = buf.timestamp;
    frame.flags = buf.flags;
    frame.bytesused = buf.bytesused;
    const auto& [start, length] = stream.maps[buf.index];
    const FramePlane plane = {static_cast<const uint8_t*>(start), length, layout.bytesperline[0]};
    save_frame(settings, count % 100, layout, &plane, 1, buf.bytesused, frame);
    ++count;
    if (ioctl(stream.fd, VIDIOC_QBUF, &buf) != 0) {
      state.SkipWithError("VIDIOC_QBUF failed");
      break;
    }
  }
  capture_finished(settings, {kCaptureComplete, 0});
  std::filesystem::current_path(previous);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("YUYV ram");
}

// The summary's own share of a frame at 1920x1080: its running counts and the
// one-colour look at the converted image, which stops at the first pixel
// that differs (the camera's pattern: within the first few) and reads the
// whole image only for a blank frame (blank 1).
void BM_SummaryOfAFrame(benchmark::State& state)
{
  const bool blank = state.range(0) != 0;
  const std::vector<uint8_t> image =
      blank ? std::vector<uint8_t>(size_t{1920} * 1080 * 3, 0) : vcam::pattern_rgb(0, 1920, 1080);
  summary_begin(kSummaryStreaming, 0, 1920 * 1080 * 2, 0);
  uint32_t sequence = 0;
  for (auto _ : state) {
    const bool one_colour = image_is_one_colour(image.data(), image.size() / 3);
    summary_add_frame(
        {sequence, int64_t{sequence} * 40000, V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, 1920 * 1080 * 2, true, one_colour});
    ++sequence;
  }
  benchmark::DoNotOptimize(capture_summary.one_colour);
  reset_capture_summary();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(blank ? "blank frame" : "pattern");
}

// The writer's own part of the path, without the camera: one frame encoded
// once, saved again and again (allocate, convert, write, close, free).
void BM_WriterOnly(benchmark::State& state)
{
  const uint32_t pixfmt = FormatOf(static_cast<int>(state.range(0)));
  const auto width = static_cast<uint32_t>(state.range(1));
  const auto height = static_cast<uint32_t>(state.range(2));
  const std::string name = BenchFolder(static_cast<int>(state.range(3))) + "/writer.ppm";
  const std::vector<uint8_t> frame = vcam::encode_frame(pixfmt, 0, width, height);
  while (state.KeepRunning()) {
    ConvertAndSaveToPPM(name.c_str(), frame.data(), width, height, pixfmt, static_cast<uint32_t>(frame.size()),
                        frame.size());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(reinterpret_cast<const char*>(&pixfmt), 4) + (state.range(3) == kRam ? " ram" : " disk"));
}

// The fresh zero-filled image of every frame, at 1920x1080, every page written
// as a conversion does: what the allocation itself costs per frame.
void BM_ImageAllocation(benchmark::State& state)
{
  const size_t size = size_t{1920} * 1080 * 3;
  while (state.KeepRunning()) {
    auto* image = static_cast<uint8_t*>(std::calloc(size, 1));
    for (size_t i = 0; i < size; i += 4096) image[i] = 1;
    benchmark::DoNotOptimize(image);
    std::free(image);
  }
  state.SetItemsProcessed(state.iterations());
}

// The parts of the path on their own, at 1920x1080 YUYV: the camera filling a
// frame (dequeue and queue only), the conversion into a reused image, and the
// floor every tool shares (a fresh zero-filled 6.2 MB image, every page
// written, one 6.2 MB file written and closed).
void BM_CameraOnly(benchmark::State& state)
{
  Stream stream;
  if (!stream.Start(V4L2_PIX_FMT_YUYV, 1920, 1080)) {
    state.SkipWithError("the virtual camera does not stream 1920x1080 YUYV");
    return;
  }
  while (state.KeepRunning()) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    ioctl(stream.fd, VIDIOC_DQBUF, &buf);
    ioctl(stream.fd, VIDIOC_QBUF, &buf);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ConvertOnly(benchmark::State& state)
{
  const std::vector<uint8_t> frame = vcam::encode_frame(V4L2_PIX_FMT_YUYV, 0, 1920, 1080);
  std::vector<uint8_t> image(size_t{1920} * 1080 * 3);
  while (state.KeepRunning()) {
    ConvertV4L2FormatToRGB24(frame.data(), image.data(), 1920, 1080, V4L2_PIX_FMT_YUYV, 0, frame.size());
    benchmark::DoNotOptimize(image.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FileFloor(benchmark::State& state)
{
  const std::string name = BenchFolder(static_cast<int>(state.range(0))) + "/floor.ppm";
  const size_t size = size_t{1920} * 1080 * 3;
  while (state.KeepRunning()) {
    auto* image = static_cast<uint8_t*>(std::calloc(size, 1));
    for (size_t i = 0; i < size; i += 4096) image[i] = 1;
    FILE* fp = std::fopen(name.c_str(), "wb");
    std::fwrite(image, 1, size, fp);
    std::fclose(fp);
    std::free(image);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == kRam ? "ram" : "disk");
}

void SavedFrameArgs(benchmark::internal::Benchmark* b)
{
  for (int folder : {kRam, kDisk}) {
    for (int format = 0; format < 3; ++format) {
      b->Args({format, 640, 480, folder});
      b->Args({format, 1920, 1080, folder});
    }
  }
}

BENCHMARK(BM_SavedFrame)
    ->Apply(SavedFrameArgs)
    ->ArgNames({"fmt", "w", "h", "disk"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordedFrame)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->ArgNames({"w", "h"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryOfAFrame)->Arg(0)->Arg(1)->ArgNames({"blank"});
BENCHMARK(BM_WriterOnly)
    ->Apply(SavedFrameArgs)
    ->ArgNames({"fmt", "w", "h", "disk"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageAllocation)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileFloor)->Arg(kRam)->Arg(kDisk)->ArgNames({"disk"})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
