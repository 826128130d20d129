// The frame size probing walk over the default grid (2017 x 2017 widths and
// heights, one format request each) against the virtual camera in fast mode.
//
// Reported per run of the whole grid:
//   probes_per_second  format requests sent per second of the walk
//   ns_per_probe       the walk's time per request
//   program_share      the part of the walk's time spent in the program's own
//                      code: 1 - (time of the same requests sent bare) / (time
//                      of the walk). The bare pass sends the identical records
//                      with nothing else around the call.
//   program_ns_per_probe  the same difference per request, in nanoseconds.
// The device is the virtual camera (webcam-like, five discrete sizes) or, to
// see the program's cost next to the cheapest possible request, /dev/null,
// where every request fails at once in the kernel.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/RunSettings.h"
#include "stages/DeviceState.h"
#include "stages/FormatEnumeration.h"
#include "vcam/vcam.h"

namespace {

using Clock = std::chrono::steady_clock;

// A webcam-like format: a handful of discrete sizes, so that nearly every
// probe is moved by the driver and refused.
void OpenDevice(bool virtual_camera)
{
  ResetDeviceState();
  vcam::reset(vcam::Profile::webcam);
  vcam::set_fast_mode(true);
  std::vector<vcam::FrameSize> sizes;
  for (auto [w, h] : {std::pair{160u, 120u}, {320u, 240u}, {640u, 480u}, {1280u, 720u}, {1920u, 1080u}}) {
    sizes.push_back(vcam::discrete_size(w, h));
  }
  vcam::model().formats = {vcam::make_format(V4L2_PIX_FMT_YUYV, "", std::move(sizes))};
  device.fd = open(virtual_camera ? "/dev/video0" : "/dev/null", O_RDWR);
}

// The same requests as the walk, each record filled once beforehand except
// for the two sizes: what the device costs on its own.
double BareRequestsSeconds(const RunSettings& s, unsigned long request)
{
  v4l2_format fmt{};
  const auto start = Clock::now();
  for (int h = s.min_resolution_height; h <= s.max_resolution_height; h += s.step) {
    for (int w = s.min_resolution_width; w <= s.max_resolution_width; w += s.step) {
      fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      fmt.fmt.pix.width = static_cast<uint32_t>(w);
      fmt.fmt.pix.height = static_cast<uint32_t>(h);
      fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
      fmt.fmt.pix.field = 0;
      benchmark::DoNotOptimize(ioctl(device.fd, request, &fmt));
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ProbeDefaultGrid(benchmark::State& state)
{
  const int method = static_cast<int>(state.range(0));
  const unsigned long request = method == 2 ? VIDIOC_TRY_FMT : VIDIOC_S_FMT;
  OpenDevice(state.range(1) != 0);
  RunSettings s = DefaultRunSettings();
  s.bEnumSupportedVideoFrameSizes = 1;
  s.enum_resolutions_method = method;
  const double probes = double(s.max_resolution_width - s.min_resolution_width + 1) *
                        double(s.max_resolution_height - s.min_resolution_height + 1);

  // The accepted sizes are printed; they go to /dev/null, not the report.
  std::fflush(stdout);
  const int saved_stdout = dup(STDOUT_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  double walk_seconds = 0;
  double bare_seconds = 0;
  for (auto _ : state) {
    (void)_;
    dup2(null_fd, STDOUT_FILENO);
    vcam::clear_trace();
    const auto start = Clock::now();
    probe_frame_sizes(s, V4L2_PIX_FMT_YUYV);
    std::fflush(stdout);
    const double walk = std::chrono::duration<double>(Clock::now() - start).count();
    vcam::clear_trace();
    const double bare = BareRequestsSeconds(s, request);
    vcam::clear_trace();
    dup2(saved_stdout, STDOUT_FILENO);
    state.SetIterationTime(walk);
    walk_seconds += walk;
    bare_seconds += bare;
  }
  close(null_fd);
  close(saved_stdout);
  close(device.fd);

  const double runs = static_cast<double>(state.iterations());
  state.counters["probes_per_second"] = benchmark::Counter(probes * runs / walk_seconds);
  state.counters["ns_per_probe"] = benchmark::Counter(walk_seconds * 1e9 / (probes * runs));
  state.counters["program_share"] = benchmark::Counter(1.0 - bare_seconds / walk_seconds);
  state.counters["program_ns_per_probe"] = benchmark::Counter((walk_seconds - bare_seconds) * 1e9 / (probes * runs));
}

// Each run is a whole grid of four million requests, so few runs suffice.
BENCHMARK(BM_ProbeDefaultGrid)
    ->ArgNames({"method", "vcam"})
    ->Args({2, 1})
    ->Args({3, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ProbeDefaultGrid)
    ->ArgNames({"method", "vcam"})
    ->Args({2, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
