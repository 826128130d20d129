// Every pixel converter and the forms each one comes in, the instruction-set
// levels they run at and the one probe that picks the level.
//
// Every converter X has these forms:
//   X(width, height, src, dst)             the level in use (see below)
//   X_bounded(..., src, srclen, dst)       as X on the frame zero-padded to the
//                                          size X reads; nothing read past srclen
//   X_strided(width, height, rows, dst)    as X on the frame given as rows of
//                                          planes (FrameRows), padding removed;
//                                          bytes past a plane's length read as 0
//   X_C                                    scalar definition
//   X_SSE2, X_SSSE3, X_AVX2                vector paths, byte-identical to X_C
//                                          (x86; a level without kernels of
//                                          its own runs the next lower one;
//                                          on aarch64 they run NEON,
//                                          elsewhere X_C)
// The scalar definitions live in the family's .cpp file, the vector kernels
// in files of their own (<family>_sse2.cpp, <family>_ssse3.cpp, <family>_avx2.cpp,
// <family>_neon.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define VIDPROBE_X86 1
#else
#define VIDPROBE_X86 0
#endif
#if defined(__aarch64__)
#define VIDPROBE_ARM64 1
#else
#define VIDPROBE_ARM64 0
#endif

// Instruction-set levels, in rising order. A level runs only where the CPU
// has it; elsewhere the next lower one runs. aarch64 has one vector level,
// NEON (always present there), at the rank of x86's first: on aarch64 every
// level above the scalar one runs NEON.
enum SimdLevel : int {
  kSimdScalar = 0,
  kSimdSse2 = 1,
  kSimdNeon = 1,
  kSimdSsse3 = 2,
  kSimdAvx2 = 3,
  kSimdTop = kSimdAvx2,  // the highest level there is
};

// The highest level this CPU runs (probed once).
SimdLevel CpuSimdLevel();
// Caps the level in use (tests and benchmarks pin a level with it; the
// program never calls it). kSimdTop removes the cap.
void CapSimdLevel(SimdLevel level);

// The level the plain, bounded and strided forms use: the CPU's, or lower
// when capped. Read on every call, so kept where one load finds it.
extern int simdLevelInUse;  // -1 until first asked for
SimdLevel FirstSimdLevelInUse();
inline SimdLevel SimdLevelInUse()
{
  const int level = simdLevelInUse;
  return level >= 0 ? static_cast<SimdLevel>(level) : FirstSimdLevelInUse();
}

// One plane of a frame as rows in memory: each row of `stride` bytes holds
// `rowBytes` bytes of samples, then padding. `length` bytes may be read from
// `data`. A frame of the packed layout has stride == rowBytes.
struct PlaneRows {
  const uint8_t* data;
  size_t length;
  size_t stride;
  size_t rowBytes;
};

// Up to three planes; a converter reads the packed frame as plane 0's rows,
// then (where its layout has them) plane 1's and plane 2's, each starting
// where the packed layout starts it. Unused planes are empty.
struct FrameRows {
  PlaneRows planes[3];
};

#define VIDPROBE_DECLARE_CONVERTER(name)                                                       \
  void name(int width, int height, const uint8_t* src, uint8_t* dst);                          \
  void name##_bounded(int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst); \
  void name##_strided(int width, int height, const FrameRows& rows, uint8_t* dst);             \
  void name##_C(int width, int height, const uint8_t* src, uint8_t* dst);                      \
  void name##_SSE2(int width, int height, const uint8_t* src, uint8_t* dst);                   \
  void name##_SSSE3(int width, int height, const uint8_t* src, uint8_t* dst);                  \
  void name##_AVX2(int width, int height, const uint8_t* src, uint8_t* dst)

// Every converter the format table names, in every form above.
#define VIDPROBE_CONVERTED_FORMAT(code, name, family, shows, route, converter, layout, bits, kernels, buffers) \
  VIDPROBE_DECLARE_CONVERTER(converter);
#define VIDPROBE_OTHER_FORMAT(code, name, family, shows, route)
#include "convert/PixelFormats.def"
#undef VIDPROBE_CONVERTED_FORMAT
#undef VIDPROBE_OTHER_FORMAT

// ---- RGB and grey (RgbGreyConverters.cpp): width x height pixels of a fixed
// number of bytes each, no gaps, to R, G, B.

// Exchanges bytes 0 and 2 of every pixel of a width x height RGB24 image, in
// place. An image of zero pixels (or a negative size) is left untouched.
void SwapRedBluePPM(uint8_t* ppmimgdata, int width, int height);
void SwapRedBluePPM_C(uint8_t* ppmimgdata, int width, int height);
void SwapRedBluePPM_SSE2(uint8_t* ppmimgdata, int width, int height);
void SwapRedBluePPM_AVX2(uint8_t* ppmimgdata, int width, int height);

// ---- Packed YUV (PackedYuvConverters.cpp), by the 8-bit YUV rule. YUYV and
// UYVY walk the frame as one run of height x floor(width / 2) pixel pairs, so
// rows of an odd width drift left and the image's last 3 x height bytes stay
// as handed over. Y41P converts floor(width x height / 4) groups of four
// pixels running on across row ends.

// ---- Planar YUV (PlanarYuvConverters.cpp): a luma plane followed by two
// chroma planes read strictly in sequence. "YU12", "YV12" and "411P" use the
// 16.16 YUV rule (through move420block and move411block), "YUV9", "YVU9" and
// "422P" the 8-bit rule. Their strided forms take the planes Y, first chroma,
// second chroma in memory order.

// A 2 x 2 block by the 16.16 rule (u, v less 128): yTL and yTR to the six
// bytes at rgb, yBL and yBR to the six bytes at rgb + 3 * rowPixels.
void move420block(int yTL, int yTR, int yBL, int yBR, int u, int v, int rowPixels, uint8_t* rgb);
// Four pixels of one row by the 16.16 rule, to the twelve bytes at rgb.
void move411block(int yTL, int yTR, int yBL, int yBR, int u, int v, uint8_t* rgb);

// ---- Codes whose samples are rewritten into the frame of a counterpart
// code, which then converts it (CounterpartConverters.cpp): every form reads
// the code's own rows (strides, planes, short frames as zeros) and hands the
// counterpart's packed frame to the counterpart's form of the same level.
// NV12, NV21 -> YU12, YV12; NV16, NV61, YM61 -> 422P (chroma exchanged for
// NV61 and YM61); YVYU, VYUY, YYUV -> YUYV, UYVY; P010 -> YU12 (the high
// byte of each word); deeper grey -> GREY and deeper Bayer -> the 8-bit
// demosaics (the 8 most significant bits of each sample); RGB555X, RGB565X ->
// RGB555, RGB565 (the bytes of each pixel exchanged); NV24, NV42, the packed
// and planar 4:4:4 codes -> YUV3 (Y, U, V bytes, the 8-bit rule per pixel).
// The RGB codes of bit fields and the HSV codes write R, G, B themselves.

// ---- 8-bit Bayer mosaics (BayerDemosaic.cpp), bilinear: "BA81" (BGGR)
// written R, G, B; "GBRG" written B, G, R (the caller swaps red and blue).
// Each reads width x height bytes and writes width x height pixels.

enum BayerPattern : int {
  kBayerBggr = 0,  // even rows B G B G ..., odd rows G R G R ..., written R, G, B
  kBayerGbrg = 1,  // even rows G B G B ..., odd rows R G R G ..., written B, G, R
};

// The demosaic at `level` (lowered to what the CPU runs) of a mosaic whose
// rows lie `stride` bytes apart (stride >= width), of which `srclen` bytes may
// be read; bytes at or past srclen read as 0.
void bayer8_2_rgb24_at(SimdLevel level, int pattern, int width, int height, const uint8_t* src, size_t stride,
                       size_t srclen, uint8_t* dst);
// As bayer8_2_rgb24_at with bytes 0 and 2 of every pixel exchanged, in one
// pass: the BGGR demosaic of an RGGB mosaic, or the GBRG demosaic of a GBRG
// one, so written R, G, B.
void bayer8_2_rgb24_exchanged_at(SimdLevel level, int pattern, int width, int height, const uint8_t* src, size_t stride,
                                 size_t srclen, uint8_t* dst);
// Rows rBegin <= r < rEnd of bayer8_2_rgb24_at (exchanged with `exchange`),
// written to their place in dst. They read rows rBegin - 1 to rEnd alone,
// so the mosaic may be given from row firstRow on (src that row, srclen
// bytes from it; firstRow 0, or at most rBegin - 1): a mosaic made a strip
// of rows at a time converts as its strips come.
void bayer8_rows_2_rgb24_at(SimdLevel level, int pattern, bool exchange, int width, int height, const uint8_t* src,
                            size_t stride, size_t srclen, int firstRow, int rBegin, int rEnd, uint8_t* dst);
// Work done beside the demosaic, a part at a time: while it writes row r,
// step(ctx, r, part) for every part 0 <= part < parts of the row, each
// after the interior columns up to part's end (kBayerAheadColumns a part),
// so that the demosaic's stores and the step's loads overlap.
constexpr int kBayerAheadColumns = 1024;
struct BayerRowsAhead {
  void (*step)(void* ctx, int row, int part);
  void* ctx;
};
// As bayer8_rows_2_rgb24_at, `ahead` called along the rows.
void bayer8_rows_2_rgb24_ahead(SimdLevel level, int pattern, bool exchange, int width, int height, const uint8_t* src,
                               size_t stride, size_t srclen, int firstRow, int rBegin, int rEnd,
                               const BayerRowsAhead& ahead, uint8_t* dst);
// Every pixel by the rule table, neighbours fetched one by one: the
// definition every other form reproduces.
void bayer8_2_rgb24_by_pixel(int pattern, int width, int height, const uint8_t* src, size_t srclen, uint8_t* dst);
