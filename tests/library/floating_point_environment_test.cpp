// Hosts change the floating-point environment: Delphi unmasks the invalid and
// overflow exceptions, others set flush-to-zero or another rounding mode. The
// decoder must give the same bits whatever the host set, raise nothing, and
// hand the host's control words back as they were.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>

#include "oracle/plain_codec.h"
#include "support/bytes.h"
#include "support/loaded_library.h"
#include "support/stream_cases.h"

namespace ostrevan::test {
namespace {

std::uint16_t x87_control_word() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

void set_x87_control_word(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

struct HostEnvironment {
  const char* name;
  unsigned sse_control;
  std::uint16_t x87_control;
};

// Each unmasks the exceptions that a negative or overflowing magnitude sum
// would raise, and changes the rounding or the handling of subnormals. (Bit 6
// of the x87 word always reads as set.)
const HostEnvironment kHostEnvironments[] = {
    {"round toward zero, exceptions unmasked", 0x6000 | 0x1800 | 0x0100, 0x1F72},
    {"flush to zero, subnormals as zero, round up", 0x8000 | 0x0040 | 0x4000 | 0x1900, 0x1372},
    {"round down, only precision masked", 0x2000 | 0x1000, 0x137F},
};

TEST(FloatingPointEnvironment, DecoderGivesTheSameBitsAndRestoresTheHostsWords) {
  LoadedLibrary library;
  // A NaN from a negative sum, an exact product, a rounded square root, and a
  // subnormal magnitude on entry that flush-to-zero would lose.
  const Bytes stream = {0xF0, 0x0A, 0xB7, 0xF0, 0x00, 0xFF, 0x7F};
  const std::int16_t frames = 3;
  const std::int16_t channels = 2;
  const std::vector<float> scales = {0.1f, 3.0e38f};
  const std::vector<double> magnitudes = {-1.0e10, 4.9e-324, 2.0};
  std::vector<double> expected(static_cast<std::size_t>(channels * frames), 0.0);
  expected.insert(expected.end(), magnitudes.begin(), magnitudes.end());
  plain::decompress(stream.data(), frames, channels, expected.data(), scales.data());

  for (const HostEnvironment& host : kHostEnvironments) {
    SCOPED_TRACE(host.name);
    std::vector<double> values(static_cast<std::size_t>(channels * frames), 0.0);
    values.insert(values.end(), magnitudes.begin(), magnitudes.end());
    const unsigned saved_sse = _mm_getcsr();
    const std::uint16_t saved_x87 = x87_control_word();
    _mm_setcsr(host.sse_control);
    set_x87_control_word(host.x87_control);
    library.decompress(stream.data(), frames, channels, values.data(), scales.data());
    const unsigned sse_after = _mm_getcsr();
    const std::uint16_t x87_after = x87_control_word();
    _mm_setcsr(saved_sse);
    set_x87_control_word(saved_x87);
    EXPECT_EQ(sse_after, host.sse_control);
    EXPECT_EQ(x87_after, host.x87_control);
    EXPECT_EQ(bit_patterns(values), bit_patterns(expected)) << "got\n" << bits(values) << "want\n" << bits(expected);
  }
}

}  // namespace
}  // namespace ostrevan::test
