// Decoder of Sonix SN9C10x compressed frames ("S910") into an 8-bit Bayer mosaic.
#pragma once

#include <cstddef>
#include <cstdint>

// One entry of the code table, indexed by the next 8 bits of the stream.
struct sonix_2_rgb24_code_table_t {
  int is_abs;  // nonzero: `val` is the pixel value itself, not a difference
  int len;     // length of the code word in bits, 1 to 8
  int val;     // difference added to the prediction, or the absolute value
};

extern sonix_2_rgb24_code_table_t sonix_2_rgb24_code_table[256];
extern int sonix_2_rgb24_init_done;

// Fills all 256 entries of the code table and sets sonix_2_rgb24_init_done.
void sonix_2_rgb24_init();

// Decodes the stream of `inlen` bytes at `inp` into width x height bytes of
// Bayer mosaic at `outp`, row by row; writes nothing else and returns 0. The
// table is built on the first call.
int sonix_2_rgb24(int width, int height, const uint8_t* inp, uint8_t* outp, size_t inlen);
