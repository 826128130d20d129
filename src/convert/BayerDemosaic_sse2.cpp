// SSE2 row kernel of the Bayer demosaic: 16 pixels a step, bit-exact with
// bayer_row_interior_scalar in BayerDemosaic.cpp.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/BayerWords_sse2.h"

namespace {

// Sixteen pixels from column x (odd).
template <int kKind>
inline void Block16(const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* o)
{
  const BayerWordsSse2 w = BayerWords16_SSE2<kKind>(a, c, b);
  StoreWordPlanes_SSE2(w.w0, w.w1, w.w2, o);
}

template <int kKind>
void RowSse2(const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* dst, int x0, int x1)
{
  int x = x0;
  for (; x + 32 <= x1; x += 32) {
    Block16<kKind>(a + x, c + x, b + x, dst + 3 * static_cast<ptrdiff_t>(x));
    Block16<kKind>(a + x + 16, c + x + 16, b + x + 16, dst + 3 * static_cast<ptrdiff_t>(x) + 48);
  }
  for (; x + 16 <= x1; x += 16) Block16<kKind>(a + x, c + x, b + x, dst + 3 * static_cast<ptrdiff_t>(x));
  if (x < x1) {
    // Redo the row's last full block (its start kept odd), then any pixel left.
    int xs = x1 - 16;
    if ((xs & 1) == 0) --xs;
    if (xs >= x0) {
      Block16<kKind>(a + xs, c + xs, b + xs, dst + 3 * static_cast<ptrdiff_t>(xs));
      x = xs + 16;
    }
    bayer_row_interior_scalar(kKind, a, c, b, dst, x, x1);
  }
}

}  // namespace

void bayer_row_interior_SSE2(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* dst,
                             int x0, int x1)
{
  if (x0 < x1 && (x0 & 1) == 0) {
    // The lanes assume an odd first column.
    bayer_row_interior_scalar(kind, above, row, below, dst, x0, x0 + 1);
    ++x0;
  }
  switch (kind) {
    case 0:
      RowSse2<0>(above, row, below, dst, x0, x1);
      break;
    case 1:
      RowSse2<1>(above, row, below, dst, x0, x1);
      break;
    case kBayerKindExchange:
      RowSse2<kBayerKindExchange>(above, row, below, dst, x0, x1);
      break;
    default:
      RowSse2<1 | kBayerKindExchange>(above, row, below, dst, x0, x1);
      break;
  }
}

#endif
