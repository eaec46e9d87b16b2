#include "codec/instruction_sets.h"

#include <algorithm>

namespace ostrevan::detail {
namespace {

InstructionSet richest_supported_set() noexcept {
#if OSTREVAN_X86
  if (__builtin_cpu_supports("avx2")) return InstructionSet::avx2;
  if (__builtin_cpu_supports("ssse3")) return InstructionSet::ssse3;
  if (__builtin_cpu_supports("sse2")) return InstructionSet::sse2;
#endif
  return InstructionSet::portable;
}

}  // namespace

InstructionSet best_instruction_set() noexcept {
#ifdef OSTREVAN_RICHEST_SET
  // A benchmark build that runs as a processor without the richer sets would.
  return std::min(richest_supported_set(), InstructionSet::OSTREVAN_RICHEST_SET);
#else
  return richest_supported_set();
#endif
}

}  // namespace ostrevan::detail
