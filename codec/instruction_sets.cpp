#include "codec/instruction_sets.h"

namespace ostrevan::detail {

InstructionSet best_instruction_set() noexcept {
#if OSTREVAN_X86
  // The runtime reports an AVX-512 set only where the operating system saves
  // the 512-bit registers and the mask registers (XGETBV), as for AVX2.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl")) {
#if OSTREVAN_VBMI_ROW
    if (__builtin_cpu_supports("avx512vbmi")) return InstructionSet::avx512_vbmi;
#endif
    return InstructionSet::avx512;
  }
  if (__builtin_cpu_supports("avx2")) return InstructionSet::avx2;
  if (__builtin_cpu_supports("ssse3")) return InstructionSet::ssse3;
  if (__builtin_cpu_supports("sse2")) return InstructionSet::sse2;
#endif
  return InstructionSet::portable;
}

}  // namespace ostrevan::detail
