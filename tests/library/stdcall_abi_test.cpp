// The stdcall contract as a 32-bit host sees it, checked at the instruction
// level: the callee removes its own arguments, keeps EBX, ESI, EDI and EBP,
// and works on a stack that is only 4-byte aligned, as MSVC, Delphi and .NET
// hosts leave it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/bytes.h"
#include "support/loaded_library.h"
#include "support/stream_cases.h"

namespace {

// What one probed call left behind.
struct ProbedCall {
  std::uint32_t frame_stack_pointer;     // the probe's own, restored at the end
  std::uint32_t stack_pointer_expected;  // just above the pushed arguments
  std::uint32_t stack_pointer_at_call;
  std::uint32_t stack_pointer_after;
  std::uint32_t ebx, esi, edi, ebp;
};

}  // namespace

// The probe finds its record here after the call, when no register can be trusted.
extern "C" ProbedCall* stdcall_probe_record;
ProbedCall* stdcall_probe_record = nullptr;

// stdcall_probe(entry, arguments, argument_count, padding): aligns the stack to
// 16, lowers it by `padding`, pushes the arguments last to first, loads
// sentinels into the callee-saved registers and calls `entry`.
extern "C" void stdcall_probe(const void* entry, const std::uint32_t* arguments, std::uint32_t argument_count,
                              std::uint32_t padding);
asm(R"(
  .text
  .globl _stdcall_probe
_stdcall_probe:
  pushl %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 20(%esp), %eax
  movl 24(%esp), %ecx
  movl 28(%esp), %edx
  movl 32(%esp), %esi
  movl _stdcall_probe_record, %edi
  movl %esp, 0(%edi)
  andl $-16, %esp
  subl %esi, %esp
  movl %esp, 4(%edi)
1:
  testl %edx, %edx
  jz 2f
  decl %edx
  pushl (%ecx,%edx,4)
  jmp 1b
2:
  movl %esp, 8(%edi)
  movl $0x11111111, %ebx
  movl $0x22222222, %esi
  movl $0x33333333, %edi
  movl $0x44444444, %ebp
  call *%eax
  movl _stdcall_probe_record, %eax
  movl %esp, 12(%eax)
  movl %ebx, 16(%eax)
  movl %esi, 20(%eax)
  movl %edi, 24(%eax)
  movl %ebp, 28(%eax)
  movl 0(%eax), %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

namespace ostrevan::test {
namespace {

std::uint32_t slot(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Calls `entry` with its stack pointer at the call `misalignment` bytes past a
// multiple of 16, and checks what stdcall promises.
void expect_stdcall_contract(const void* entry, const std::vector<std::uint32_t>& arguments,
                             std::uint32_t misalignment) {
  ProbedCall record{};
  stdcall_probe_record = &record;
  const auto pushed = static_cast<std::uint32_t>(4 * arguments.size());
  const std::uint32_t padding = (16 - (misalignment + pushed) % 16) % 16;
  stdcall_probe(entry, arguments.data(), static_cast<std::uint32_t>(arguments.size()), padding);
  EXPECT_EQ(record.stack_pointer_at_call % 16, misalignment);
  EXPECT_EQ(record.stack_pointer_at_call + pushed, record.stack_pointer_expected);
  EXPECT_EQ(record.stack_pointer_after, record.stack_pointer_expected)
      << "the callee did not remove " << pushed << " bytes";
  EXPECT_EQ(record.ebx, 0x11111111u);
  EXPECT_EQ(record.esi, 0x22222222u);
  EXPECT_EQ(record.edi, 0x33333333u);
  EXPECT_EQ(record.ebp, 0x44444444u);
}

const std::uint32_t kMisalignments[] = {0, 4, 8, 12};

TEST(StdcallContract, CompressOnAnyFourByteAlignedStack) {
  LoadedLibrary library;
  const EncoderCase c = encoder_cases().back();
  for (std::uint32_t misalignment : kMisalignments) {
    SCOPED_TRACE(testing::Message() << "stack at the call is " << misalignment << " past a multiple of 16");
    Bytes packed(64, 0xA5);
    std::int32_t length = 0;
    expect_stdcall_contract(reinterpret_cast<const void*>(library.compress),
                            {0xABCD0000u | static_cast<std::uint16_t>(c.channel_count),
                             0x12340000u | static_cast<std::uint16_t>(c.frame_count), slot(&length),
                             slot(c.offsets.data()), slot(c.samples.data()), slot(packed.data())},
                            misalignment);
    EXPECT_EQ(length, static_cast<std::int32_t>(c.stream.size() + 1));
    EXPECT_EQ(hex(packed.data(), c.stream.size()), hex(c.stream));
  }
}

TEST(StdcallContract, DecompressOnAnyFourByteAlignedStack) {
  LoadedLibrary library;
  const DecoderCase c = decoder_cases().front();
  for (std::uint32_t misalignment : kMisalignments) {
    SCOPED_TRACE(testing::Message() << "stack at the call is " << misalignment << " past a multiple of 16");
    std::vector<double> values(c.values.size(), 0.0);
    expect_stdcall_contract(reinterpret_cast<const void*>(library.decompress),
                            {slot(c.stream.data()), 0xFFFF0000u | static_cast<std::uint16_t>(c.frame_count),
                             0x00010000u | static_cast<std::uint16_t>(c.channel_count), slot(values.data()),
                             slot(c.scales.data())},
                            misalignment);
    EXPECT_EQ(bit_patterns(values), bit_patterns(c.values)) << bits(values);
  }
}

}  // namespace
}  // namespace ostrevan::test
