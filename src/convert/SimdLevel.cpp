// The one CPU probe of the converters, and the cap tests and benchmarks use
// to pin a lower level.
#include "convert/Converters.h"

namespace {

SimdLevel ProbeCpu()
{
#if VIDPROBE_X86
  __builtin_cpu_init();  // may run before the library's own initialisers
  if (__builtin_cpu_supports("avx2")) return kSimdAvx2;
  if (__builtin_cpu_supports("sse2")) return kSimdSse2;
#elif VIDPROBE_ARM64
  return kSimdNeon;  // part of the architecture's base
#endif
  return kSimdScalar;
}

SimdLevel levelCap = kSimdTop;

}  // namespace

SimdLevel CpuSimdLevel()
{
  static const SimdLevel level = ProbeCpu();
  return level;
}

SimdLevel SimdLevelInUse()
{
  const SimdLevel cpu = CpuSimdLevel();
  return levelCap < cpu ? levelCap : cpu;
}

void CapSimdLevel(SimdLevel level)
{
  levelCap = level;
}
