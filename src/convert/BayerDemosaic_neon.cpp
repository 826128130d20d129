// NEON row kernel of the Bayer demosaic: 16 pixels a step, bit-exact with
// bayer_row_interior_scalar in BayerDemosaic.cpp. Every quantity the rule
// table names is formed for all 16 columns; each output byte then picks the
// one its column's parity asks for.
#include "convert/ConverterKernels.h"

#if VIDPROBE_ARM64
#include <arm_neon.h>

namespace {

// (a + b + c + d) >> 2 of 16 byte lanes, exactly.
inline uint8x16_t Quarter4(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d)
{
  const uint16x8_t lo = vaddq_u16(vaddl_u8(vget_low_u8(a), vget_low_u8(b)), vaddl_u8(vget_low_u8(c), vget_low_u8(d)));
  const uint16x8_t hi = vaddq_u16(vaddl_high_u8(a, b), vaddl_high_u8(c, d));
  return vshrn_high_n_u16(vshrn_n_u16(lo, 2), hi, 2);
}

// Sixteen pixels from column x; `evenLanes` selects the lanes of even columns.
template <int kKind>
inline void Block16(const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* o, uint8x16_t evenLanes)
{
  const uint8x16_t own = vld1q_u8(c);
  const uint8x16_t left = vld1q_u8(c - 1);
  const uint8x16_t right = vld1q_u8(c + 1);
  const uint8x16_t up = vld1q_u8(a);
  const uint8x16_t down = vld1q_u8(b);
  const uint8x16_t horizontal = vhaddq_u8(left, right);  // (sum) >> 1
  const uint8x16_t vertical = vhaddq_u8(up, down);
  const uint8x16_t cross = Quarter4(left, right, up, down);
  const uint8x16_t diagonal = Quarter4(vld1q_u8(a - 1), vld1q_u8(a + 1), vld1q_u8(b - 1), vld1q_u8(b + 1));
  // kind 0: even columns (diagonal, cross, own), odd ones (vertical, own, horizontal);
  // kind 1: even columns (horizontal, own, vertical), odd ones (own, cross, diagonal).
  uint8x16x3_t px;
  if constexpr ((kKind & 1) == 0) {
    px.val[0] = vbslq_u8(evenLanes, diagonal, vertical);
    px.val[1] = vbslq_u8(evenLanes, cross, own);
    px.val[2] = vbslq_u8(evenLanes, own, horizontal);
  } else {
    px.val[0] = vbslq_u8(evenLanes, horizontal, own);
    px.val[1] = vbslq_u8(evenLanes, own, cross);
    px.val[2] = vbslq_u8(evenLanes, vertical, diagonal);
  }
  if constexpr ((kKind & kBayerKindExchange) != 0) {
    const uint8x16_t first = px.val[0];
    px.val[0] = px.val[2];
    px.val[2] = first;
  }
  vst3q_u8(o, px);
}

template <int kKind>
void RowNeon(const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* dst, int x0, int x1)
{
  if (x1 - x0 < 16) {
    bayer_row_interior_scalar(kKind, a, c, b, dst, x0, x1);
    return;
  }
  // Lane k holds column x + k: the even columns are the even lanes when x is
  // even, the odd lanes otherwise.
  const uint8x16_t evenFromEven = vreinterpretq_u8_u16(vdupq_n_u16(0x00FF));
  const uint8x16_t evenFromOdd = vreinterpretq_u8_u16(vdupq_n_u16(0xFF00));
  const auto block = [&](int x) {
    Block16<kKind>(a + x, c + x, b + x, dst + 3 * static_cast<ptrdiff_t>(x), (x & 1) == 0 ? evenFromEven : evenFromOdd);
  };
  int x = x0;
  for (; x + 16 <= x1; x += 16) block(x);
  if (x < x1) block(x1 - 16);  // the last 16 pixels again, ending at x1
}

}  // namespace

void bayer_row_interior_NEON(int kind, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* dst,
                             int x0, int x1)
{
  switch (kind) {
    case 0:
      RowNeon<0>(above, row, below, dst, x0, x1);
      break;
    case 1:
      RowNeon<1>(above, row, below, dst, x0, x1);
      break;
    case kBayerKindExchange:
      RowNeon<kBayerKindExchange>(above, row, below, dst, x0, x1);
      break;
    default:
      RowNeon<1 | kBayerKindExchange>(above, row, below, dst, x0, x1);
      break;
  }
}

#endif
