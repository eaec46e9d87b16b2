// Which vector instructions a coding path may use, and which ones this
// processor has. Internal to the codec; the tests force each path in turn.
#pragma once

#include <span>

namespace ostrevan::detail {

enum class InstructionSet {
  portable,  // plain C++, any processor
  sse2,      // every x86-64 processor, and the least Ostrevan.dll asks for
  ssse3,
  sse41,
  avx2,
};

// The richest set this processor and its operating system support. Asks the
// compiler runtime, which reads the processor's features once when it starts,
// so the choice costs a load per call and keeps no state of our own.
InstructionSet best_instruction_set() noexcept;

// Every set this build can run here, from portable up to the best.
std::span<const InstructionSet> available_instruction_sets() noexcept;

const char* name_of(InstructionSet set) noexcept;

}  // namespace ostrevan::detail
