// The frame file writer against the file-write floor: the same bytes written
// as one new file (made beside its name and renamed over it, as the writer
// does), and against the whole-frame path the writer had before its strips (a
// fresh zero-filled image each frame, the whole conversion, one write). One
// iteration is one frame written to the RAM-backed folder (VIDPROBE_BENCH_RAM_DIR,
// default /dev/shm); the frame is encoded once. Run interleaved with
// repetitions (README.md) and compare medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/FrameFileWriter.h"
#include "convert/Conversions.h"
#include "vcam/vcam.h"

namespace {

std::string RamFolder()
{
  const char* env = std::getenv("VIDPROBE_BENCH_RAM_DIR");
  std::string base = env != nullptr ? env : "/dev/shm";
  base += "/vidprobe-floor-bench";
  std::filesystem::create_directories(base);
  return base;
}

uint32_t Format(int64_t index)
{
  static const uint32_t formats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_MJPEG};
  return formats[index];
}

std::string Label(uint32_t pixfmt)
{
  return std::string(reinterpret_cast<const char*>(&pixfmt), 4);
}

void WriteAll(int fd, const uint8_t* data, size_t size)
{
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The writer, as the capture calls it.
void BM_FramePath(benchmark::State& state)
{
  const uint32_t pixfmt = Format(state.range(0));
  const auto width = static_cast<uint32_t>(state.range(1));
  const auto height = static_cast<uint32_t>(state.range(2));
  const std::string name = RamFolder() + "/path.ppm";
  const std::vector<uint8_t> frame = vcam::encode_frame(pixfmt, 0, width, height);
  for (auto _ : state) {
    ConvertAndSaveToPPM(name.c_str(), frame.data(), width, height, pixfmt, static_cast<uint32_t>(frame.size()),
                        frame.size());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(Label(pixfmt));
}

// The floor: the finished file's bytes, made once, written as a new file
// beside the name and renamed over it.
void BM_WriteFloor(benchmark::State& state)
{
  const auto width = static_cast<uint32_t>(state.range(1));
  const auto height = static_cast<uint32_t>(state.range(2));
  const std::string name = RamFolder() + "/floor.ppm";
  const std::string temporary = name + ".new";
  char header[40];
  const int header_length = std::snprintf(header, sizeof header, "P6\n%u %u 255\n", width, height);
  std::vector<uint8_t> bytes(static_cast<size_t>(header_length) + size_t{width} * height * 3, 0x55);
  std::memcpy(bytes.data(), header, static_cast<size_t>(header_length));
  for (auto _ : state) {
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    WriteAll(fd, bytes.data(), bytes.size());
    close(fd);
    rename(temporary.c_str(), name.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}

// The floor's bytes count written from one cache-sized strip again and
// again: what the file write costs when its source is in the cache.
void BM_WriteFloorFromStrip(benchmark::State& state)
{
  const auto width = static_cast<uint32_t>(state.range(1));
  const auto height = static_cast<uint32_t>(state.range(2));
  const std::string name = RamFolder() + "/strips.ppm";
  const std::string temporary = name + ".new";
  const size_t size = size_t{width} * height * 3 + 20;
  std::vector<uint8_t> strip(128 * 1024, 0x55);
  for (auto _ : state) {
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    for (size_t done = 0; done < size; done += strip.size()) {
      WriteAll(fd, strip.data(), std::min(strip.size(), size - done));
    }
    close(fd);
    rename(temporary.c_str(), name.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}

// The whole-frame path of before: a fresh zero-filled block for header and
// image each frame, the whole conversion, one write, the same new-file
// discipline as the floor.
void BM_WholeFramePath(benchmark::State& state)
{
  const uint32_t pixfmt = Format(state.range(0));
  const auto width = static_cast<uint32_t>(state.range(1));
  const auto height = static_cast<uint32_t>(state.range(2));
  const std::string name = RamFolder() + "/whole.ppm";
  const std::string temporary = name + ".new";
  const std::vector<uint8_t> frame = vcam::encode_frame(pixfmt, 0, width, height);
  char header[40];
  const int header_length = std::snprintf(header, sizeof header, "P6\n%u %u 255\n", width, height);
  const size_t size = static_cast<size_t>(header_length) + size_t{width} * height * 3;
  for (auto _ : state) {
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    auto* block = static_cast<uint8_t*>(std::calloc(size, 1));
    std::memcpy(block, header, static_cast<size_t>(header_length));
    ConvertV4L2FormatToRGB24(frame.data(), block + header_length, width, height, pixfmt,
                             static_cast<uint32_t>(frame.size()), frame.size());
    WriteAll(fd, block, size);
    std::free(block);
    close(fd);
    rename(temporary.c_str(), name.c_str());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(Label(pixfmt));
}

void Sizes(benchmark::internal::Benchmark* b)
{
  for (int format : {0, 1}) {
    b->Args({format, 640, 480});
    b->Args({format, 1920, 1080});
    b->Args({format, 3840, 2160});
  }
}

BENCHMARK(BM_FramePath)
    ->Apply(Sizes)
    ->Args({2, 1920, 1080})
    ->ArgNames({"fmt", "w", "h"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFloor)
    ->Args({0, 640, 480})
    ->Args({0, 1920, 1080})
    ->Args({0, 3840, 2160})
    ->ArgNames({"fmt", "w", "h"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFloorFromStrip)
    ->Args({0, 640, 480})
    ->Args({0, 1920, 1080})
    ->Args({0, 3840, 2160})
    ->ArgNames({"fmt", "w", "h"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFramePath)->Apply(Sizes)->ArgNames({"fmt", "w", "h"})->Unit(benchmark::kMillisecond);

}  // namespace
