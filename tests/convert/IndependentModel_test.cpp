// A second, independent scalar model of every pixel format the dispatcher
// knows, written straight from the format descriptions, compared byte for
// byte with ConvertV4L2FormatToRGB24 over random frames of many sizes (odd,
// 1 x N, N x 1 and larger). Frames are exactly as long as their format reads
// (or longer), and sit against protected pages on both sides, as does the
// image, so any stray access faults. The image is handed over filled with a
// random pattern: pixels a converter does not reach must keep it.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BayerPaths.h"
#include "ConvertTestSupport.h"
#include "convert/Conversions.h"
#include "convert/Converters.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// The model.

enum class Kind {
  // Order matters here: LargeFramesMatch treats each kind from kFields onwards as one of the newer
  // families by comparing with >=, so a new enumerator has to go on the right side of kFields.
  kRgb555,
  kRgb565,
  kRgb32,
  kBgr32,
  kRgb24,
  kBgr24,
  kGrey8,
  kGrey16,
  kYuyv,
  kUyvy,
  kY41p,
  kYu12,
  kYv12,
  k411p,
  kYuv9,
  kYvu9,
  k422p,
  kBa81,
  kGbrg,
  // The one kind whose frame length cannot be computed from the size: CheckOne decodes the random
  // stream first to learn how many bytes it needs.
  kS910,
  kCopy,
  // Codes of the newer families.
  kFields,     // RGB or 4:4:4 YUV bit fields of one word a pixel (see Fields)
  kPairs,      // 4:2:2 pairs in the byte order of `order`
  kSemi,       // a luma plane, then a plane of chroma pairs (see Semi)
  kDeepGrey,   // grey samples deeper than 8 bits (see Deep)
  kDeepBayer,  // Bayer samples deeper than 8 bits (see Deep)
  kBayer8,     // 8-bit Bayer of the orders GRBG and RGGB
  kHsv,        // H, S, V bytes after `Fields::bpp - 3` padding bytes
};

// A pixel of `bpp` bytes read as one word (little-endian unless bigEndian);
// channel c (R, G, B or Y, U, V) is `width[c]` bits at `shift[c]`.
struct Fields {
  uint8_t bpp;
  bool bigEndian;
  bool yuv;
  // Shifts count from bit 0 of the assembled word, after byte order has been applied. With shift
  // {11, 5, 0} and width {5, 6, 5}, the word 0xF800 has 31 in channel 0 and 0 in the other two.
  uint8_t shift[3];
  uint8_t width[3];
};

// Where Y0, U, Y1, V sit in a 4:2:2 pair.
struct PairOrder {
  // Byte offsets inside the four-byte group, which must be a permutation of 0..3. YVYU is {0, 3,
  // 2, 1}: U is the last byte and V the second.
  uint8_t y0, u, y1, v;
};

// Semi-planar: chroma shared by across x down pixels, `sampleBytes` bytes a
// sample (the high byte carries the 8 most significant bits), V first in
// each pair when vFirst.
struct Semi {
  // NV12 is {2, 2, 1}: one chroma pair for 2 x 2 pixels. NV16 is {2, 1, 1}, one pair for two
  // pixels of the same row, and NV24 is {1, 1, 1}, a pair for each pixel.
  uint8_t across, down, sampleBytes;
  bool vFirst;
};

// How samples lie in a row. The 16-bit packings give each sample two bytes, the value in the low
// bits; kCsi2 stores the high bytes of a group first and the leftover low bits after them; kY10b
// is a continuous bit stream with the most significant bit first.
enum class Packing { kLittle16, kBig16, kCsi2, kY10b };

// Samples of `bits` bits; Bayer: the first row's first two sites.
struct Deep {
  Packing packing;
  uint8_t bits;
  // Two sites are enough to tell the four Bayer orders apart. Grey codes leave both at 0, and the
  // 8-bit Bayer kind uses only the sites, not the packing.
  char site00, site01;
};

// One table row. The kind decides which of the four descriptors is read; the others stay
// zero-initialised, so a row with the wrong helper would be modelled from an all-zero descriptor.
struct Code {
  uint32_t code;
  Kind kind;
  Fields fields{};
  PairOrder order{};
  Semi semi{};
  Deep deep{};
};

// F, P, S and D each fill the one descriptor their kind needs. Code is initialised by position, so
// without them a row for a later member would have to spell out the empty descriptors before it.
Code F(uint32_t code, Fields f)
{
  Code c{code, Kind::kFields};
  c.fields = f;
  return c;
}
Code P(uint32_t code, PairOrder o)
{
  Code c{code, Kind::kPairs};
  c.order = o;
  return c;
}
Code S(uint32_t code, Semi semi)
{
  Code c{code, Kind::kSemi};
  c.semi = semi;
  return c;
}
Code D(uint32_t code, Kind kind, Deep d)
{
  Code c{code, kind};
  c.deep = d;
  return c;
}

// Every listed code with what the dispatcher does with it.
const std::vector<Code>& ListedCodes()
{
  // Built on the first call and shared afterwards. CheckCodes draws from one generator across the
  // whole table, so inserting or moving a row changes the random frames of the rows after it.
  static const std::vector<Code> codes = {
      {V4L2_PIX_FMT_RGB555, Kind::kRgb555},
      {V4L2_PIX_FMT_RGB565, Kind::kRgb565},
      {V4L2_PIX_FMT_RGB32, Kind::kRgb32},
      {V4L2_PIX_FMT_BGR32, Kind::kBgr32},
      {V4L2_PIX_FMT_RGB24, Kind::kRgb24},
      {V4L2_PIX_FMT_BGR24, Kind::kBgr24},
      {V4L2_PIX_FMT_GREY, Kind::kGrey8},
      {V4L2_PIX_FMT_YUYV, Kind::kYuyv},
      {V4L2_PIX_FMT_UYVY, Kind::kUyvy},
      {V4L2_PIX_FMT_Y41P, Kind::kY41p},
      {V4L2_PIX_FMT_YUV420, Kind::kYu12},
      {V4L2_PIX_FMT_YVU420, Kind::kYv12},
      {V4L2_PIX_FMT_YUV411P, Kind::k411p},
      {V4L2_PIX_FMT_YUV410, Kind::kYuv9},
      {V4L2_PIX_FMT_YVU410, Kind::kYvu9},
      {V4L2_PIX_FMT_YUV422P, Kind::k422p},
      {V4L2_PIX_FMT_SBGGR8, Kind::kBa81},
      {V4L2_PIX_FMT_SGBRG8, Kind::kGbrg},
      {V4L2_PIX_FMT_SN9C10X, Kind::kS910},
      // Shown as one grey byte a pixel.
      {V4L2_PIX_FMT_HI240, Kind::kGrey8},
      {V4L2_PIX_FMT_PAL8, Kind::kGrey8},
      {V4L2_PIX_FMT_CPIA1, Kind::kGrey8},
      {V4L2_PIX_FMT_SPCA501, Kind::kGrey8},
      {V4L2_PIX_FMT_SPCA505, Kind::kGrey8},
      {V4L2_PIX_FMT_SPCA508, Kind::kGrey8},
      {V4L2_PIX_FMT_SN9C20X_I420, Kind::kGrey8},
      // The high byte of each little-endian 16-bit sample.
      {V4L2_PIX_FMT_Y16, Kind::kGrey16},
      // RGB codes as their words are documented, most significant bit first.
      F(V4L2_PIX_FMT_RGB332, {1, false, false, {5, 2, 0}, {3, 3, 2}}),
      F(V4L2_PIX_FMT_RGB444, {2, false, false, {8, 4, 0}, {4, 4, 4}}),
      F(V4L2_PIX_FMT_XRGB444, {2, false, false, {8, 4, 0}, {4, 4, 4}}),
      F(V4L2_PIX_FMT_ARGB444, {2, false, false, {8, 4, 0}, {4, 4, 4}}),
      F(V4L2_PIX_FMT_RGBX444, {2, false, false, {12, 8, 4}, {4, 4, 4}}),
      F(V4L2_PIX_FMT_RGBA444, {2, false, false, {12, 8, 4}, {4, 4, 4}}),
      F(V4L2_PIX_FMT_XBGR444, {2, false, false, {0, 4, 8}, {4, 4, 4}}),
      F(V4L2_PIX_FMT_ABGR444, {2, false, false, {0, 4, 8}, {4, 4, 4}}),
      F(V4L2_PIX_FMT_BGRX444, {2, false, false, {4, 8, 12}, {4, 4, 4}}),
      F(V4L2_PIX_FMT_BGRA444, {2, false, false, {4, 8, 12}, {4, 4, 4}}),
      F(V4L2_PIX_FMT_XRGB555, {2, false, false, {10, 5, 0}, {5, 5, 5}}),
      F(V4L2_PIX_FMT_ARGB555, {2, false, false, {10, 5, 0}, {5, 5, 5}}),
      F(V4L2_PIX_FMT_RGBX555, {2, false, false, {11, 6, 1}, {5, 5, 5}}),
      F(V4L2_PIX_FMT_RGBA555, {2, false, false, {11, 6, 1}, {5, 5, 5}}),
      F(V4L2_PIX_FMT_XBGR555, {2, false, false, {0, 5, 10}, {5, 5, 5}}),
      F(V4L2_PIX_FMT_ABGR555, {2, false, false, {0, 5, 10}, {5, 5, 5}}),
      F(V4L2_PIX_FMT_BGRX555, {2, false, false, {1, 6, 11}, {5, 5, 5}}),
      F(V4L2_PIX_FMT_BGRA555, {2, false, false, {1, 6, 11}, {5, 5, 5}}),
      F(V4L2_PIX_FMT_RGB555X, {2, true, false, {10, 5, 0}, {5, 5, 5}}),
      F(V4L2_PIX_FMT_XRGB555X, {2, true, false, {10, 5, 0}, {5, 5, 5}}),
      F(V4L2_PIX_FMT_ARGB555X, {2, true, false, {10, 5, 0}, {5, 5, 5}}),
      F(V4L2_PIX_FMT_RGB565X, {2, true, false, {11, 5, 0}, {5, 6, 5}}),
      F(V4L2_PIX_FMT_BGR666, {4, true, false, {14, 20, 26}, {6, 6, 6}}),
      F(V4L2_PIX_FMT_XBGR32, {4, false, false, {16, 8, 0}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_ABGR32, {4, false, false, {16, 8, 0}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_RGBX32, {4, false, false, {0, 8, 16}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_RGBA32, {4, false, false, {0, 8, 16}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_XRGB32, {4, true, false, {16, 8, 0}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_ARGB32, {4, true, false, {16, 8, 0}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_BGRX32, {4, true, false, {0, 8, 16}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_BGRA32, {4, true, false, {0, 8, 16}, {8, 8, 8}}),
      // 4:4:4 YUV, Y, U, V widened like the RGB fields, the 8-bit rule.
      F(V4L2_PIX_FMT_YUV444, {2, false, true, {8, 4, 0}, {4, 4, 4}}),
      F(V4L2_PIX_FMT_YUV555, {2, false, true, {10, 5, 0}, {5, 5, 5}}),
      F(V4L2_PIX_FMT_YUV565, {2, false, true, {11, 5, 0}, {5, 6, 5}}),
      F(V4L2_PIX_FMT_YUV24, {3, true, true, {16, 8, 0}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_YUV32, {4, true, true, {16, 8, 0}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_AYUV32, {4, true, true, {16, 8, 0}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_XYUV32, {4, true, true, {16, 8, 0}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_VUYA32, {4, true, true, {8, 16, 24}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_VUYX32, {4, true, true, {8, 16, 24}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_YUVA32, {4, true, true, {24, 16, 8}, {8, 8, 8}}),
      F(V4L2_PIX_FMT_YUVX32, {4, true, true, {24, 16, 8}, {8, 8, 8}}),
      {V4L2_PIX_FMT_HSV24, Kind::kHsv, {3, false, false, {}, {}}},
      {V4L2_PIX_FMT_HSV32, Kind::kHsv, {4, false, false, {}, {}}},
      P(V4L2_PIX_FMT_YVYU, {0, 3, 2, 1}),
      P(V4L2_PIX_FMT_VYUY, {1, 2, 3, 0}),
      P(V4L2_PIX_FMT_YYUV, {0, 2, 1, 3}),
      S(V4L2_PIX_FMT_NV12, {2, 2, 1, false}),
      S(V4L2_PIX_FMT_NV21, {2, 2, 1, true}),
      S(V4L2_PIX_FMT_NV16, {2, 1, 1, false}),
      S(V4L2_PIX_FMT_NV61, {2, 1, 1, true}),
      S(V4L2_PIX_FMT_NV24, {1, 1, 1, false}),
      S(V4L2_PIX_FMT_NV42, {1, 1, 1, true}),
      S(V4L2_PIX_FMT_P010, {2, 2, 2, false}),
      D(V4L2_PIX_FMT_Y10, Kind::kDeepGrey, {Packing::kLittle16, 10, 0, 0}),
      D(V4L2_PIX_FMT_Y12, Kind::kDeepGrey, {Packing::kLittle16, 12, 0, 0}),
      D(V4L2_PIX_FMT_Y14, Kind::kDeepGrey, {Packing::kLittle16, 14, 0, 0}),
      D(V4L2_PIX_FMT_Y16_BE, Kind::kDeepGrey, {Packing::kBig16, 16, 0, 0}),
      D(V4L2_PIX_FMT_Y10P, Kind::kDeepGrey, {Packing::kCsi2, 10, 0, 0}),
      D(v4l2_fourcc('Y', '1', '2', 'P'), Kind::kDeepGrey, {Packing::kCsi2, 12, 0, 0}),
      D(v4l2_fourcc('Y', '1', '4', 'P'), Kind::kDeepGrey, {Packing::kCsi2, 14, 0, 0}),
      D(V4L2_PIX_FMT_Y10BPACK, Kind::kDeepGrey, {Packing::kY10b, 10, 0, 0}),
      D(V4L2_PIX_FMT_SGRBG8, Kind::kBayer8, {Packing::kLittle16, 8, 'G', 'R'}),
      D(V4L2_PIX_FMT_SRGGB8, Kind::kBayer8, {Packing::kLittle16, 8, 'R', 'G'}),
      D(V4L2_PIX_FMT_SBGGR10, Kind::kDeepBayer, {Packing::kLittle16, 10, 'B', 'G'}),
      D(V4L2_PIX_FMT_SGBRG10, Kind::kDeepBayer, {Packing::kLittle16, 10, 'G', 'B'}),
      D(V4L2_PIX_FMT_SGRBG10, Kind::kDeepBayer, {Packing::kLittle16, 10, 'G', 'R'}),
      D(V4L2_PIX_FMT_SRGGB10, Kind::kDeepBayer, {Packing::kLittle16, 10, 'R', 'G'}),
      D(V4L2_PIX_FMT_SBGGR12, Kind::kDeepBayer, {Packing::kLittle16, 12, 'B', 'G'}),
      D(V4L2_PIX_FMT_SGBRG12, Kind::kDeepBayer, {Packing::kLittle16, 12, 'G', 'B'}),
      D(V4L2_PIX_FMT_SGRBG12, Kind::kDeepBayer, {Packing::kLittle16, 12, 'G', 'R'}),
      D(V4L2_PIX_FMT_SRGGB12, Kind::kDeepBayer, {Packing::kLittle16, 12, 'R', 'G'}),
      D(V4L2_PIX_FMT_SBGGR14, Kind::kDeepBayer, {Packing::kLittle16, 14, 'B', 'G'}),
      D(V4L2_PIX_FMT_SGBRG14, Kind::kDeepBayer, {Packing::kLittle16, 14, 'G', 'B'}),
      D(V4L2_PIX_FMT_SGRBG14, Kind::kDeepBayer, {Packing::kLittle16, 14, 'G', 'R'}),
      D(V4L2_PIX_FMT_SRGGB14, Kind::kDeepBayer, {Packing::kLittle16, 14, 'R', 'G'}),
      D(V4L2_PIX_FMT_SBGGR16, Kind::kDeepBayer, {Packing::kLittle16, 16, 'B', 'G'}),
      D(V4L2_PIX_FMT_SGBRG16, Kind::kDeepBayer, {Packing::kLittle16, 16, 'G', 'B'}),
      D(V4L2_PIX_FMT_SGRBG16, Kind::kDeepBayer, {Packing::kLittle16, 16, 'G', 'R'}),
      D(V4L2_PIX_FMT_SRGGB16, Kind::kDeepBayer, {Packing::kLittle16, 16, 'R', 'G'}),
      D(V4L2_PIX_FMT_SBGGR10P, Kind::kDeepBayer, {Packing::kCsi2, 10, 'B', 'G'}),
      D(V4L2_PIX_FMT_SGBRG10P, Kind::kDeepBayer, {Packing::kCsi2, 10, 'G', 'B'}),
      D(V4L2_PIX_FMT_SGRBG10P, Kind::kDeepBayer, {Packing::kCsi2, 10, 'G', 'R'}),
      D(V4L2_PIX_FMT_SRGGB10P, Kind::kDeepBayer, {Packing::kCsi2, 10, 'R', 'G'}),
      D(V4L2_PIX_FMT_SBGGR12P, Kind::kDeepBayer, {Packing::kCsi2, 12, 'B', 'G'}),
      D(V4L2_PIX_FMT_SGBRG12P, Kind::kDeepBayer, {Packing::kCsi2, 12, 'G', 'B'}),
      D(V4L2_PIX_FMT_SGRBG12P, Kind::kDeepBayer, {Packing::kCsi2, 12, 'G', 'R'}),
      D(V4L2_PIX_FMT_SRGGB12P, Kind::kDeepBayer, {Packing::kCsi2, 12, 'R', 'G'}),
      D(V4L2_PIX_FMT_SBGGR14P, Kind::kDeepBayer, {Packing::kCsi2, 14, 'B', 'G'}),
      D(V4L2_PIX_FMT_SGBRG14P, Kind::kDeepBayer, {Packing::kCsi2, 14, 'G', 'B'}),
      D(V4L2_PIX_FMT_SGRBG14P, Kind::kDeepBayer, {Packing::kCsi2, 14, 'G', 'R'}),
      D(V4L2_PIX_FMT_SRGGB14P, Kind::kDeepBayer, {Packing::kCsi2, 14, 'R', 'G'}),
      // Copied raw.
      {V4L2_PIX_FMT_Y4, Kind::kCopy},
      {V4L2_PIX_FMT_Y6, Kind::kCopy},
      {V4L2_PIX_FMT_HM12, Kind::kCopy},
      {V4L2_PIX_FMT_SGRBG10DPCM8, Kind::kCopy},
      {V4L2_PIX_FMT_MJPEG, Kind::kCopy},
      {V4L2_PIX_FMT_JPEG, Kind::kCopy},
      {V4L2_PIX_FMT_DV, Kind::kCopy},
      {V4L2_PIX_FMT_MPEG, Kind::kCopy},
      {V4L2_PIX_FMT_WNVA, Kind::kCopy},
      {V4L2_PIX_FMT_PWC1, Kind::kCopy},
      {V4L2_PIX_FMT_PWC2, Kind::kCopy},
      {V4L2_PIX_FMT_ET61X251, Kind::kCopy},
      {V4L2_PIX_FMT_SPCA561, Kind::kCopy},
      {V4L2_PIX_FMT_PAC207, Kind::kCopy},
      {V4L2_PIX_FMT_MR97310A, Kind::kCopy},
      {V4L2_PIX_FMT_SN9C2028, Kind::kCopy},
      {V4L2_PIX_FMT_SQ905C, Kind::kCopy},
      {V4L2_PIX_FMT_OV511, Kind::kCopy},
      {V4L2_PIX_FMT_OV518, Kind::kCopy},
      {V4L2_PIX_FMT_STV0680, Kind::kCopy},
      {V4L2_PIX_FMT_TM6000, Kind::kCopy},
  };
  return codes;
}

// Codes that are in no table: all of them get the raw copy.
const std::vector<uint32_t>& UnlistedCodes()
{
  // Includes near misses of listed codes: YUYV with bit 31 set, YUYV with its lowest bit flipped,
  // and the lower-case spelling. They fail if the dispatcher compares anything less than all 32
  // bits.
  static const std::vector<uint32_t> codes = {
      0,
      0xFFFFFFFFu,
      v4l2_fourcc('D', 'V', 'S', 'D'),
      v4l2_fourcc('y', 'u', 'y', 'v'),
      V4L2_PIX_FMT_YUYV | (1u << 31),
      V4L2_PIX_FMT_YUYV ^ 1u,
      V4L2_PIX_FMT_NV12M,
      V4L2_PIX_FMT_YUV444M,
      V4L2_PIX_FMT_NV12MT,
      V4L2_PIX_FMT_SBGGR10DPCM8,
  };
  return codes;
}

uint8_t ByteClamp(int32_t x)
{
  // A bit outside the low eight is set exactly when x is negative or above 255, so one test finds
  // both cases and the sign picks the end: -1 gives 0 and 256 gives 255.
  if ((x & ~0xFF) != 0) return x < 0 ? 0 : 255;
  return static_cast<uint8_t>(x);
}

// Chroma contributions shared by the pixels that share one U, V pair. cg is subtracted from the
// luma by Put8, while cr and cb are added.
struct Terms8 {
  int32_t cr, cg, cb;
};

Terms8 Rule8(int32_t u, int32_t v)
{
  const int32_t du = u - 128;
  const int32_t dv = v - 128;
  // The right shift rounds towards minus infinity, so negative terms grow in size: V = 0 gives 359
  // * -128 = -45952, or -179.5 after division, stored as -180. The two green products are summed
  // before the single shift; shifting them apart could give a result one lower.
  return {(359 * dv) >> 8, (88 * du + 183 * dv) >> 8, (454 * du) >> 8};
}

// Writes one pixel at byte offset `at`, not pixel index. The terms are already rounded, so only
// the clamp is left to do; at() throws if the model itself leaves the image.
void Put8(Bytes& img, size_t at, int32_t y, Terms8 t)
{
  img.at(at) = ByteClamp(y + t.cr);
  img.at(at + 1) = ByteClamp(y - t.cg);
  img.at(at + 2) = ByteClamp(y + t.cb);
}

uint8_t Clamp1616(int32_t x)
{
  // The limits are in 16.16 units. Everything up to 0xFFFF is below 1.0 and gives 0, which covers
  // negative sums as well, so the shift below only sees values from 1 to 255.
  if (x > 0xFFFFFF) return 255;
  if (x <= 0xFFFF) return 0;
  return static_cast<uint8_t>(x >> 16);
}

void Put1616(Bytes& img, size_t at, int32_t y, int32_t u, int32_t v)
{
  // Here u and v already have 128 subtracted, unlike the arguments of Rule8. The factors are
  // scaled by 65536 and the fraction is dropped once, after the luma is added. For Y = U = V = 0
  // the green sum is 69354 * 128 = 8877312, which shifts down to 135, where the 8-bit rule gives
  // 136. The two rules therefore cannot stand in for each other.
  const int32_t r = 91881 * v;
  const int32_t g = -22553 * u + -46801 * v;
  const int32_t b = 116129 * u;
  img.at(at) = Clamp1616(y * 65536 + r);
  img.at(at + 1) = Clamp1616(y * 65536 + g);
  img.at(at + 2) = Clamp1616(y * 65536 + b);
}

// The Sonix stream decode; `highest` is the last stream byte it looks at.
void ModelSonix(const Bytes& in, int32_t w, int32_t h, Bytes& out, size_t& highest)
{
  highest = 0;
  int64_t bitpos = 0;
  // Returns the eight bits starting at bitpos without consuming them. The following byte is
  // touched even when bitpos is a multiple of 8 and contributes nothing, so a stream needs one
  // byte beyond the last window's start. At bitpos 39 the window is the last bit of byte 4 and
  // seven bits of byte 5.
  auto bits8 = [&]() {
    const size_t n = static_cast<size_t>(bitpos / 8);
    const int s = static_cast<int>(bitpos % 8);
    highest = std::max(highest, n + 1);
    return ((in.at(n) << s) | (in.at(n + 1) >> (8 - s))) & 0xFF;
  };
  // The output is one byte a pixel, so a decoded frame fills only the first w * h bytes of an
  // image that has three times as many.
  size_t cursor = 0;
  for (int32_t row = 0; row < h; ++row) {
    int32_t col = 0;
    // The first two values of rows 0 and 1 are stored raw, since the prediction below looks two
    // columns left or two rows up and has nothing to start from there. Both are written even when
    // w is 1, so such a frame yields more than w * h bytes and the cursor runs ahead of the pixel
    // position.
    if (row < 2) {
      for (; col < 2; ++col) {
        out.at(cursor++) = static_cast<uint8_t>(bits8());
        bitpos += 8;
      }
    }
    for (; col < w; ++col) {
      // The window always holds eight bits but a code may be shorter, so each range below is a bit
      // prefix: 0x80..0x9F is every byte beginning with 100, a three-bit code meaning +4. The
      // remaining bits belong to the next codes.
      const int index = bits8();
      int is_abs = 0, len = 0, val = 0;
      if (index < 0x80) {
        len = 1;
      } else if (index < 0xA0) {
        len = 3, val = 4;
      } else if (index < 0xC0) {
        len = 3, val = -4;
      } else if (index < 0xC4) {
        len = 6, val = -20;
      } else if (index < 0xC8) {
        // An eight-bit code with a difference of 0: the pixel equals its prediction, as with the
        // one-bit code.
        len = 8;
      } else if (index < 0xD0) {
        len = 5, val = 20;
      } else if (index < 0xE0) {
        len = 4, val = 11;
      } else if (index < 0xF0) {
        // An absolute value: the low four bits of the code become the high four of the pixel, so
        // 0xEF gives 240 and no prediction is added.
        is_abs = 1, len = 8, val = (index * 16) & 0xFF;
      } else {
        len = 4, val = -11;
      }
      // Only the code's own length is consumed; the rest of the window is read again for the next
      // pixel.
      bitpos += len;
      if (is_abs == 0) {
        // Distance back to the same column two rows up. Neighbours two away are used because they
        // have the same colour in a Bayer mosaic. Columns 0 and 1 predict from above, rows 0 and 1
        // from the left, and the others from the mean of both, rounded down. Columns 0 and 1 get
        // here only from row 2 on, because the raw loop has already moved col past them in the
        // first two rows.
        const size_t up = 2 * static_cast<size_t>(w);
        if (col < 2) {
          val += out.at(cursor - up);
        } else if (row < 2) {
          val += out.at(cursor - 2);
        } else {
          val += (out.at(cursor - 2) + out.at(cursor - up)) / 2;
        }
      }
      // The clamped value is what later pixels predict from, so clamping at a different point
      // would change the rest of the image, not just this pixel.
      out.at(cursor++) = static_cast<uint8_t>(std::clamp(val, 0, 255));
    }
  }
}

// The Bayer demosaic for even sizes of at least 2 x 2; `gbrg` writes B, G, R.
void ModelBayer(const Bytes& f, int32_t w, int32_t h, bool gbrg, Bytes& img)
{
  if (w <= 0 || h <= 0) return;
  const int32_t n = w * h;
  for (int32_t i = 0; i < n; ++i) {
    // Reads the sample at a distance from the current one. The bounds check makes a wrong
    // neighbour offset at the first or last samples throw instead of reading stray memory.
    auto p = [&](int32_t d) { return static_cast<int32_t>(f.at(static_cast<size_t>(int64_t{i} + d))); };
    const bool oddRow = (i / w) % 2 == 1;
    // Parity of the raster position equals parity of the column only when w is even, one reason
    // why ModelDefines rejects odd Bayer widths.
    const bool oddPos = i % 2 == 1;
    // Whether all eight neighbours exist. With even sizes an even row is never the last and an odd
    // row never the first, and likewise for columns, so each case tests just the one row edge and
    // one column edge it can touch.
    bool interior;
    if (!oddRow) {
      interior = i > w && (oddPos ? i % w < w - 1 : i % w > 0);
    } else {
      interior = i < w * (h - 1) && (oddPos ? i % w < w - 1 : i % w > 0);
    }
    int32_t a = 0, b = 0, c = 0;
    // Both means add the four samples first and then drop the fraction, so the rounding error is
    // below one step in total.
    auto diag4 = [&]() { return (p(-w - 1) + p(-w + 1) + p(w - 1) + p(w + 1)) >> 2; };
    auto cross4 = [&]() { return (p(-1) + p(1) + p(w) + p(-w)) >> 2; };
    // In this half a, b, c are red, green, blue. Each pixel keeps its own sample for its own
    // colour and takes the two missing ones from neighbours that carry them.
    if (!gbrg) {
      if (!oddRow && !oddPos) {  // blue
        // On a border the averages are replaced by neighbours that are inside the frame. For the 2
        // x 2 frame 10, 20, 30, 40 the first pixel takes red 40 from the diagonal, green (20 + 30)
        // / 2 = 25 and its own blue 10.
        if (interior)
          a = diag4(), b = cross4(), c = p(0);
        else
          a = p(w + 1), b = (p(1) + p(w)) >> 1, c = p(0);
      } else if (!oddRow && oddPos) {  // green on a blue row
        if (interior)
          a = (p(w) + p(-w)) >> 1, b = p(0), c = (p(-1) + p(1)) >> 1;
        else
          a = p(w), b = p(0), c = p(-1);
      } else if (oddRow && !oddPos) {  // green on a red row
        if (interior)
          a = (p(-1) + p(1)) >> 1, b = p(0), c = (p(w) + p(-w)) >> 1;
        else
          a = p(1), b = p(0), c = p(-w);
      } else {  // red
        if (interior)
          a = p(0), b = cross4(), c = diag4();
        else
          a = p(0), b = (p(-1) + p(-w)) >> 1, c = p(-w - 1);
      }
    } else {
      // In this half a is blue and c is red, the reverse of the half above. Callers that need R,
      // G, B swap the two afterwards.
      if (!oddRow && !oddPos) {  // green on a blue row
        if (interior)
          a = (p(-1) + p(1)) >> 1, b = p(0), c = (p(-w) + p(w)) >> 1;
        else
          a = p(1), b = p(0), c = p(w);
      } else if (!oddRow && oddPos) {  // blue
        if (interior)
          a = p(0), b = cross4(), c = diag4();
        else
          a = p(0), b = (p(-1) + p(w)) >> 1, c = p(w - 1);
      } else if (oddRow && !oddPos) {  // red
        if (interior)
          a = diag4(), b = cross4(), c = p(0);
        else
          a = p(-w + 1), b = (p(1) + p(-w)) >> 1, c = p(0);
      } else {  // green on a red row
        if (interior)
          a = (p(-w) + p(w)) >> 1, b = p(0), c = (p(-1) + p(1)) >> 1;
        else
          a = p(-w), b = p(0), c = p(-1);
      }
    }
    const size_t at = 3 * static_cast<size_t>(i);
    img.at(at) = static_cast<uint8_t>(a);
    img.at(at + 1) = static_cast<uint8_t>(b);
    img.at(at + 2) = static_cast<uint8_t>(c);
  }
}

// Bytes of the frame the format's converter reads for this size (the Sonix
// stream's length depends on its content and is found by decoding it).
size_t FrameBytes(Kind kind, uint32_t width, uint32_t height)
{
  const size_t w = width, h = height, n = w * h;
  switch (kind) {
    case Kind::kGrey8:
    case Kind::kBa81:
    case Kind::kGbrg:
      return n;
    case Kind::kRgb555:
    case Kind::kRgb565:
    case Kind::kGrey16:
      return 2 * n;
    case Kind::kRgb24:
    case Kind::kBgr24:
      return 3 * n;
    case Kind::kRgb32:
    case Kind::kBgr32:
      return 4 * n;
    case Kind::kYuyv:
    case Kind::kUyvy:
      // A pair needs two pixels, so an odd width drops its last column from the count: 5 x 3 needs
      // 4 * 3 * 2 = 24 bytes, not 30.
      return 4 * h * (w / 2);
    case Kind::kY41p:
      // Groups of four are counted over the whole frame rather than by row: 5 x 3 has 15 pixels,
      // three groups, 18 bytes.
      return 6 * (n / 4);
    case Kind::kYu12:
    case Kind::kYv12:
    case Kind::k411p:
      // A full luma plane and two chroma planes whose sizes are each rounded down: 5 x 3 gives 15
      // + 2 * 3 = 21 bytes. The offsets in Model use the same roundings and have to stay in step.
      return n + 2 * (n / 4);
    case Kind::kYuv9:
    case Kind::kYvu9:
      return n + 2 * (n / 16);
    case Kind::k422p:
      return n + 2 * (n / 2);
    default:  // the newer kinds' sizes depend on more than the kind
      return 0;
  }
}

// Division rounded up, for b above 0: Up(5, 4) is 2 and Up(0, 4) is 0.
size_t Up(size_t a, size_t b)
{
  return (a + b - 1) / b;
}

// Packed rows of a deep sample packing: 16-bit words, or groups of 4 (10 and
// 14 bits) or 2 (12 bits) pixels in 5, 7 or 3 bytes, a row's last group padded.
size_t DeepRowBytes(const Deep& d, size_t w)
{
  if (d.packing == Packing::kLittle16 || d.packing == Packing::kBig16) return 2 * w;
  // Five pixels of 12 bits take three groups, 9 bytes; at 10 bits they take two groups, 10 bytes.
  // The Y10B packing has 10 bits and uses the five-byte groups too.
  if (d.bits == 12) return 3 * Up(w, 2);
  return (d.bits == 10 ? 5 : 7) * Up(w, 4);
}

// The overload for table rows. It handles the kinds whose size depends on a descriptor and passes
// the others to the overload above, which returns 0 for the Sonix stream and the raw copy; callers
// choose a length for those themselves.
size_t FrameBytes(const Code& c, uint32_t width, uint32_t height)
{
  const size_t w = width, h = height;
  switch (c.kind) {
    case Kind::kFields:
    case Kind::kHsv:
      return c.fields.bpp * w * h;
    case Kind::kPairs:
      return 2 * w * h;
    case Kind::kSemi: {
      const Semi& m = c.semi;
      // Chroma is rounded up in both directions, unlike the planar formats: NV12 at 5 x 3 has 15
      // luma bytes and 2 * 3 * 2 = 12 chroma bytes, 27 in all. P010 doubles that to 54.
      return m.sampleBytes * (w * h + 2 * Up(w, m.across) * Up(h, m.down));
    }
    case Kind::kDeepGrey:
    case Kind::kDeepBayer:
      return DeepRowBytes(c.deep, w) * h;
    case Kind::kBayer8:
      return w * h;
    default:
      return FrameBytes(c.kind, width, height);
  }
}

// The image the dispatcher should leave, from `handed` (the image as handed
// over). `len` is the length of the buffer holding the frame.
Bytes Model(Kind kind, const Bytes& f, size_t len, uint32_t width, uint32_t height, uint32_t minbuffersize,
            const Bytes& handed)
{
  // Starting from the handed image is what makes the comparison notice a converter that writes
  // pixels it should leave alone.
  Bytes img = handed;
  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  const int32_t n = w * h;
  const size_t N = static_cast<size_t>(n);
  // Walks formats with a fixed number of bytes a pixel, giving the callback the source pixel and
  // its three output bytes. Rows need no handling, because these formats have no padding between
  // them.
  auto px = [&](int32_t count, size_t bpp, auto&& fn) {
    for (int32_t k = 0; k < count; ++k) {
      const uint8_t* b = &f.at(static_cast<size_t>(k) * bpp);
      fn(b, &img.at(3 * static_cast<size_t>(k)));
    }
  };
  switch (kind) {
    case Kind::kRgb555:
      px(n, 2, [](const uint8_t* b, uint8_t* o) {
        // Each five-bit field lands in bits 3..7 and the low three bits stay 0, so full scale is
        // 248, not 255. Green is split: three bits come from the first byte and two from the
        // second, so 0x7FFF gives 0x38 | 0xC0 = 248. The top bit of the word is ignored.
        o[0] = static_cast<uint8_t>((b[1] & 0x7C) << 1);
        o[1] = static_cast<uint8_t>(((b[0] & 0xE0) >> 2) | ((b[1] << 6) & 0xFF));
        o[2] = static_cast<uint8_t>((b[0] << 3) & 0xFF);
      });
      break;
    case Kind::kRgb565:
      px(n, 2, [](const uint8_t* b, uint8_t* o) {
        const uint32_t v = b[0] + 256u * b[1];
        // Worked through for 0x1234: red is 0x1000 >> 8 = 16, green is 0x4400 >> 8 = 68 and blue
        // is 0xA000 >> 8 = 160. The masks cut off the neighbouring fields that the shifts bring
        // along.
        o[0] = static_cast<uint8_t>((v & 0xF800) >> 8);
        o[1] = static_cast<uint8_t>(((v << 5) & 0xFC00) >> 8);
        o[2] = static_cast<uint8_t>(((v << 11) & 0xFFFF) >> 8);
      });
      break;
    case Kind::kRgb32:
      // The fourth byte is skipped and has no effect on the pixel.
      px(n, 4, [](const uint8_t* b, uint8_t* o) { o[0] = b[0], o[1] = b[1], o[2] = b[2]; });
      break;
    case Kind::kBgr32:
      px(n, 4, [](const uint8_t* b, uint8_t* o) { o[0] = b[2], o[1] = b[1], o[2] = b[0]; });
      break;
    case Kind::kRgb24:
      px(n, 3, [](const uint8_t* b, uint8_t* o) { o[0] = b[0], o[1] = b[1], o[2] = b[2]; });
      break;
    case Kind::kBgr24:
      px(n, 3, [](const uint8_t* b, uint8_t* o) { o[0] = b[2], o[1] = b[1], o[2] = b[0]; });
      break;
    case Kind::kGrey8:
      px(n, 1, [](const uint8_t* b, uint8_t* o) { o[0] = o[1] = o[2] = b[0]; });
      break;
    case Kind::kGrey16:
      px(n, 2, [](const uint8_t* b, uint8_t* o) { o[0] = o[1] = o[2] = b[1]; });
      break;
    case Kind::kYuyv:
    case Kind::kUyvy: {
      const bool yuyv = kind == Kind::kYuyv;
      size_t s = 0, d = 0;
      for (int32_t row = 0; row < h; ++row) {
        // Source and destination both advance by whole pairs and are not realigned at the row end.
        // At width 5 the second row's data therefore starts at output pixel 4, and the last h
        // pixels of the image keep their handed values.
        for (int32_t pair = 0; pair < (w >> 1); ++pair) {
          const int32_t y1 = f.at(s + (yuyv ? 0 : 1)), u = f.at(s + (yuyv ? 1 : 0));
          const int32_t y2 = f.at(s + (yuyv ? 2 : 3)), v = f.at(s + (yuyv ? 3 : 2));
          const Terms8 t = Rule8(u, v);
          Put8(img, d, y1, t);
          Put8(img, d + 3, y2, t);
          s += 4, d += 6;
        }
      }
      break;
    }
    case Kind::kY41p: {
      size_t s = 0, d = 0;
      for (int32_t k = 0; k <= n - 4; k += 4) {
        // The six bytes are U, Y0, Y1, V, Y2, Y3, and all four pixels share the one U, V pair. Up
        // to three pixels left over at the end of the frame are not written.
        const Terms8 t = Rule8(f.at(s), f.at(s + 3));
        Put8(img, d, f.at(s + 1), t);
        Put8(img, d + 3, f.at(s + 2), t);
        Put8(img, d + 6, f.at(s + 4), t);
        Put8(img, d + 9, f.at(s + 5), t);
        s += 6, d += 12;
      }
      break;
    }
    case Kind::kYu12:
    case Kind::kYv12: {
      // The two chroma planes follow the luma plane; YV12 differs from YU12 only in having V
      // first.
      size_t uc = N, vc = N + N / 4;
      if (kind == Kind::kYv12) std::swap(uc, vc);
      size_t yc = 0, oc = 0;
      const size_t W = static_cast<size_t>(w);
      for (int32_t j = 0; j <= h - 2; j += 2) {
        for (int32_t i = 0; i <= w - 2; i += 2) {
          const int32_t u = f.at(uc++) - 128, v = f.at(vc++) - 128;
          Put1616(img, oc, f.at(yc), u, v);
          Put1616(img, oc + 3, f.at(yc + 1), u, v);
          Put1616(img, oc + 3 * W, f.at(yc + W), u, v);
          Put1616(img, oc + 3 * W + 3, f.at(yc + W + 1), u, v);
          yc += 2, oc += 6;
        }
        // The inner loop has covered one row of lumas while writing two, so the second row is
        // skipped here. For an odd width the inner loop stops one pixel short and this step does
        // not make up for it: at W = 5 the next block row starts at luma 9, not 10. yc and oc move
        // together, so each luma still lands on its own pixel.
        yc += W, oc += 3 * W;
      }
      break;
    }
    case Kind::k411p: {
      size_t uc = N, vc = N + N / 4, yc = 0, oc = 0;
      for (int32_t j = 0; j < h; ++j) {
        // One chroma pair covers four pixels in a row. The offsets advance only by converted
        // groups, so a width that is not a multiple of 4 makes the following rows run on, as in
        // the pair formats.
        for (int32_t i = 0; i <= w - 4; i += 4) {
          const int32_t u = f.at(uc++) - 128, v = f.at(vc++) - 128;
          for (size_t k = 0; k < 4; ++k) Put1616(img, oc + 3 * k, f.at(yc + k), u, v);
          yc += 4, oc += 12;
        }
      }
      break;
    }
    case Kind::kYuv9:
    case Kind::kYvu9: {
      size_t up = N, vp = N + N / 16;
      if (kind == Kind::kYvu9) std::swap(up, vp);
      size_t c = 0;
      for (int32_t i = 0; i <= h - 4; i += 4) {
        for (int32_t j = 0; j <= w - 4; j += 4) {
          const Terms8 t = Rule8(f.at(up + c), f.at(vp + c));
          for (int32_t ki = i; ki < i + 4; ++ki) {
            for (int32_t kj = j; kj < j + 4; ++kj) {
              // The position is computed from row and column, so there is no drift here: the
              // columns and rows beyond the last full 4 x 4 block simply keep the handed bytes.
              // Only the chroma index c counts blocks in sequence.
              const size_t k = static_cast<size_t>(ki) * static_cast<size_t>(w) + static_cast<size_t>(kj);
              Put8(img, 3 * k, f.at(k), t);
            }
          }
          ++c;
        }
      }
      break;
    }
    case Kind::k422p: {
      size_t c = 0;
      // Pairs are taken over the frame as one long run, so at an odd width a pair can span two
      // rows. With an odd number of pixels the last one is not written.
      for (int32_t k = 0; k <= n - 2; k += 2) {
        const Terms8 t = Rule8(f.at(N + c), f.at(N + N / 2 + c));
        const size_t K = static_cast<size_t>(k);
        Put8(img, 3 * K, f.at(K), t);
        Put8(img, 3 * K + 3, f.at(K + 1), t);
        ++c;
      }
      break;
    }
    case Kind::kBa81:
      ModelBayer(f, w, h, false, img);
      break;
    case Kind::kGbrg:
      ModelBayer(f, w, h, true, img);
      // ModelBayer leaves B, G, R for this order while the dispatcher is expected to deliver R, G,
      // B. The swap is done here and not in ModelBayer because EveryConverterPathMatches compares
      // the demosaic's unswapped output.
      for (size_t i = 0; i + 3 <= 3 * N; i += 3) std::swap(img[i], img[i + 2]);
      break;
    case Kind::kS910: {
      size_t highest = 0;
      ModelSonix(f, w, h, img, highest);
      break;
    }
    case Kind::kCopy: {
      // The copy is limited by the caller's minimum, the image and the frame, whichever is
      // smallest. A minbuffersize of 0 copies nothing, so the image must come back exactly as
      // handed over.
      const size_t count = std::min({static_cast<size_t>(minbuffersize), 3 * N, len});
      std::copy(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(count), img.begin());
      break;
    }
    default:  // the newer kinds: Model(const Code&, ...)
      break;
  }
  return img;
}

// The 8 most significant bits of sample x of row r of a deep frame.
uint8_t DeepSample8(const Bytes& f, const Deep& d, size_t w, size_t r, size_t x)
{
  // Each row begins on its own group boundary, so padding in the last group never shifts the rows
  // below.
  const size_t row = r * DeepRowBytes(d, w);
  switch (d.packing) {
    case Packing::kLittle16: {
      // The mask removes bits above the sample, which random frames do set and a converter must
      // ignore. At 10 bits the word 0xFD00 becomes 0x100, and shifting right by 2 gives 64.
      const uint32_t v = (f.at(row + 2 * x) | (f.at(row + 2 * x + 1) << 8)) & ((1u << d.bits) - 1);
      return static_cast<uint8_t>(v >> (d.bits - 8));
    }
    case Packing::kBig16:
      return f.at(row + 2 * x);
    case Packing::kCsi2: {
      // A group's first bytes are its samples' high 8 bits.
      const size_t per = d.bits == 12 ? 2 : 4;
      // For 10 bits, sample 5 is the second one of the second group: 5 / 4 * 5 + 5 % 4 = byte 6.
      const size_t bytes = d.bits == 10 ? 5 : d.bits == 12 ? 3 : 7;
      return f.at(row + x / per * bytes + x % per);
    }
    case Packing::kY10b: {
      // Bit 10 k of the group's big-endian bit stream starts sample k.
      const size_t bit = x / 4 * 40 + x % 4 * 10;
      // Sample 3 starts at bit 30, which is byte 3 at offset 6: its top eight bits are the last
      // two of byte 3 and the first six of byte 4. Sample 0 of a group starts on a byte boundary
      // and needs no second byte.
      const uint32_t two = (f.at(row + bit / 8) << 8) | (bit % 8 ? f.at(row + bit / 8 + 1) : 0);
      return static_cast<uint8_t>(two >> (8 - bit % 8));
    }
  }
  return 0;
}

Bytes Model(const Code& c, const Bytes& f, size_t len, uint32_t width, uint32_t height, uint32_t minbuffersize,
            const Bytes& handed)
{
  const size_t w = width, h = height, n = w * h;
  Bytes img = handed;
  switch (c.kind) {
    case Kind::kFields: {
      const Fields& d = c.fields;
      for (size_t i = 0; i < n; ++i) {
        uint32_t word = 0;
        for (size_t b = 0; b < d.bpp; ++b) {
          const uint32_t byte = f.at(d.bpp * i + b);
          // Builds the word in the order the descriptor states. For YUV24, big-endian with three
          // bytes, the first byte is shifted by 16, so Y is at bit 16, U at 8 and V at 0.
          word |= byte << (8 * (d.bigEndian ? d.bpp - 1 - b : b));
        }
        uint8_t v[3];
        for (int k = 0; k < 3; ++k) {
          // The remainder keeps the low width[k] bits. Multiplying then moves the field to the top
          // of the byte with zeros below, without repeating bits: the two-bit blue of RGB332
          // reaches 192 at most and a five-bit field 248.
          const uint32_t field = (word >> d.shift[k]) % (1u << d.width[k]);
          v[k] = static_cast<uint8_t>(field * (1u << (8 - d.width[k])));
        }
        if (d.yuv) {
          // The widened fields go through the 8-bit rule unchanged. A four-bit chroma of 8 widens
          // to 128, so neutral grey stays neutral.
          Put8(img, 3 * i, v[0], Rule8(v[1], v[2]));
        } else {
          std::copy(v, v + 3, img.begin() + static_cast<std::ptrdiff_t>(3 * i));
        }
      }
      return img;
    }
    case Kind::kHsv: {
      for (size_t i = 0; i < n; ++i) {
        const size_t at = c.fields.bpp * i + c.fields.bpp - 3;
        // The hue byte counts steps of two degrees, and values from 180 up wrap round: 200 means
        // 400 degrees, taken as 40.
        const uint32_t degrees = 2u * f.at(at) % 360, s = f.at(at + 1), v = f.at(at + 2);
        const uint32_t rest = degrees % 60;
        const uint32_t low = (v * (255 - s) + 127) / 255;
        // 15300 is 255 * 60, which keeps saturation and the position in the sector in whole
        // numbers; adding 7650, half of it, rounds to nearest. rest is at most 59, so the unsigned
        // differences cannot wrap. For 30 degrees with S = 255 and V = 200, low is 0 and rising is
        // (200 * 7650 + 7650) / 15300 = 100, so the pixel is 200, 100, 0.
        const uint32_t falling = (v * (15300 - s * rest) + 7650) / 15300;
        const uint32_t rising = (v * (15300 - s * (60 - rest)) + 7650) / 15300;
        uint32_t rgb[3];
        // Each 60-degree sector holds one channel at V, one at low, and moves the third between
        // them. At rest = 0 rising equals low and falling equals V, so neighbouring sectors join
        // without a step.
        switch (degrees / 60) {
          case 0:
            rgb[0] = v, rgb[1] = rising, rgb[2] = low;
            break;
          case 1:
            rgb[0] = falling, rgb[1] = v, rgb[2] = low;
            break;
          case 2:
            rgb[0] = low, rgb[1] = v, rgb[2] = rising;
            break;
          case 3:
            rgb[0] = low, rgb[1] = falling, rgb[2] = v;
            break;
          case 4:
            rgb[0] = rising, rgb[1] = low, rgb[2] = v;
            break;
          default:
            rgb[0] = v, rgb[1] = low, rgb[2] = falling;
            break;
        }
        for (int k = 0; k < 3; ++k) img.at(3 * i + k) = static_cast<uint8_t>(rgb[k]);
      }
      return img;
    }
    case Kind::kPairs: {
      // The pairs run on across rows (an odd width drifts), as YUYV's do.
      const PairOrder& o = c.order;
      for (size_t p = 0; p < h * (w / 2); ++p) {
        const Terms8 t = Rule8(f.at(4 * p + o.u), f.at(4 * p + o.v));
        Put8(img, 6 * p, f.at(4 * p + o.y0), t);
        Put8(img, 6 * p + 3, f.at(4 * p + o.y1), t);
      }
      return img;
    }
    case Kind::kSemi: {
      const Semi& m = c.semi;
      const size_t sb = m.sampleBytes;
      // Chroma rows are rounded up to whole pairs, so a 5-pixel-wide NV12 frame has 6 chroma bytes
      // a row.
      const size_t chromaRow = 2 * Up(w, m.across) * sb;
      // Samples wider than a byte are little-endian, so the last byte of each holds its top eight
      // bits.
      auto luma = [&](size_t i) { return f.at(sb * i + sb - 1); };
      auto chroma = [&](size_t row, size_t pair, size_t which) {
        return f.at(sb * n + row * chromaRow + (2 * pair + which) * sb + sb - 1);
      };
      const size_t u = m.vFirst ? 1 : 0, v = 1 - u;
      if (m.across == 1) {  // 4:4:4: the 8-bit rule per pixel
        for (size_t r = 0; r < h; ++r)
          for (size_t x = 0; x < w; ++x)
            Put8(img, 3 * (r * w + x), luma(r * w + x), Rule8(chroma(r, x, u), chroma(r, x, v)));
        return img;
      }
      // As the planar code of the same samples: chroma sample k of the planar
      // frame is pair k % (w / 2) of chroma row k / (w / 2).
      const size_t per = w / 2;
      // Sized by the planar rule, rounded down, since the planar model computes its plane offsets
      // that way. At odd sizes this differs from the semi-planar plane, whose rows and columns are
      // rounded up.
      const size_t planeSize = m.down == 2 ? n / 4 : n / 2;
      Bytes planar(n + 2 * planeSize, 0);
      for (size_t i = 0; i < n; ++i) planar[i] = luma(i);
      for (size_t k = 0; per != 0 && k < planeSize; ++k) {
        const size_t row = k / per;
        // At odd widths the planar plane can have more samples than the pairs supply. For 3 x 4 in
        // NV12 the plane has 3 samples, but there are only two chroma rows with one usable pair
        // each. The samples left over stay 0.
        if (row >= Up(h, m.down)) break;
        // For 4:2:0 the pair is copied in stored order and the choice of YV12 or YU12 below
        // decides which plane is V. There is no V-first 4:2:2 planar kind, so for that case the
        // pair is put in U, V order here.
        planar[n + k] = chroma(row, k % per, m.down == 2 ? 0 : u);
        planar[n + planeSize + k] = chroma(row, k % per, m.down == 2 ? 1 : v);
      }
      const Kind as = m.down == 1 ? Kind::k422p : m.vFirst ? Kind::kYv12 : Kind::kYu12;
      return Model(as, planar, planar.size(), width, height, minbuffersize, handed);
    }
    case Kind::kDeepGrey:
      for (size_t r = 0; r < h; ++r)
        for (size_t x = 0; x < w; ++x) {
          const uint8_t g = DeepSample8(f, c.deep, w, r, x);
          img.at(3 * (r * w + x)) = img.at(3 * (r * w + x) + 1) = img.at(3 * (r * w + x) + 2) = g;
        }
      return img;
    case Kind::kDeepBayer:
    case Kind::kBayer8: {
      // Samples are cut to eight bits before the demosaic, so neighbours are averaged from 8-bit
      // values; averaging at full depth first would round differently.
      Bytes mosaic(n);
      for (size_t r = 0; r < h; ++r)
        for (size_t x = 0; x < w; ++x)
          mosaic[r * w + x] = c.kind == Kind::kBayer8 ? f.at(r * w + x) : DeepSample8(f, c.deep, w, r, x);
      // Green first: the GBRG demosaic, which writes the first row's other
      // colour first; otherwise the BGGR one, which writes red first.
      const bool greenFirst = c.deep.site00 == 'G';
      ModelBayer(mosaic, static_cast<int32_t>(w), static_cast<int32_t>(h), greenFirst, img);
      // GBRG comes out blue first and is swapped, GRBG comes out red first and is not. Likewise
      // BGGR is already R, G, B, while RGGB, the same layout with red and blue exchanged, needs
      // the swap.
      const bool swap = greenFirst ? c.deep.site01 == 'B' : c.deep.site00 == 'R';
      if (swap)
        for (size_t i = 0; i + 3 <= 3 * n; i += 3) std::swap(img[i], img[i + 2]);
      return img;
    }
    default:
      return Model(c.kind, f, len, width, height, minbuffersize, handed);
  }
}

// ---------------------------------------------------------------------------
// Harness.

// `size` usable bytes between two protected pages, placed against the
// trailing page or against the leading one.
class Fenced {
 public:
  Fenced(size_t size, bool atEnd)
  {
    const size_t page = static_cast<size_t>(getpagesize());
    // Rounded up to whole pages because protection works by page. For size 0 the body is empty and
    // data() points at a protected page, so even a single-byte access faults.
    const size_t body = (size + page - 1) / page * page;
    mapped_ = body + 2 * page;
    base_ = static_cast<uint8_t*>(mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_, page, PROT_NONE);
    mprotect(base_ + page + body, page, PROT_NONE);
    // Only one side is tight unless the size is a multiple of the page. With 4096-byte pages and
    // 100 bytes placed at the end, the 3996 bytes before the data stay accessible, so an access
    // just before the start shows up only in the other placement.
    data_ = atEnd ? base_ + page + body - size : base_ + page;
  }
  ~Fenced() { munmap(base_, mapped_); }
  // The destructor unmaps the range, so a copy would unmap the same addresses twice.
  Fenced(const Fenced&) = delete;
  Fenced& operator=(const Fenced&) = delete;
  uint8_t* data() { return data_; }

 private:
  size_t mapped_;
  uint8_t* base_;
  uint8_t* data_;
};

std::string FourCC(uint32_t code)
{
  std::string s;
  // The first character is in the least significant byte. Unprintable bytes become '?', and the
  // hexadecimal value printed next to them keeps such codes distinguishable.
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  std::ostringstream o;
  o << '"' << s << "\" (0x" << std::hex << code << ')';
  return o.str();
}

Bytes RunDispatcher(const Bytes& frame, size_t len, const Bytes& handed, uint32_t w, uint32_t h, uint32_t code,
                    uint32_t minbuffersize, bool frameAtEnd)
{
  Fenced src(len, frameAtEnd);
  // The frame vector may be longer than len, as for Sonix streams; only the first len bytes are
  // made visible to the dispatcher.
  std::copy_n(frame.begin(), std::min(len, frame.size()), src.data());
  // The image is placed on the opposite side from the frame, so one call checks overruns of one
  // buffer and underruns of the other. Callers run both placements to cover all four edges.
  Fenced dst(handed.size(), !frameAtEnd);
  std::copy(handed.begin(), handed.end(), dst.data());
  ConvertV4L2FormatToRGB24(src.data(), dst.data(), w, h, code, minbuffersize, len);
  // The result is copied out here because both mappings are released when the function returns.
  return Bytes(dst.data(), dst.data() + handed.size());
}

// Explains the first differing pixel; empty when the images agree.
std::string FirstDifference(const Bytes& want, const Bytes& got, uint32_t w)
{
  size_t bad = 0, first = want.size();
  // Both images must have the same length: got is indexed with positions taken from want.
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != got[i]) {
      ++bad;
      first = std::min(first, i);
    }
  }
  if (bad == 0) return {};
  const size_t pixel = first / 3;
  // Keeps the divisions below defined if the width is 0.
  w = std::max(w, 1u);
  std::ostringstream o;
  o << bad << " bytes differ; first at pixel " << pixel << " (row " << pixel / w << ", column " << pixel % w
    << ") want (";
  for (size_t c = 0; c < 3 && 3 * pixel + c < want.size(); ++c) o << (c ? ", " : "") << int(want[3 * pixel + c]);
  o << ") got (";
  for (size_t c = 0; c < 3 && 3 * pixel + c < got.size(); ++c) o << (c ? ", " : "") << int(got[3 * pixel + c]);
  o << ')';
  return o.str();
}

// Random frame content: mostly uniform bytes, sometimes biased to the ends
// and the middle of the range, where clamps and rounding bite.
Bytes RandomFrame(size_t n, std::mt19937& gen)
{
  Bytes b(n);
  // About one frame in three is biased. In those, roughly half of the bytes come from the edge
  // list.
  const bool biased = gen() % 3 == 0;
  static const uint8_t kEdges[] = {0, 1, 2, 127, 128, 129, 254, 255};
  uint64_t state = gen() | (uint64_t{gen()} << 32);
  auto next = [&state]() {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;  // xorshift64
    return state;
  };
  for (size_t i = 0; i < n; i += 8) {
    const uint64_t bytes = next();
    const uint64_t pick = biased ? next() : 0;
    for (size_t k = 0; k < 8 && i + k < n; ++k) {
      // One random word serves eight bytes: bit k decides whether byte k is an edge value, and
      // three bits from position 8 + 3k choose which, ending at bit 31 for k = 7. In an unbiased
      // frame pick is 0, so no byte is replaced.
      const bool edge = ((pick >> k) & 1) != 0;
      b[i + k] = edge ? kEdges[(pick >> (8 + 3 * k)) & 7] : static_cast<uint8_t>(bytes >> (8 * k));
    }
  }
  return b;
}

// A Sonix stream built from whole code words of every kind, so that codes
// straddle bytes at every bit offset.
Bytes RandomSonixStream(size_t pixels, std::mt19937& gen)
{
  struct Word {
    unsigned long bits;
    int len;
  };
  std::vector<Word> words;
  words.reserve(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    switch (gen() % 10) {
      case 0:
        // Eight random bits need not be one code: 0x00 reads as eight one-bit codes. This also
        // shifts where the following words fall relative to the decoder's pixels.
        words.push_back({gen() & 0xFF, 8});
        break;  // raw or any code
      case 1:
        // The words below match the prefixes in ModelSonix, right-aligned: 100 is +4, 101 is -4,
        // 1101 is +11, 1111 is -11, 11001 is +20 and 110000 is -20.
        words.push_back({0x4, 3});
        break;
      case 2:
        words.push_back({0x5, 3});
        break;
      case 3:
        words.push_back({0xD, 4});
        break;
      case 4:
        words.push_back({0xF, 4});
        break;
      case 5:
        words.push_back({0x19, 5});
        break;
      case 6:
        words.push_back({0x30, 6});
        break;
      case 7:
        words.push_back({0xC4 | (gen() & 3), 8});
        break;
      case 8:
        words.push_back({0xE0 | (gen() & 15), 8});
        break;
      default:
        words.push_back({0, 1});
        break;
    }
  }
  // Neither a word nor a decoded value takes more than eight bits, so one byte a pixel is enough.
  // The zeros behind them read as one-bit codes and leave room for the decoder's extra look-ahead
  // byte.
  Bytes out(pixels + 16, 0);
  size_t bit = 0;
  for (const Word& wd : words) {
    for (int k = wd.len - 1; k >= 0; --k, ++bit) {
      // Bits are stored from the most significant end of each byte, the order in which the
      // decoder's window reads them.
      if ((wd.bits >> k) & 1) out[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
  }
  return out;
}

bool ModelDefines(Kind kind, uint32_t w, uint32_t h)
{
  // ModelBayer picks neighbours on the assumption of even sizes. Frames that fail this test are
  // still converted, and then only the fences judge them.
  if (kind == Kind::kBa81 || kind == Kind::kGbrg || kind == Kind::kDeepBayer || kind == Kind::kBayer8)
    return w % 2 == 0 && h % 2 == 0 && w >= 2 && h >= 2;
  // Zero-width frames have nowhere to put the raw values of rows 0 and 1.
  if (kind == Kind::kS910) return w >= 1;
  return true;
}

struct Size {
  uint32_t w, h;
};

std::vector<Size> Sizes()
{
  std::vector<Size> sizes;
  // Small sizes cover the remainders of the 2- and 4-pixel groups and 4 x 4 blocks in both
  // directions, including sizes below one group, where nothing or only part of the image is
  // written.
  const uint32_t widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 17, 33, 65};
  const uint32_t heights[] = {1, 2, 3, 4, 5, 6, 7, 9, 17};
  for (uint32_t w : widths)
    for (uint32_t h : heights) sizes.push_back({w, h});
  const Size more[] = {{0, 0},   {0, 5},    {5, 0},    {1, 64},  {64, 1},    {1, 257},
                       {257, 1}, {130, 34}, {131, 35}, {96, 96}, {321, 243}, {640, 36}};
  sizes.insert(sizes.end(), std::begin(more), std::end(more));
  // Widths on both sides of the vector loops' block lengths.
  for (uint32_t w : {15u, 31u, 32u, 47u, 48u, 63u, 64u, 95u, 127u, 128u, 129u, 191u, 255u, 256u}) {
    // Height 2 lets the Bayer model take part at the even widths; height 3 adds a row that the
    // 2-row and 4-row block formats do not fully cover.
    sizes.push_back({w, 2});
    sizes.push_back({w, 3});
  }
  return sizes;
}

// Runs one code at one size, compares with the model where it defines the
// result, and returns the difference found (empty when none).
std::string CheckOne(const Code& c, Size s, uint32_t minbuffersize, size_t slack, bool frameAtEnd, std::mt19937& gen)
{
  const size_t n = static_cast<size_t>(s.w) * s.h;
  Bytes frame;
  size_t len = 0;
  if (c.kind == Kind::kS910) {
    // Built streams exercise every code; plain random bytes add arbitrary sequences. Both are
    // longer than any decode of n pixels can consume, so the trial decode below does not run out
    // of data.
    frame = gen() % 2 ? RandomSonixStream(n + 2, gen) : RandomFrame(2 * n + 32, gen);
    size_t highest = 0;
    // The extra room is for widths 0 and 1, where the raw values of the first two rows exceed w *
    // h bytes.
    Bytes scratch(std::max<size_t>(3 * n, 4 * (n + 2)), 0);
    ModelSonix(frame, static_cast<int32_t>(s.w), static_cast<int32_t>(s.h), scratch, highest);
    // Makes the frame end exactly at the last byte the model looked at, so a decoder that reads
    // one byte further hits the fence when there is no slack.
    len = highest + 1;
  } else if (c.kind == Kind::kCopy) {
    // Ranges from an empty frame to one longer than the 3 * n bytes of the image, so each of the
    // copy's limits gets to be the smallest.
    len = gen() % (4 * n + 8);
  } else {
    len = FrameBytes(c, s.w, s.h);
  }
  len += slack;
  frame.resize(std::max(frame.size(), len));
  // Replaces the frame for every kind but Sonix, whose content fixed len and must be kept; there
  // the resize above can only append zeros.
  if (c.kind != Kind::kS910) frame = RandomFrame(len, gen);
  Bytes handed = RandomFrame(3 * n, gen);
  const Bytes got = RunDispatcher(frame, len, handed, s.w, s.h, c.code, minbuffersize, frameAtEnd);
  // Checked after the run, so the dispatcher still has to stay within the fences for sizes the
  // model leaves open.
  if (!ModelDefines(c.kind, s.w, s.h)) return {};
  const Bytes want = Model(c, frame, len, s.w, s.h, minbuffersize, handed);
  const std::string diff = FirstDifference(want, got, s.w);
  if (diff.empty()) return {};
  std::ostringstream o;
  o << FourCC(c.code) << ' ' << s.w << 'x' << s.h << " frame " << len << " bytes, minbuffersize " << minbuffersize
    << ": " << diff;
  return o.str();
}

void CheckCodes(const std::vector<Code>& codes, uint32_t seed)
{
  // A fixed seed gives the same frames on each run, so a reported failure can be repeated.
  std::mt19937 gen(seed);
  for (const Code& c : codes) {
    int reported = 0;
    for (const Size s : Sizes()) {
      for (int round = 0; round < 2; ++round) {
        const size_t n = static_cast<size_t>(s.w) * s.h;
        // The first round uses the exact frame length, a minimum of 0 and the frame against the
        // trailing page. The second varies the minimum, adds up to 8 spare bytes and turns the
        // placement round.
        const uint32_t minbuffersize = round == 0 ? 0 : static_cast<uint32_t>(gen() % (4 * n + 8));
        const size_t slack = round == 0 ? 0 : gen() % 9;
        const std::string diff = CheckOne(c, s, minbuffersize, slack, round == 0, gen);
        // Reports at most three sizes for a code, so one broken converter does not bury the
        // others. A matching result does not count towards the limit.
        if (!diff.empty() && reported++ < 3) ADD_FAILURE() << diff;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Comparisons.

TEST(IndependentModel, EveryListedCodeMatchesOverRandomFramesAndSizes)
{
  CheckCodes(ListedCodes(), 20261222);
}

TEST(IndependentModel, UnlistedCodesGetTheBoundedRawCopy)
{
  std::vector<Code> codes;
  for (uint32_t code : UnlistedCodes()) codes.push_back(Code{code, Kind::kCopy});
  CheckCodes(codes, 7);
}

// Full-size frames of the formats a camera delivers most.
TEST(IndependentModel, LargeFramesMatch)
{
  std::mt19937 gen(99);
  const Size sizes[] = {{640, 480}, {1920, 1080}, {1281, 721}};
  for (const Code& c : ListedCodes()) {
    if (c.kind == Kind::kGrey8 && c.code != V4L2_PIX_FMT_GREY) continue;
    if (c.kind == Kind::kGrey16) continue;
    const uint32_t newer[] = {V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_SBGGR16, V4L2_PIX_FMT_SRGGB10P, V4L2_PIX_FMT_XBGR32};
    // From the newer families only these four run at full size; the small-size test above covers
    // the rest.
    if (c.kind >= Kind::kFields && std::find(std::begin(newer), std::end(newer), c.code) == std::end(newer)) continue;
    if (c.kind == Kind::kCopy && c.code != V4L2_PIX_FMT_MJPEG) continue;
    for (const Size s : sizes) {
      // The 1920 x 1080 frame is limited to two formats. At 1281 x 721 both dimensions are odd, so
      // the Bayer codes there are checked by the fences alone.
      if (s.w == 1920 && c.code != V4L2_PIX_FMT_YUYV && c.code != V4L2_PIX_FMT_YUV420) continue;
      const std::string diff = CheckOne(c, s, 4096, 0, true, gen);
      EXPECT_TRUE(diff.empty()) << diff;
    }
  }
}

// Every (Y, U, V) triple through the dispatcher, in frames of 256 x 65536
// pixels: the 8-bit rule by "YUYV", the 16.16 rule by "411P". Row r carries
// U = r >> 8 and V = r & 255 throughout, and its lumas run 0..255.
TEST(IndependentModel, EveryYuvTripleMatchesBothRules)
{
  // 256 * 65536 is 2^24 pixels, exactly one for each combination of three bytes.
  const uint32_t w = 256, h = 65536;
  const size_t n = static_cast<size_t>(w) * h;
  auto check = [&](uint32_t code, Kind kind, const Bytes& frame) {
    Bytes got(3 * n, 0);
    ConvertV4L2FormatToRGB24(frame.data(), got.data(), w, h, code, 0, frame.size());
    const Bytes want = Model(kind, frame, frame.size(), w, h, 0, Bytes(3 * n, 0));
    const std::string diff = FirstDifference(want, got, w);
    EXPECT_TRUE(diff.empty()) << FourCC(code) << ": " << diff;
  };
  Bytes pairs(2 * n);
  for (size_t r = 0; r < h; ++r) {
    for (size_t p = 0; p < w / 2; ++p) {
      // Pair p of row r starts at byte 4 * (128 * r + p). Row 0x1234 has U = 0x12 and V = 0x34 in
      // each pair, and pair 3 carries the lumas 6 and 7.
      uint8_t* g = &pairs[4 * (r * (w / 2) + p)];
      g[0] = static_cast<uint8_t>(2 * p), g[1] = static_cast<uint8_t>(r >> 8);
      g[2] = static_cast<uint8_t>(2 * p + 1), g[3] = static_cast<uint8_t>(r & 255);
    }
  }
  check(V4L2_PIX_FMT_YUYV, Kind::kYuyv, pairs);

  Bytes planes(n + 2 * (n / 4));
  // The cast keeps k modulo 256, which is the column because the width is 256.
  for (size_t k = 0; k < n; ++k) planes[k] = static_cast<uint8_t>(k);
  for (size_t b = 0; b < n / 4; ++b) {  // 64 blocks a row
    // A block is four pixels wide, so b / 64 is the row; its high byte goes to the U plane and its
    // low byte to the V plane, matching the layout used for YUYV.
    planes[n + b] = static_cast<uint8_t>((b / 64) >> 8);
    planes[n + n / 4 + b] = static_cast<uint8_t>((b / 64) & 255);
  }
  check(V4L2_PIX_FMT_YUV411P, Kind::k411p, planes);
}

// Each converter's every code path (plain, vector, bounded) on its own,
// against the model: the dispatcher above runs only the one the CPU picks.
TEST(IndependentModel, EveryConverterPathMatches)
{
  const std::pair<const char*, Kind> kinds[] = {
      {"rgb555_2_rgb24", Kind::kRgb555}, {"rgb565_2_rgb24", Kind::kRgb565}, {"rgb32_2_rgb24", Kind::kRgb32},
      {"bgr32_2_rgb24", Kind::kBgr32},   {"rgb24_2_rgb24", Kind::kRgb24},   {"bgr24_2_rgb24", Kind::kBgr24},
      {"grey8_2_rgb24", Kind::kGrey8},   {"grey16_2_rgb24", Kind::kGrey16}, {"yuyv_2_rgb24", Kind::kYuyv},
      {"uyvy_2_rgb24", Kind::kUyvy},     {"yuv411_2_rgb24", Kind::kY41p},   {"yuv420p_2_rgb24", Kind::kYu12},
      {"yvu420p_2_rgb24", Kind::kYv12},  {"yuv411p_2_rgb24", Kind::k411p},  {"yuv410p_2_rgb24", Kind::kYuv9},
      {"yvu410p_2_rgb24", Kind::kYvu9},  {"yuv422p_2_rgb24", Kind::k422p},
  };
  std::mt19937 gen(314);
  for (const auto& [name, kind] : kinds) {
    const converttest::ConverterPaths& c = converttest::Converter(name);
    auto paths = converttest::RunnablePaths(c);
    // The bounded variant takes the frame length as well and so has a different signature. An
    // entry with a null function stands for it in the list, and the call below branches on that.
    paths.push_back({"bounded", nullptr});
    for (const auto& path : paths) {
      int reported = 0;
      for (const Size s : Sizes()) {
        const int w = static_cast<int>(s.w), h = static_cast<int>(s.h);
        const size_t len = FrameBytes(kind, s.w, s.h);
        const Bytes frame = RandomFrame(len, gen);
        const Bytes handed = RandomFrame(3 * static_cast<size_t>(w) * h, gen);
        // Both buffers end at a protected page, so a vector loop that loads or stores past the
        // last pixel faults instead of passing unnoticed.
        Fenced src(len, true), dst(handed.size(), true);
        std::copy(frame.begin(), frame.end(), src.data());
        std::copy(handed.begin(), handed.end(), dst.data());
        if (path.fn)
          path.fn(w, h, src.data(), dst.data());
        else
          c.bounded(w, h, src.data(), len, dst.data());
        const Bytes got(dst.data(), dst.data() + handed.size());
        const std::string diff = FirstDifference(Model(kind, frame, len, s.w, s.h, 0, handed), got, s.w);
        if (!diff.empty() && reported++ < 3)
          ADD_FAILURE() << name << ' ' << path.name << ' ' << w << 'x' << h << ": " << diff;
      }
    }
  }
  for (int pattern : {kBayerBggr, kBayerGbrg}) {
    for (int path :
         {kBayerPathPixel, kBayerPathScalar, kBayerPathSse2, kBayerPathSsse3, kBayerPathAvx2, kBayerPathBest}) {
      // Paths that this CPU or build cannot run are skipped, not failed.
      if (!BayerPathRuns(path)) continue;
      int reported = 0;
      for (const Size s : Sizes()) {
        if (!ModelDefines(Kind::kBa81, s.w, s.h)) continue;
        const int w = static_cast<int>(s.w), h = static_cast<int>(s.h);
        const size_t n = static_cast<size_t>(w) * h;
        const Bytes frame = RandomFrame(n, gen);
        Bytes want(3 * n, 0);
        // The GBRG result is compared as B, G, R, the order the demosaic itself leaves; no swap
        // belongs here.
        ModelBayer(frame, w, h, pattern == kBayerGbrg, want);
        Fenced src(n, true), dst(3 * n, true);
        std::copy(frame.begin(), frame.end(), src.data());
        RunBayerPath(path, pattern, w, h, src.data(), n, dst.data());
        const std::string diff = FirstDifference(want, Bytes(dst.data(), dst.data() + 3 * n), s.w);
        if (!diff.empty() && reported++ < 3)
          ADD_FAILURE() << "Bayer pattern " << pattern << " path " << path << ' ' << w << 'x' << h << ": " << diff;
      }
    }
  }
}

// The model itself against the worked examples of the format descriptions,
// so that a fault shared by model and code cannot hide.
TEST(IndependentModel, ModelReproducesTheWorkedExamples)
{
  struct Triple {
    int y, u, v;
    // Expected colours under the 8-bit rule, then under the 16.16 rule. Several rows differ by one
    // in green only, which pins down where each rule rounds.
    uint8_t r8, g8, b8, r16, g16, b16;
  };
  const Triple triples[] = {
      {128, 0, 0, 0, 255, 0, 0, 255, 0},
      {128, 255, 255, 255, 0, 255, 255, 0, 255},
      {0, 0, 0, 0, 136, 0, 0, 135, 0},
      {255, 255, 255, 255, 121, 255, 255, 120, 255},
      {81, 90, 240, 238, 14, 13, 238, 14, 13},
      {145, 54, 34, 13, 238, 13, 13, 237, 13},
      {200, 128, 128, 200, 200, 200, 200, 200, 200},
  };
  for (const Triple& t : triples) {
    Bytes a(3), b(3);
    // Rule8 takes the raw chroma bytes and Put1616 the centred ones, hence the subtraction in the
    // second call only.
    Put8(a, 0, t.y, Rule8(t.u, t.v));
    Put1616(b, 0, t.y, t.u - 128, t.v - 128);
    EXPECT_EQ(a, (Bytes{t.r8, t.g8, t.b8})) << t.y << ',' << t.u << ',' << t.v;
    EXPECT_EQ(b, (Bytes{t.r16, t.g16, t.b16})) << t.y << ',' << t.u << ',' << t.v;
  }
  EXPECT_EQ(Rule8(0, 0).cr, -180);

  // Sonix: the 4 x 2 stream of 47 bits.
  Bytes out(8), stream = {0x80, 0x40, 0x82, 0x01, 0x0B, 0xDE, 0x00};
  size_t highest = 0;
  ModelSonix(stream, 4, 2, out, highest);
  // Traced: 128 and 64 are raw; code 100 gives 128 + 4 = 132 and code 0 repeats 64. In row 1, 32
  // and 16 are raw, code 101 gives 32 - 4 = 28, and 0xEF is the absolute value 240. That is 16 + 4
  // + 16 + 3 + 8 = 47 bits.
  EXPECT_EQ(out, (Bytes{128, 64, 132, 64, 32, 16, 28, 240}));
  EXPECT_EQ(highest, 5u);  // the last byte looked at: bits 39..46 span bytes 4 and 5

  // Bayer: the 2 x 2 and 4 x 4 examples.
  Bytes img(12);
  ModelBayer({10, 20, 30, 40}, 2, 2, false, img);
  EXPECT_EQ(img, (Bytes{40, 25, 10, 40, 20, 10, 40, 30, 10, 40, 25, 10}));
  ModelBayer({20, 10, 40, 30}, 2, 2, true, img);
  // Blue first: the first pixel is green with its own 20, blue 10 from its right and red 40 from
  // below.
  EXPECT_EQ(img, (Bytes{10, 20, 40, 10, 25, 40, 10, 25, 40, 10, 30, 40}));
  Bytes ramp(16), big(48);
  for (int i = 0; i < 16; ++i) ramp[i] = static_cast<uint8_t>(10 * (i + 1));
  ModelBayer(ramp, 4, 4, false, big);
  // The corner blue pixel: red 60 from the diagonal, green (20 + 50) / 2 = 35, its own 10.
  EXPECT_EQ(Bytes(big.begin(), big.begin() + 3), (Bytes{60, 35, 10}));
  EXPECT_EQ(Bytes(big.begin() + 12, big.begin() + 15), (Bytes{60, 50, 10}));
  // Row 2, column 0, a blue site on the left border: red 140 from the lower right, green (100 +
  // 130) / 2 = 115, its own 90.
  EXPECT_EQ(Bytes(big.begin() + 24, big.begin() + 27), (Bytes{140, 115, 90}));
  // Row 2, column 2 has all its neighbours: the diagonals 60, 80, 140, 160 and the cross 70, 100,
  // 120, 150 both average 110.
  EXPECT_EQ(Bytes(big.begin() + 30, big.begin() + 33), (Bytes{110, 110, 110}));

  // RGB555 / RGB565 bit expansion.
  Bytes o555 = Model(Kind::kRgb555, {0xFF, 0x7F, 0x00, 0x80}, 4, 2, 1, 0, Bytes(6, 9));
  EXPECT_EQ(o555, (Bytes{248, 248, 248, 0, 0, 0}));
  Bytes o565 = Model(Kind::kRgb565, {0xFF, 0xFF, 0x34, 0x12}, 4, 2, 1, 0, Bytes(6, 9));
  EXPECT_EQ(o565, (Bytes{248, 252, 248, 16, 68, 160}));
}

// Frames shorter than their format reads, odd Bayer sizes and truncated
// Sonix streams: whatever they give, nothing is touched outside the frame or
// the image (the fences fault at once).
TEST(IndependentModel, ShortFramesAndUndefinedSizesStayInBounds)
{
  std::mt19937 gen(5);
  const Size sizes[] = {{1, 1}, {1, 2}, {2, 1}, {3, 3}, {5, 7}, {7, 5}, {17, 9}, {33, 3}, {0, 5}, {5, 0}};
  for (const Code& c : ListedCodes()) {
    for (const Size s : sizes) {
      const size_t n = static_cast<size_t>(s.w) * s.h;
      // At least 1, so that full - 1 cannot wrap below zero. For Sonix n + 1 is just a nominal
      // length, since the real one depends on the content.
      const size_t full = c.kind == Kind::kS910 ? n + 1 : std::max<size_t>(FrameBytes(c, s.w, s.h), 1);
      for (size_t len : {size_t{0}, size_t{1}, full / 2, full - 1}) {
        const Bytes frame = RandomFrame(len, gen);
        const Bytes handed = RandomFrame(3 * n, gen);
        for (bool atEnd : {true, false}) {
          // The result is discarded: a short frame has no modelled image, and the test passes if
          // neither placement faults. The minimum reaches 8 * n + 7, well above both frame and
          // image, so it must not be trusted as a length.
          RunDispatcher(frame, len, handed, s.w, s.h, c.code, static_cast<uint32_t>(gen() % (8 * n + 8)), atEnd);
        }
      }
    }
  }
}

}  // namespace
