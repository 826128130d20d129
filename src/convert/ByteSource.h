// Byte sources for the scalar converters. Each converter's scalar form is
// written once as a template over a source, and instantiated with a raw
// pointer (the plain form) and with a reader that sees zeros past the end of
// a short frame (the bounded form), so the two can never disagree.
#pragma once

#include <cstddef>
#include <cstdint>

struct RawBytes {
  const uint8_t* p;
  uint8_t operator[](size_t i) const { return p[i]; }
};

struct ZeroPastEnd {
  const uint8_t* p;
  size_t n;
  uint8_t operator[](size_t i) const { return i < n ? p[i] : 0; }
};

// Pixel count of a width x height frame; a negative size counts as empty.
inline size_t PixelCount(int width, int height)
{
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Whether the CPU can run the AVX2 paths; decided once.
bool CpuHasAvx2();
