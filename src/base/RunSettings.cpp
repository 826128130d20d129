/*
 * Packs four characters into one number: "YUYV" becomes 0x56595559.
 */
#include "base/RunSettings.h"

uint32_t PixelFormatFromFourCC(const char szFourCC[5])
{
  // Going through unsigned char prevents sign extension into higher bytes.
  const auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(szFourCC[i])); };
  return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}
