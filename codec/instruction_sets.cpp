#include "codec/instruction_sets.h"

namespace ostrevan::detail {

InstructionSet best_instruction_set() noexcept {
#if OSTREVAN_X86
  if (__builtin_cpu_supports("avx2")) return InstructionSet::avx2;
  if (__builtin_cpu_supports("ssse3")) return InstructionSet::ssse3;
  if (__builtin_cpu_supports("sse2")) return InstructionSet::sse2;
#endif
  return InstructionSet::portable;
}

}  // namespace ostrevan::detail
