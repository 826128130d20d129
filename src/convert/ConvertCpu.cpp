/*
 * Tells whether the CPU has AVX2; false off x86.
 */
#include "convert/ByteSource.h"

bool CpuHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
  // Probed on the first call, then reused.
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  return hasAvx2;
#else
  return false;
#endif
}
