// Sonix decoder: the code table, the worked examples, predictions and clamping,
// the end of a short stream, narrow frames, and random streams against a
// bit-by-bit model of the decoder, with buffers against inaccessible pages.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/SonixDecoder.h"

namespace {

// A region of `size` bytes whose last byte touches an inaccessible page.
class GuardedBytes {
 public:
  explicit GuardedBytes(size_t size) : size_(size)
  {
    const size_t page = static_cast<size_t>(getpagesize());
    const size_t body = (size + page - 1) / page * page;
    total_ = body + page;
    base_ = static_cast<uint8_t*>(mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) abort();
    mprotect(base_ + body, page, PROT_NONE);
    data_ = base_ + body - size;
  }
  GuardedBytes(size_t size, const std::vector<uint8_t>& from) : GuardedBytes(size)
  {
    if (!from.empty()) memcpy(data_, from.data(), std::min(size, from.size()));
  }
  ~GuardedBytes() { munmap(base_, total_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  uint8_t* data() { return data_; }
  std::vector<uint8_t> bytes() const { return {data_, data_ + size_}; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_;
  size_t total_ = 0;
};

// Builds a stream from code words written as strings of '0' and '1'.
std::vector<uint8_t> Stream(const std::vector<std::string>& words)
{
  std::vector<uint8_t> out;
  size_t bit = 0;
  for (const auto& word : words) {
    for (char ch : word) {
      if (bit % 8 == 0) out.push_back(0);
      if (ch == '1') out.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
      ++bit;
    }
  }
  return out;
}

std::string Raw(int v)
{
  std::string s;
  for (int b = 7; b >= 0; --b) s += ((v >> b) & 1) != 0 ? '1' : '0';
  return s;
}

// The decoder step by step as described: bitpos, two bytes per lookup (zero at
// and past `inlen`), predictions from the written output.
// The bytes a frame's decode writes: width x height, and for a frame one pixel
// wide the second raw values of rows 0 and 1 as well (the cursor moves on).
size_t OutputBytes(int w, int h)
{
  return static_cast<size_t>(w) * h + (w == 1 ? static_cast<size_t>(std::min(h, 2)) : 0);
}

std::vector<uint8_t> ModelDecode(int w, int h, const std::vector<uint8_t>& in, size_t inlen)
{
  auto byte = [&](size_t n) { return n < inlen && n < in.size() ? static_cast<unsigned>(in[n]) : 0U; };
  auto next8 = [&](size_t bitpos) {
    const size_t n = bitpos / 8;
    const unsigned s = bitpos % 8;
    return ((byte(n) << s) | (byte(n + 1) >> (8 - s))) & 0xFF;
  };
  std::vector<uint8_t> out(OutputBytes(w, h));
  size_t bitpos = 0;
  size_t i = 0;  // the output cursor
  for (int row = 0; row < h; ++row) {
    int col = 0;
    if (row < 2) {
      for (; col < 2; ++col) {
        out[i++] = static_cast<uint8_t>(next8(bitpos));
        bitpos += 8;
      }
    }
    for (; col < w; ++col) {
      const unsigned idx = next8(bitpos);
      int is_abs = 0;
      int len;
      int val;
      if ((idx & 0x80) == 0) {
        len = 1, val = 0;
      } else if ((idx & 0xE0) == 0x80) {
        len = 3, val = 4;
      } else if ((idx & 0xE0) == 0xA0) {
        len = 3, val = -4;
      } else if ((idx & 0xF0) == 0xD0) {
        len = 4, val = 11;
      } else if ((idx & 0xF0) == 0xF0) {
        len = 4, val = -11;
      } else if ((idx & 0xF8) == 0xC8) {
        len = 5, val = 20;
      } else if ((idx & 0xFC) == 0xC0) {
        len = 6, val = -20;
      } else if ((idx & 0xFC) == 0xC4) {
        len = 8, val = 0;
      } else {
        is_abs = 1, len = 8, val = static_cast<int>((idx & 0x0F) * 16);
      }
      bitpos += static_cast<size_t>(len);
      if (is_abs == 0) {
        if (col < 2) {
          val += out[i - 2 * static_cast<size_t>(w)];
        } else if (row < 2) {
          val += out[i - 2];
        } else {
          val += (out[i - 2] + out[i - 2 * static_cast<size_t>(w)]) / 2;
        }
      }
      out[i++] = static_cast<uint8_t>(val < 0 ? 0 : (val > 255 ? 255 : val));
    }
  }
  return out;
}

std::vector<uint8_t> Decode(int w, int h, const std::vector<uint8_t>& in, size_t inlen)
{
  GuardedBytes src(inlen, in);
  GuardedBytes dst(OutputBytes(w, h));
  EXPECT_EQ(sonix_2_rgb24(w, h, src.data(), dst.data(), inlen), 0);
  return dst.bytes();
}

std::vector<uint8_t> Decode(int w, int h, const std::vector<uint8_t>& in)
{
  return Decode(w, h, in, in.size());
}

TEST(SonixDecoder, CodeTableCoversEveryIndex)
{
  struct Range {
    int first;
    int last;
    int is_abs;
    int len;
    int val;  // for absolute codes: ignored, (index * 16) mod 256
  };
  const Range ranges[] = {
      {0x00, 0x7F, 0, 1, 0},   {0x80, 0x9F, 0, 3, 4},   {0xA0, 0xBF, 0, 3, -4},
      {0xD0, 0xDF, 0, 4, 11},  {0xF0, 0xFF, 0, 4, -11}, {0xC8, 0xCF, 0, 5, 20},
      {0xC0, 0xC3, 0, 6, -20}, {0xC4, 0xC7, 0, 8, 0},   {0xE0, 0xEF, 1, 8, 0},
  };
  sonix_2_rgb24_init();
  EXPECT_EQ(sonix_2_rgb24_init_done, 1);
  int covered = 0;
  for (const auto& r : ranges) {
    for (int i = r.first; i <= r.last; ++i, ++covered) {
      const auto& e = sonix_2_rgb24_code_table[i];
      EXPECT_EQ(e.is_abs, r.is_abs) << i;
      EXPECT_EQ(e.len, r.len) << i;
      EXPECT_EQ(e.val, r.is_abs != 0 ? (i * 16) % 256 : r.val) << i;
    }
  }
  EXPECT_EQ(covered, 256);
}

TEST(SonixDecoder, WorkedExamples)
{
  struct Case {
    const char* name;
    int w;
    int h;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {"4x2 mixed codes", 4, 2, {0x80, 0x40, 0x82, 0x01, 0x0B, 0xDE}, {128, 64, 132, 64, 32, 16, 28, 240}},
      {"all zero bits", 6, 5, std::vector<uint8_t>(40, 0), std::vector<uint8_t>(30, 0)},
      // Prediction 2 with -4 clamps to 0; prediction 250 with +20 to 255.
      {"clamping", 4, 1, Stream({Raw(2), Raw(250), "101", "11001"}), {2, 250, 0, 255}},
      // 11100011 is the absolute value 48, whatever the prediction.
      {"absolute", 3, 1, Stream({Raw(200), Raw(0), "11100011"}), {200, 0, 48}},
      // 110001xx is a difference of 0 and still a pixel.
      {"eight-bit zero", 3, 1, Stream({Raw(77), Raw(0), "11000110"}), {77, 0, 77}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.w, c.h, c.stream), c.expected) << c.name;
}

TEST(SonixDecoder, PredictionsFromTwoRowsUpAndTwoColumnsLeft)
{
  // 6 x 3: rows 0 and 1 set by raw values and +4 steps, then row 2.
  std::vector<std::string> words = {Raw(100), Raw(10), "100", "100", "100", "100",  // 100 10 104 14 108 18
                                    Raw(50),  Raw(60), "0",   "0",   "0",   "0",    // 50 60 50 60 50 60
                                    "1101",   "101",   "0",   "0",   "0",   "100"};
  // Row 2: column 0 from row 0 (100 + 11), column 1 from row 0 (10 - 4); from
  // column 2 on the mean of two left and two up: (111 + 104) / 2 = 107,
  // (6 + 14) / 2 = 10, (107 + 108) / 2 = 107, column 5: (10 + 18) / 2 + 4 = 18.
  const std::vector<uint8_t> expected = {100, 10, 104, 14, 108, 18, 50, 60, 50, 60, 50, 60, 111, 6, 107, 10, 107, 18};
  EXPECT_EQ(Decode(6, 3, Stream(words)), expected);
}

// Bits past the stream's end read as 0: a truncated stream decodes exactly as
// the same stream padded with zero bytes, and reads nothing past its end.
TEST(SonixDecoder, ShortStreamFinishesAsZeroBits)
{
  std::mt19937 rng(11);
  const int w = 16;
  const int h = 6;
  std::vector<uint8_t> stream(static_cast<size_t>(w) * h + 1);
  for (auto& b : stream) b = static_cast<uint8_t>(rng());
  for (size_t len = 0; len <= stream.size(); ++len) {
    std::vector<uint8_t> padded(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(len));
    padded.resize(stream.size(), 0);
    ASSERT_EQ(Decode(w, h, stream, len), Decode(w, h, padded)) << "length " << len;
  }
  // With nothing at all, rows 0 and 1 start with raw zeros and the rest repeats them.
  EXPECT_EQ(Decode(5, 4, {}, 0), std::vector<uint8_t>(20, 0));
}

TEST(SonixDecoder, NarrowAndEmptyFramesWriteOnlyTheirBytes)
{
  // Width 1: rows 0 and 1 write both raw values; rows 2 and 3 are predicted
  // from the value two bytes back (70 + 4, 98 - 4).
  const auto stream = Stream({Raw(40), Raw(99), Raw(70), Raw(98), "100", "101"});
  EXPECT_EQ(Decode(1, 4, stream), (std::vector<uint8_t>{40, 99, 70, 98, 74, 94}));
  EXPECT_EQ(Decode(1, 1, stream), (std::vector<uint8_t>{40, 99}));
  uint8_t untouched[4] = {1, 2, 3, 4};
  EXPECT_EQ(sonix_2_rgb24(0, 4, stream.data(), untouched, stream.size()), 0);
  EXPECT_EQ(sonix_2_rgb24(4, 0, stream.data(), untouched, stream.size()), 0);
  EXPECT_EQ(sonix_2_rgb24(-3, 2, stream.data(), untouched, stream.size()), 0);
  EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(SonixDecoder, RandomStreamsMatchTheModel)
{
  std::mt19937 rng(5);
  const int sizes[][2] = {{1, 3}, {2, 2}, {3, 5}, {4, 2}, {7, 7}, {16, 9}, {33, 4}, {160, 120}, {641, 3}};
  for (const auto& s : sizes) {
    const size_t pixels = static_cast<size_t>(s[0]) * s[1];
    for (int trial = 0; trial < 8; ++trial) {
      // Bias some streams towards short codes so that frames end with stream left over.
      std::vector<uint8_t> stream(pixels + 1);
      for (auto& b : stream) b = static_cast<uint8_t>(trial % 2 == 0 ? rng() : rng() & rng() & 0x7F);
      const size_t inlen = trial < 6 ? stream.size() : rng() % stream.size();
      ASSERT_EQ(Decode(s[0], s[1], stream, inlen), ModelDecode(s[0], s[1], stream, inlen))
          << s[0] << "x" << s[1] << " trial " << trial;
    }
  }
}

TEST(SonixDecoder, TableIsBuiltOnceAndKept)
{
  sonix_2_rgb24_init();
  // A changed entry survives a decode: the decoder does not rebuild the table.
  const auto saved = sonix_2_rgb24_code_table[0x00];
  sonix_2_rgb24_code_table[0x00] = {1, 8, 7};
  EXPECT_EQ(Decode(3, 1, {1, 2, 0}), (std::vector<uint8_t>{1, 2, 7}));
  sonix_2_rgb24_code_table[0x00] = saved;
  EXPECT_EQ(Decode(3, 1, {1, 2, 0}), (std::vector<uint8_t>{1, 2, 1}));
}

}  // namespace
