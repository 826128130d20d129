// The two integer YUV-to-RGB rules shared by the packed and planar converters,
// written out once in scalar form: they are the definition that every
// optimised path must reproduce byte for byte.
#pragma once

#include <cstdint>

// Chroma terms of one block of pixels that share a U and a V sample.
struct ChromaTerms {
  int32_t cr;
  int32_t cg;
  int32_t cb;
};

// Clamp of a signed value to 0..255.
inline uint8_t ClampByte(int32_t x)
{
  if (x & ~0xFF) return x < 0 ? 0 : 255;
  return static_cast<uint8_t>(x);
}

// 8-bit rule. u and v are the samples less 128. ">> 8" is an arithmetic shift
// (rounds towards minus infinity); the two green products are summed before it.
inline ChromaTerms Yuv8Terms(int32_t u, int32_t v)
{
  return ChromaTerms{(359 * v) >> 8, (88 * u + 183 * v) >> 8, (454 * u) >> 8};
}

inline void Yuv8Pixel(int32_t y, const ChromaTerms& t, uint8_t* rgb)
{
  rgb[0] = ClampByte(y + t.cr);
  rgb[1] = ClampByte(y - t.cg);
  rgb[2] = ClampByte(y + t.cb);
}

// 16.16 fixed-point rule of the 4:2:0 and 4:1:1 planar converters.
constexpr int32_t rvScale = 91881;
constexpr int32_t guScale = -22553;
constexpr int32_t gvScale = -46801;
constexpr int32_t buScale = 116129;
constexpr int32_t yScale = 65536;

inline uint8_t Clamp1616(int32_t x)
{
  if (x > 0xFFFFFF) return 255;
  if (x <= 0xFFFF) return 0;
  return static_cast<uint8_t>(x >> 16);
}

// Terms of the 16.16 rule (u and v less 128), each added to Y * yScale.
inline ChromaTerms Yuv1616Terms(int32_t u, int32_t v)
{
  return ChromaTerms{rvScale * v, guScale * u + gvScale * v, buScale * u};
}

inline void Yuv1616Pixel(int32_t y, const ChromaTerms& t, uint8_t* rgb)
{
  rgb[0] = Clamp1616(y * yScale + t.cr);
  rgb[1] = Clamp1616(y * yScale + t.cg);
  rgb[2] = Clamp1616(y * yScale + t.cb);
}
