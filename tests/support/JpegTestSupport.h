// JPEG frames for the tests, made and decoded with TurboJPEG: camera-like
// pictures, the reference decode, and edits of the byte stream (tables left
// out or put in).
#pragma once

#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "convert/JpegDecoder.h"

namespace jpegtest {

// A picture as a camera sees one: smooth shading across the frame, sensor
// noise, and hard-edged objects in saturated colours (what chroma
// subsampling and the DCT get wrong first).
inline std::vector<uint8_t> CameraLikePicture(uint32_t width, uint32_t height, uint32_t seed)
{
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 3.0);
  std::vector<uint8_t> rgb(size_t{width} * height * 3);
  const double cx = width * 0.6, cy = height * 0.4, radius = std::min(width, height) * 0.25;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      double r = 40 + 150.0 * x / std::max(1u, width), g = 60 + 120.0 * y / std::max(1u, height), b = 110;
      const double dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy < radius * radius) r = 230, g = 30, b = 40;  // a red ball
      if (x > width / 8 && x < width / 3 && y > height / 2 && y < height * 7 / 8) r = 20, g = 40, b = 200;
      if ((x / 4 + y / 4) % 2 == 0 && y < height / 6) r = g = b = 235;  // fine texture
      uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
      const double v[3] = {r, g, b};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(v[c] + noise(gen), 0.0, 255.0));
    }
  }
  return rgb;
}

// TJSAMP_422 etc.; quality 85; the standard Huffman tables.
inline std::vector<uint8_t> Compress(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, int subsampling,
                                     int quality = 85)
{
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(h, rgb.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGB, &out, &size, subsampling,
              quality, 0);
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(h);
  return jpeg;
}

// TurboJPEG's own decode with the program's decoder settings; empty when it fails.
inline std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t>& jpeg, uint32_t& width, uint32_t& height,
                                            bool fast_dct = kJpegFastDct, bool fast_upsampling = kJpegFastUpsampling)
{
  tjhandle h = tjInitDecompress();
  int w = 0, hh = 0, sub = 0, colorspace = 0;
  std::vector<uint8_t> rgb;
  if (tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &w, &hh, &sub, &colorspace) == 0) {
    rgb.resize(size_t(w) * hh * 3);
    const int flags = (fast_dct ? TJFLAG_FASTDCT : 0) | (fast_upsampling ? TJFLAG_FASTUPSAMPLE : 0);
    if (tjDecompress2(h, jpeg.data(), jpeg.size(), rgb.data(), w, 0, hh, TJPF_RGB, flags) != 0 &&
        tjGetErrorCode(h) != TJERR_WARNING) {
      rgb.clear();
    }
  }
  tjDestroy(h);
  width = static_cast<uint32_t>(w);
  height = static_cast<uint32_t>(hh);
  return rgb;
}

// The DHT segments of a JPEG (before its first scan), marker and length included.
inline std::vector<uint8_t> HuffmanSegments(const std::vector<uint8_t>& jpeg)
{
  std::vector<uint8_t> out;
  for (size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA;) {
    const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
    if (jpeg[i + 1] == 0xC4) out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + 2 + length);
    i += 2 + length;
  }
  return out;
}

// The JPEG with its DHT segments removed.
inline std::vector<uint8_t> WithoutHuffmanTables(const std::vector<uint8_t>& jpeg)
{
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
    const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
    if (jpeg[i + 1] != 0xC4) out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + 2 + length);
    i += 2 + length;
  }
  out.insert(out.end(), jpeg.begin() + i, jpeg.end());
  return out;
}

// The JPEG with `segments` inserted right after its start marker.
inline std::vector<uint8_t> WithSegments(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segments)
{
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segments.begin(), segments.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

}  // namespace jpegtest
