// Converts one frame a given number of times, for counting the instructions
// a conversion takes under qemu-user (bench/convert/insn_per_pixel.sh runs it
// twice with different counts and takes the difference, so that start-up and
// set-up cancel out). Ours at a pinned level, or libyuv's routes to the same
// bytes where libyuv.so.0 can be opened (its own CPU choice: NEON on aarch64).
//   insn_probe <ours|libyuv> <conversion> <width> <height> <repeats> [scalar]
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/Converters.h"

namespace {

using Plain = void (*)(int, int, const uint8_t*, uint8_t*);

struct Ours {
  const char* name;
  Plain fn;
};

const Ours kOurs[] = {
    {"YUYV", yuyv_2_rgb24},
    {"UYVY", uyvy_2_rgb24},
    {"YU12", yuv420p_2_rgb24},
    {"422P", yuv422p_2_rgb24},
    {"RGBP", rgb565_2_rgb24},
    {"RGBO", rgb555_2_rgb24},
    {"BGR3", bgr24_2_rgb24},
    {"RGB4", rgb32_2_rgb24},
    {"BGR4", bgr32_2_rgb24},
    {"GREY", grey8_2_rgb24},
    {"Y41P", yuv411_2_rgb24},
    {"BA81", sbggr8_2_rgb24},
    {"NV12", nv12_2_rgb24},
    {"NV16", nv16_2_rgb24},
    {"YVYU", yvyu_2_rgb24},
    // The red-blue swap of the image in place.
    {"SWAP", [](int w, int h, const uint8_t*, uint8_t* image) { SwapRedBluePPM(image, w, h); }},
};

// libyuv's functions by their C names (declared extern "C" in its headers).
using ToArgb = int (*)(const uint8_t*, int, uint8_t*, int, int, int);
using Planar = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int, int, int);
using SemiPlanar = int (*)(const uint8_t*, int, const uint8_t*, int, uint8_t*, int, int, int);

void* Sym(void* lib, const char* name)
{
  void* p = dlsym(lib, name);
  if (!p) {
    std::fprintf(stderr, "libyuv lacks %s\n", name);
    std::exit(2);
  }
  return p;
}

// libyuv's route to R, G, B bytes (its "RAW"): one call where it has one,
// otherwise through ARGB in 16-row strips, as a caller keeping the
// intermediate in cache would.
bool RunLibyuv(void* lib, const std::string& name, int w, int h, const uint8_t* src, uint8_t* dst,
               std::vector<uint8_t>& argb)
{
  const size_t pixels = static_cast<size_t>(w) * h;
  const auto twoPass = [&](const char* first, int srcBytesPerPixel) {
    const auto toArgb = reinterpret_cast<ToArgb>(Sym(lib, first));
    const auto toRaw = reinterpret_cast<ToArgb>(Sym(lib, "ARGBToRAW"));
    for (int y = 0; y < h; y += 16) {
      const int rows = h - y < 16 ? h - y : 16;
      toArgb(src + static_cast<size_t>(y) * w * srcBytesPerPixel, w * srcBytesPerPixel, argb.data(), 4 * w, w, rows);
      toRaw(argb.data(), 4 * w, dst + static_cast<size_t>(y) * w * 3, 3 * w, w, rows);
    }
  };
  if (name == "YUYV") {
    twoPass("YUY2ToARGB", 2);
  } else if (name == "UYVY") {
    twoPass("UYVYToARGB", 2);
  } else if (name == "RGBP") {
    twoPass("RGB565ToARGB", 2);
  } else if (name == "YU12") {
    reinterpret_cast<Planar>(Sym(lib, "I420ToRAW"))(src, w, src + pixels, w / 2, src + pixels + pixels / 4, w / 2, dst,
                                                    3 * w, w, h);
  } else if (name == "422P") {
    reinterpret_cast<Planar>(Sym(lib, "I422ToRAW"))(src, w, src + pixels, w / 2, src + pixels + pixels / 2, w / 2, dst,
                                                    3 * w, w, h);
  } else if (name == "NV12") {
    reinterpret_cast<SemiPlanar>(Sym(lib, "NV12ToRAW"))(src, w, src + pixels, w, dst, 3 * w, w, h);
  } else if (name == "NV16") {  // NV12's rows, each luma row with a chroma row of its own
    const auto nv12 = reinterpret_cast<SemiPlanar>(Sym(lib, "NV12ToRAW"));
    for (int y = 0; y < h; ++y) {
      const size_t r = static_cast<size_t>(y) * w;
      nv12(src + r, w, src + pixels + r, w, dst + 3 * r, 3 * w, w, 1);
    }
  } else if (name == "BGR3") {
    reinterpret_cast<ToArgb>(Sym(lib, "RAWToRGB24"))(src, 3 * w, dst, 3 * w, w, h);
  } else if (name == "RGB4") {
    reinterpret_cast<ToArgb>(Sym(lib, "ARGBToRGB24"))(src, 4 * w, dst, 3 * w, w, h);
  } else if (name == "BGR4") {
    reinterpret_cast<ToArgb>(Sym(lib, "ARGBToRAW"))(src, 4 * w, dst, 3 * w, w, h);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s <ours|libyuv> <conversion> <width> <height> <repeats> [scalar]\n", argv[0]);
    return 2;
  }
  const std::string who = argv[1];
  const std::string name = argv[2];
  const int w = std::atoi(argv[3]);
  const int h = std::atoi(argv[4]);
  const int repeats = std::atoi(argv[5]);
  if (argc > 6 && std::strcmp(argv[6], "scalar") == 0) CapSimdLevel(kSimdScalar);

  const size_t pixels = static_cast<size_t>(w) * h;
  std::vector<uint8_t> frame(pixels * 4 + 64);
  uint32_t x = 12345;
  for (uint8_t& b : frame) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  std::vector<uint8_t> image(pixels * 3);
  std::vector<uint8_t> argb(static_cast<size_t>(w) * 4 * 16);

  if (who == "ours") {
    for (const Ours& o : kOurs) {
      if (name != o.name) continue;
      for (int i = 0; i < repeats; ++i) o.fn(w, h, frame.data(), image.data());
      std::printf("%u\n", image[pixels] ^ image[3 * pixels - 1]);
      return 0;
    }
  } else if (who == "libyuv") {
    void* lib = dlopen("libyuv.so.0", RTLD_NOW);
    if (!lib) {
      std::fprintf(stderr, "no libyuv.so.0: %s\n", dlerror());
      return 3;
    }
    bool known = true;
    for (int i = 0; i < repeats && known; ++i) known = RunLibyuv(lib, name, w, h, frame.data(), image.data(), argb);
    if (known) {
      std::printf("%u\n", image[pixels] ^ image[3 * pixels - 1]);
      return 0;
    }
  }
  std::fprintf(stderr, "no %s conversion %s\n", who.c_str(), name.c_str());
  return 2;
}
