// Every format of the format table (PixelFormats.def) through the dispatcher,
// at the level in use, in ns per output pixel: the list is the table's, so a
// new format is timed as soon as it has its row. Multi-planar codes are timed
// with each plane in a buffer of its own. The frames are noise of the size
// the format's packed layout takes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "convert/Conversions.h"
#include "convert/PixelFormats.h"

namespace {

std::vector<uint8_t> Noise(size_t n)
{
  std::mt19937 gen(11);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

void BM_TableFormat(benchmark::State& state, const PixelFormatInfo* f, uint32_t w, uint32_t h)
{
  const size_t bytes = PackedFrameBytes(f->rows, w, h);
  const std::vector<uint8_t> frame = Noise(bytes);
  std::vector<uint8_t> image(size_t{w} * h * 3);
  const FramePlane whole{frame.data(), frame.size(), 0};
  FrameRows rows = SinglePlaneRows(whole, f->rows, w, h);
  FramePlane planes[3] = {whole, whole, whole};
  uint32_t count = 1;
  if (f->buffers == kBufferPerPlane) {
    count = f->rows.chromaPlanes == 1 ? 2 : 3;
    for (uint32_t k = 0; k < count; ++k) {
      const PlaneRows& p = rows.planes[k];
      planes[k] = FramePlane{p.data, p.length, static_cast<uint32_t>(p.stride)};
    }
  }
  for (auto _ : state) {
    ConvertV4L2FramePlanesToRGB24(planes, count, image.data(), w, h, f->code, 0);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(w) * h * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int RegisterTableFormats()
{
  for (size_t i = 0; i < kPixelFormatCount; ++i) {
    const PixelFormatInfo* f = &kPixelFormats[i];
    if (f->converter == nullptr || f->rows.bitsPerPixel == 0) continue;  // the decoder, the copy, no rows
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{640, 480}, {1920, 1080}}) {
      const std::string name = std::string("table/") + f->name + "/" + std::to_string(w) + "x" + std::to_string(h);
      benchmark::RegisterBenchmark(name.c_str(), BM_TableFormat, f, w, h);
    }
  }
  return 0;
}

const int kRegistered = RegisterTableFormats();

}  // namespace
