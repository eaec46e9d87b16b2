#include "instruction_sets.h"

#include <array>

namespace ostrevan::detail {
namespace {

constexpr std::array kAllSets = {InstructionSet::portable, InstructionSet::sse2, InstructionSet::ssse3,
                                 InstructionSet::sse41, InstructionSet::avx2};

}  // namespace

InstructionSet best_instruction_set() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return InstructionSet::avx2;
  if (__builtin_cpu_supports("sse4.1")) return InstructionSet::sse41;
  if (__builtin_cpu_supports("ssse3")) return InstructionSet::ssse3;
  if (__builtin_cpu_supports("sse2")) return InstructionSet::sse2;
#endif
  return InstructionSet::portable;
}

std::span<const InstructionSet> available_instruction_sets() noexcept {
  const auto best = static_cast<std::size_t>(best_instruction_set());
  return std::span(kAllSets).first(best + 1);
}

const char* name_of(InstructionSet set) noexcept {
  switch (set) {
    case InstructionSet::portable: return "portable";
    case InstructionSet::sse2: return "sse2";
    case InstructionSet::ssse3: return "ssse3";
    case InstructionSet::sse41: return "sse41";
    case InstructionSet::avx2: return "avx2";
  }
  return "unknown";
}

}  // namespace ostrevan::detail
