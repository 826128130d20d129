// The format table laid out as records, and the row layouts of its codes.
#include "convert/PixelFormats.h"

#include <linux/videodev2.h>

namespace {

// A plane's row: its stride when larger than the packed row, else packed.
PlaneRows Rows(const uint8_t* data, size_t length, uint32_t bytesperline, size_t rowBytes)
{
  return PlaneRows{data, length, bytesperline > rowBytes ? bytesperline : rowBytes, rowBytes};
}

size_t Ceil(size_t a, size_t b)
{
  return (a + b - 1) / b;
}

// Bytes of one chroma row: planar planes hold width / chromaAcross samples
// (at least one byte); semi-planar rows a pair of samples for every
// chromaAcross pixels, rounded up.
size_t ChromaRowBytes(const RowShape& s, uint32_t width)
{
  if (s.chromaPlanes == 1) return 2 * Ceil(width, s.chromaAcross) * (s.bitsPerPixel / 8);
  const size_t c = width / s.chromaAcross;
  return c ? c : 1;
}

size_t ChromaRows(const RowShape& s, uint32_t height)
{
  return Ceil(height, s.chromaDown);
}

}  // namespace

size_t PackedRowBytes(const RowShape& s, uint32_t width)
{
  if (s.groupPixels) return Ceil(width, s.groupPixels) * s.groupBytes;
  return static_cast<size_t>(width) * s.bitsPerPixel / 8;
}

size_t PackedFrameBytes(const RowShape& s, uint32_t width, uint32_t height)
{
  const size_t luma = PackedRowBytes(s, width) * height;
  if (s.chromaPlanes == 0) return luma;
  if (s.chromaPlanes == 1) return luma + ChromaRowBytes(s, width) * ChromaRows(s, height);
  // The planar converters' packed layout: each chroma plane one sample for
  // every chromaAcross x chromaDown pixels.
  const size_t n = size_t{width} * height;
  return n + 2 * (n / (size_t{s.chromaAcross} * s.chromaDown));
}

// Planar chroma rows lie bytesperline / chromaAcross apart, semi-planar ones
// bytesperline x 2 / chromaAcross apart (the same stride for 4:2:0 and
// 4:2:2 pairs), never closer than their own length.
FrameRows SinglePlaneRows(const FramePlane& p, const RowShape& s, uint32_t width, uint32_t height)
{
  FrameRows f{};
  const size_t lumaRow = PackedRowBytes(s, width);
  if (s.chromaPlanes == 0) {
    f.planes[0] = Rows(p.data, p.length, p.bytesperline, lumaRow);
    return f;
  }
  const size_t lumaStride = p.bytesperline > lumaRow ? p.bytesperline : lumaRow;
  const size_t chromaRow = ChromaRowBytes(s, width);
  size_t chromaStride = lumaStride / s.chromaAcross;
  if (s.chromaPlanes == 1) chromaStride = 2 * lumaStride / s.chromaAcross;
  if (chromaStride < chromaRow) chromaStride = chromaRow;
  const size_t chromaBytes = chromaStride * ChromaRows(s, height);
  const size_t starts[3] = {0, lumaStride * height, lumaStride * height + chromaBytes};
  const size_t rowBytes[3] = {lumaRow, chromaRow, chromaRow};
  const int planes = s.chromaPlanes == 1 ? 2 : 3;
  for (int k = 0; k < planes; ++k) {
    const bool inside = starts[k] < p.length;
    f.planes[k] = PlaneRows{inside ? p.data + starts[k] : p.data, inside ? p.length - starts[k] : 0,
                            k == 0 ? lumaStride : chromaStride, rowBytes[k]};
  }
  return f;
}

FrameRows MultiPlaneRows(const FramePlane* planes, uint32_t num_planes, const RowShape& s, uint32_t width)
{
  FrameRows f{};
  const uint32_t used = s.chromaPlanes == 0 ? 1 : s.chromaPlanes == 1 ? 2 : 3;
  for (uint32_t k = 0; k < used; ++k) {
    const size_t rowBytes = k == 0 ? PackedRowBytes(s, width) : ChromaRowBytes(s, width);
    f.planes[k] = k < num_planes ? Rows(planes[k].data, planes[k].length, planes[k].bytesperline, rowBytes)
                                 : PlaneRows{planes[0].data, 0, rowBytes, rowBytes};
  }
  return f;
}

// clang-format off
#define VIDPROBE_CONVERTED_FORMAT(code, name, family, shows, route, converter, layout, bits, kernels, buffers) \
  {code, name, family, shows, route, #converter, layout, bits, kernels, buffers},
#define VIDPROBE_OTHER_FORMAT(code, name, family, shows, route) \
  {code, name, family, shows, route, nullptr, kNoRows, 0, kKernelsNone, kOneBuffer},
const PixelFormatInfo kPixelFormats[] = {
#include "convert/PixelFormats.def"
};
#undef VIDPROBE_CONVERTED_FORMAT
#undef VIDPROBE_OTHER_FORMAT
// clang-format on
const size_t kPixelFormatCount = sizeof kPixelFormats / sizeof kPixelFormats[0];
