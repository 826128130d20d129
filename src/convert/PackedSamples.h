// Samples deeper than 8 bits as devices pack them, unpacked to their full
// value: MIPI CSI-2 packed groups and the bit stream of Y10B.
#pragma once

#include <cstdint>

// Sample k of a CSI-2 packed group of `bits` (10: four samples in five
// bytes, 12: two in three, 14: four in seven). The group's first bytes hold
// each sample's 8 most significant bits in order; the rest hold the low bits,
// the first sample's in the least significant bits.
inline uint32_t Csi2Sample(const uint8_t* group, int bits, int k)
{
  switch (bits) {
    case 10:
      return (uint32_t{group[k]} << 2) | ((group[4] >> (2 * k)) & 0x3u);
    case 12:
      return (uint32_t{group[k]} << 4) | ((group[2] >> (4 * k)) & 0xFu);
    default: {
      const uint32_t low = group[4] | (uint32_t{group[5]} << 8) | (uint32_t{group[6]} << 16);
      return (uint32_t{group[k]} << 6) | ((low >> (6 * k)) & 0x3Fu);
    }
  }
}

// Sample k (0..3) of a five-byte group of Y10B: four 10-bit samples one after
// the other, most significant bit first.
inline uint32_t Y10bSample(const uint8_t* group, int k)
{
  const uint64_t stream = (uint64_t{group[0]} << 32) | (uint64_t{group[1]} << 24) | (uint64_t{group[2]} << 16) |
                          (uint64_t{group[3]} << 8) | group[4];
  return static_cast<uint32_t>(stream >> (30 - 10 * k)) & 0x3FFu;
}
