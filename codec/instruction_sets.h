// Which vector instructions a coding path may use, which ones this processor
// has, and how a function says which it uses. Internal to the codec.
#pragma once

// The x86 paths exist only in builds for x86 (codec/x86/, listed in
// codec/CMakeLists.txt for those processors alone); portable code that names
// them tests this guard.
#if defined(__x86_64__) || defined(__i386__)
#define OSTREVAN_X86 1
#else
#define OSTREVAN_X86 0
#endif
// The AVX-512 VBMI row is built for 64-bit code alone: 32-bit code reaches
// only eight vector registers, where its parser's lookups spill, and there it
// decodes no input faster than the AVX-512 row and the noisy and mixed ones
// slower (codec/CMakeLists.txt leaves its files out of such builds).
#if defined(__x86_64__)
#define OSTREVAN_VBMI_ROW 1
#else
#define OSTREVAN_VBMI_ROW 0
#endif

// The attribute every vector function carries, for the set it uses; the files
// need no flags of their own, and the functions run only where the set is
// present (the dispatch table sees to that).
#define OSTREVAN_TARGET(set) __attribute__((target(set)))
#define OSTREVAN_SSE2 OSTREVAN_TARGET("sse2")
#define OSTREVAN_SSSE3 OSTREVAN_TARGET("ssse3")
#define OSTREVAN_AVX2 OSTREVAN_TARGET("avx2")
#define OSTREVAN_AVX512_SET "avx512f,avx512bw,avx512vl"
#define OSTREVAN_AVX512 OSTREVAN_TARGET(OSTREVAN_AVX512_SET)
#define OSTREVAN_AVX512_VBMI_SET OSTREVAN_AVX512_SET ",avx512vbmi"
#define OSTREVAN_AVX512_VBMI OSTREVAN_TARGET(OSTREVAN_AVX512_VBMI_SET)

namespace ostrevan::detail {

// Only sets that some path has code for: SSE4.1's blends, tried in the
// encoder, gained no more than the noise, so a processor with SSE4.1 and no
// AVX2 runs the SSSE3 path.
enum class InstructionSet {
  portable,  // plain C++, any processor
  sse2,      // every x86-64 processor, and the least Ostrevan.dll asks for
  ssse3,
  avx2,
  avx512,  // AVX-512F, BW and VL, with the operating system saving the 512-bit registers
#if OSTREVAN_VBMI_ROW
  avx512_vbmi,  // and VBMI's byte permutes
#endif
};

// The richest of those sets this processor and its operating system support.
// Asks the compiler runtime, which reads the processor's features once when
// it starts, so the choice costs a load per call and keeps no state of our own.
InstructionSet best_instruction_set() noexcept;

}  // namespace ostrevan::detail
