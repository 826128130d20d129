// Sonix SN9C10x frame decoder: a prefix code read most significant bit first,
// one 8-bit table lookup a pixel, each pixel a difference from a prediction
// two pixels away (the same Bayer colour) or an absolute value.
//
// The stream's end: bits at or past inp + inlen read as 0. Zero bits decode as
// the one-bit code "difference 0", so a frame whose stream runs out finishes
// with each remaining pixel repeating its prediction (and raw values of 0 where
// rows 0 and 1 begin past the end). Nothing past the stream is read.
//
// Frames one pixel wide are decoded as the output cursor moves: rows 0 and 1
// each write both of their raw values, and every later row is predicted from
// the value two bytes back. That writes height + min(height, 2) bytes, which
// the width x height x 3 image always holds.
#include "convert/SonixDecoder.h"

#include <cstring>

sonix_2_rgb24_code_table_t sonix_2_rgb24_code_table[256];
int sonix_2_rgb24_init_done = 0;

void sonix_2_rgb24_init()
{
  for (int i = 0; i < 256; ++i) {
    sonix_2_rgb24_code_table_t e = {0, 8, 0};
    if ((i & 0x80) == 0) {
      e = {0, 1, 0};  // 0
    } else if ((i & 0xE0) == 0x80) {
      e = {0, 3, 4};  // 100
    } else if ((i & 0xE0) == 0xA0) {
      e = {0, 3, -4};  // 101
    } else if ((i & 0xF0) == 0xD0) {
      e = {0, 4, 11};  // 1101
    } else if ((i & 0xF0) == 0xF0) {
      e = {0, 4, -11};  // 1111
    } else if ((i & 0xF8) == 0xC8) {
      e = {0, 5, 20};  // 11001
    } else if ((i & 0xFC) == 0xC0) {
      e = {0, 6, -20};  // 110000
    } else if ((i & 0xFC) == 0xC4) {
      e = {0, 8, 0};  // 110001xx
    } else {
      e = {1, 8, (i * 16) & 0xFF};  // 1110xxxx
    }
    sonix_2_rgb24_code_table[i] = e;
  }
  sonix_2_rgb24_init_done = 1;
}

namespace {

// The stream read through a 64-bit window: the top `avail` bits of `window`
// are the stream's bits from `bitpos` on.
struct SonixBits {
  const uint8_t* inp;
  size_t inlen;
  size_t bitpos;
  uint64_t window;
  unsigned avail;
};

inline uint64_t LoadBigEndian64(const uint8_t* p)
{
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

// The 8 bytes from `byte` on, zero at and past the stream's end.
__attribute__((noinline)) uint64_t LoadTail(const uint8_t* inp, size_t inlen, size_t byte)
{
  uint64_t v = 0;
  for (size_t k = 0; k < 8 && byte + k < inlen; ++k) v |= static_cast<uint64_t>(inp[byte + k]) << (56 - 8 * k);
  return v;
}

inline void Refill(SonixBits& s)
{
  const size_t byte = s.bitpos >> 3;
  const uint64_t v = byte + 8 <= s.inlen ? LoadBigEndian64(s.inp + byte) : LoadTail(s.inp, s.inlen, byte);
  const unsigned skip = static_cast<unsigned>(s.bitpos & 7);
  s.window = v << skip;
  s.avail = 64 - skip;
}

inline unsigned Next8(SonixBits& s)
{
  if (s.avail < 8) Refill(s);
  return static_cast<unsigned>(s.window >> 56);
}

inline void Skip(SonixBits& s, unsigned bits)
{
  s.window <<= bits;
  s.avail -= bits;
  s.bitpos += bits;
}

inline uint8_t Clamp255(int v)
{
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The code table as the decoder reads it, one word an entry: bits 0-7 the
// length, bit 8 set for an absolute value, bits 16-31 the value. Packed from
// sonix_2_rgb24_code_table at the start of every frame, so that the lookup on
// which each next code word waits is a single load.
struct SonixPackedTable {
  uint32_t entry[256];
};

void PackTable(SonixPackedTable& t)
{
  for (int i = 0; i < 256; ++i) {
    const sonix_2_rgb24_code_table_t& e = sonix_2_rgb24_code_table[i];
    t.entry[i] =
        (static_cast<uint32_t>(e.len) & 0xFF) | (e.is_abs != 0 ? 0x100U : 0U) | (static_cast<uint32_t>(e.val) << 16);
  }
}

// The code word at the top of the window, applied to `prediction`.
inline uint8_t DecodeFromWindow(SonixBits& s, const SonixPackedTable& t, int prediction)
{
  const uint32_t e = t.entry[s.window >> 56];
  Skip(s, e & 0xFF);
  const int keep_prediction = (e & 0x100) != 0 ? 0 : -1;
  return Clamp255((static_cast<int32_t>(e) >> 16) + (prediction & keep_prediction));
}

// The next code word, applied to `prediction`.
inline uint8_t DecodePixel(SonixBits& s, const SonixPackedTable& t, int prediction)
{
  if (s.avail < 8) Refill(s);
  return DecodeFromWindow(s, t, prediction);
}

// A frame one pixel wide: see the note at the top.
void DecodeSingleColumn(SonixBits& s, const SonixPackedTable& t, uint8_t* out, int height)
{
  size_t pos = 0;
  for (int row = 0; row < height; ++row) {
    if (row < 2) {
      for (int k = 0; k < 2; ++k) {
        out[pos++] = static_cast<uint8_t>(Next8(s));
        Skip(s, 8);
      }
    } else {
      out[pos] = DecodePixel(s, t, out[pos - 2]);
      ++pos;
    }
  }
}

}  // namespace

int sonix_2_rgb24(int width, int height, const uint8_t* inp, uint8_t* outp, size_t inlen)
{
  if (sonix_2_rgb24_init_done == 0) sonix_2_rgb24_init();
  if (width <= 0 || height <= 0) return 0;
  SonixPackedTable t;
  PackTable(t);
  SonixBits s = {inp, inlen, 0, 0, 0};
  if (width == 1) {
    DecodeSingleColumn(s, t, outp, height);
    return 0;
  }
  const size_t w = static_cast<size_t>(width);
  for (int row = 0; row < height; ++row) {
    uint8_t* out = outp + static_cast<size_t>(row) * w;
    size_t col = 0;
    if (row < 2) {
      for (; col < 2; ++col) {
        const unsigned raw = Next8(s);
        Skip(s, 8);
        out[col] = static_cast<uint8_t>(raw);
      }
      if (w <= 2) continue;
      // The last two values stay in registers: each pixel is predicted from the one two back.
      uint8_t left2 = out[0];
      uint8_t left1 = out[1];
      for (; col < w; ++col) {
        const uint8_t v = DecodePixel(s, t, left2);
        out[col] = v;
        left2 = left1;
        left1 = v;
      }
    } else {
      const uint8_t* up = out - 2 * w;
      for (; col < 2 && col < w; ++col) out[col] = DecodePixel(s, t, up[col]);
      if (w <= 2) continue;
      uint8_t left2 = out[0];
      uint8_t left1 = out[1];
      // Seven code words take at most 56 bits: one refill serves a group of seven.
      for (; col + 7 <= w; col += 7) {
        Refill(s);
        for (size_t k = 0; k < 7; ++k) {
          const uint8_t v = DecodeFromWindow(s, t, (left2 + up[col + k]) >> 1);
          out[col + k] = v;
          left2 = left1;
          left1 = v;
        }
      }
      for (; col < w; ++col) {
        const uint8_t v = DecodePixel(s, t, (left2 + up[col]) >> 1);
        out[col] = v;
        left2 = left1;
        left1 = v;
      }
    }
  }
  return 0;
}
