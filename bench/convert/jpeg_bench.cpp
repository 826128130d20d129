// MJPEG decode to RGB24: the program's decoder (whole image and in strips)
// against TurboJPEG's tjDecompress2 alone with the same settings, and against
// libavcodec's mjpeg decoder followed by swscale to RGB24. One iteration is
// one frame, a camera-like 4:2:2 picture at quality 85 (a UVC camera's
// MJPEG), 1080p unless the benchmark's argument says otherwise.
#include <benchmark/benchmark.h>

#if VIDPROBE_BENCH_JPEG

#include <turbojpeg.h>

#include <cstdint>
#include <vector>

#include "convert/JpegDecoder.h"
#include "support/JpegTestSupport.h"

#if VIDPROBE_BENCH_LINK_AVCODEC
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

struct Frame {
  uint32_t width;
  uint32_t height;
  std::vector<uint8_t> jpeg;
};

const Frame& CameraFrame(uint32_t height)
{
  static Frame frames[3];
  const int k = height == 480 ? 0 : height == 1080 ? 1 : 2;
  Frame& f = frames[k];
  if (f.jpeg.empty()) {
    f.height = height;
    f.width = height * 16 / 9 / 16 * 16;
    if (height == 480) f.width = 640;
    f.jpeg = jpegtest::Compress(jpegtest::CameraLikePicture(f.width, f.height, 21), f.width, f.height, TJSAMP_422);
  }
  return f;
}

void BM_Jpeg_Vidprobe(benchmark::State& state)
{
  const Frame& f = CameraFrame(static_cast<uint32_t>(state.range(0)));
  std::vector<uint8_t> image(size_t{f.width} * f.height * 3);
  for (auto _ : state) {
    jpeg_2_rgb24(f.width, f.height, f.jpeg.data(), f.jpeg.size(), image.data());
    benchmark::DoNotOptimize(image.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Jpeg_Vidprobe)->Arg(480)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

// Strips of 16 rows (a 1080p strip is 92 KiB: in L2), each handed on as done.
void BM_Jpeg_VidprobeStrips(benchmark::State& state)
{
  const Frame& f = CameraFrame(static_cast<uint32_t>(state.range(0)));
  constexpr uint32_t kRows = 16;
  std::vector<uint8_t> strip(size_t{f.width} * kRows * 3);
  const auto done = [](void*, const uint8_t* rows, uint32_t, uint32_t) {
    benchmark::DoNotOptimize(rows);
    return true;
  };
  for (auto _ : state) {
    jpeg_2_rgb24_strips(f.width, f.height, f.jpeg.data(), f.jpeg.size(), strip.data(), kRows, done, nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Jpeg_VidprobeStrips)->Arg(480)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

// TurboJPEG alone, its handle made once: the settings in use, and the fast
// ones (argument 1: fast DCT and fast upsampling) for the cost of accuracy.
void BM_Jpeg_TjDecompress2(benchmark::State& state)
{
  const Frame& f = CameraFrame(static_cast<uint32_t>(state.range(0)));
  const bool fast = state.range(1) != 0;
  const int flags = fast ? TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE
                         : (kJpegFastDct ? TJFLAG_FASTDCT : 0) | (kJpegFastUpsampling ? TJFLAG_FASTUPSAMPLE : 0);
  std::vector<uint8_t> image(size_t{f.width} * f.height * 3);
  tjhandle h = tjInitDecompress();
  for (auto _ : state) {
    tjDecompress2(h, f.jpeg.data(), f.jpeg.size(), image.data(), static_cast<int>(f.width), 0,
                  static_cast<int>(f.height), TJPF_RGB, flags);
    benchmark::DoNotOptimize(image.data());
  }
  tjDestroy(h);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Jpeg_TjDecompress2)
    ->Args({480, 0})
    ->Args({1080, 0})
    ->Args({2160, 0})
    ->Args({1080, 1})
    ->Unit(benchmark::kMillisecond);

#if VIDPROBE_BENCH_LINK_AVCODEC
// libavcodec's mjpeg decoder (one thread, as ours) and swscale to RGB24, the
// codec and scaler contexts made once.
void BM_Jpeg_AvcodecSwscale(benchmark::State& state)
{
  const Frame& f = CameraFrame(static_cast<uint32_t>(state.range(0)));
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    state.SkipWithError("the mjpeg decoder does not open");
    return;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  std::vector<uint8_t> jpeg = f.jpeg;
  jpeg.resize(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::vector<uint8_t> image(size_t{f.width} * f.height * 3);
  SwsContext* sws = nullptr;
  for (auto _ : state) {
    packet->data = jpeg.data();
    packet->size = static_cast<int>(f.jpeg.size());
    avcodec_send_packet(ctx, packet);
    if (avcodec_receive_frame(ctx, picture) != 0) {
      state.SkipWithError("the mjpeg decoder gave no picture");
      break;
    }
    sws = sws_getCachedContext(sws, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                               picture->width, picture->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr,
                               nullptr);
    uint8_t* planes[1] = {image.data()};
    const int strides[1] = {static_cast<int>(f.width) * 3};
    sws_scale(sws, picture->data, picture->linesize, 0, picture->height, planes, strides);
    benchmark::DoNotOptimize(image.data());
  }
  sws_freeContext(sws);
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Jpeg_AvcodecSwscale)->Arg(480)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

#endif
