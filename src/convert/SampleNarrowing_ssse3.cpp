// SSSE3 kernels of the CSI-2 packed rows (see SampleNarrowing_sse2.cpp): the
// high bytes of each group picked by byte shuffles from two overlapping loads
// that end where the step's groups end. Also the fastest at AVX2 here (the
// work is the loads and stores). Compiled for SSSE3 function by function and
// only called when the CPU reports SSSE3.
#include "convert/ConverterKernels.h"

#if VIDPROBE_X86
#include "convert/SimdBlocks_ssse3.h"

namespace {

// One step: groups of kGroup bytes whose first kHigh bytes are wanted, 16
// wanted bytes a step; the first load at the step's start, the second
// kSecond bytes on, so that it ends with the step's last group.
template <size_t kGroup, size_t kHigh>
struct CsiStep {
  static constexpr size_t kGroups = 16 / kHigh;
  static constexpr size_t kBytes = kGroups * kGroup;
  static constexpr size_t kSecond = kBytes - 16;
  alignas(16) uint8_t first[16];
  alignas(16) uint8_t second[16];
};

template <size_t kGroup, size_t kHigh>
constexpr CsiStep<kGroup, kHigh> MakeCsiStep()
{
  using Step = CsiStep<kGroup, kHigh>;
  Step t{};
  for (size_t o = 0; o < 16; ++o) {
    const size_t at = (o / kHigh) * kGroup + o % kHigh;  // where output byte o lies in the step
    t.first[o] = at < 16 ? static_cast<uint8_t>(at) : 0x80;
    t.second[o] = at >= 16 ? static_cast<uint8_t>(at - Step::kSecond) : 0x80;
  }
  return t;
}

template <size_t kGroup, size_t kHigh>
VIDPROBE_TARGET_SSSE3 size_t HighBytes_SSSE3(const uint8_t* src, uint8_t* dst, size_t groups)
{
  using Step = CsiStep<kGroup, kHigh>;
  static constexpr Step kStep = MakeCsiStep<kGroup, kHigh>();
  const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(kStep.first));
  const __m128i second = _mm_load_si128(reinterpret_cast<const __m128i*>(kStep.second));
  size_t g = 0;
  for (; g + Step::kGroups <= groups; g += Step::kGroups, src += Step::kBytes, dst += 16) {
    const __m128i out =
        _mm_or_si128(_mm_shuffle_epi8(Load16(src), first), _mm_shuffle_epi8(Load16(src + Step::kSecond), second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
  }
  return g;
}

}  // namespace

VIDPROBE_TARGET_SSSE3 size_t csi10_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return HighBytes_SSSE3<5, 4>(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t csi12_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return HighBytes_SSSE3<3, 2>(src, dst, n);
}
VIDPROBE_TARGET_SSSE3 size_t csi14_blocks_SSSE3(const uint8_t* src, uint8_t* dst, size_t n)
{
  return HighBytes_SSSE3<7, 4>(src, dst, n);
}

#endif
