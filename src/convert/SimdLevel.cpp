// The one CPU probe of the converters, and the cap tests and benchmarks use
// to pin a lower level.
#include "convert/Converters.h"

namespace {

SimdLevel ProbeCpu()
{
#if VIDPROBE_X86
  __builtin_cpu_init();  // may run before the library's own initialisers
  if (__builtin_cpu_supports("avx2")) return kSimdAvx2;
  if (__builtin_cpu_supports("ssse3")) return kSimdSsse3;
  if (__builtin_cpu_supports("sse2")) return kSimdSse2;
#elif VIDPROBE_ARM64
  return kSimdNeon;  // part of the architecture's base
#endif
  return kSimdScalar;
}

SimdLevel levelCap = kSimdTop;

}  // namespace

int simdLevelInUse = -1;

SimdLevel CpuSimdLevel()
{
  static const SimdLevel level = ProbeCpu();
  return level;
}

SimdLevel FirstSimdLevelInUse()
{
  const SimdLevel cpu = CpuSimdLevel();
  simdLevelInUse = levelCap < cpu ? levelCap : cpu;
  return static_cast<SimdLevel>(simdLevelInUse);
}

void CapSimdLevel(SimdLevel level)
{
  levelCap = level;
  FirstSimdLevelInUse();
}
