// Hosts change the floating-point environment: Delphi unmasks the invalid and
// overflow exceptions, others set flush-to-zero, denormals-are-zero or another
// rounding mode. Every entry point of the decoder, exported or C++, must give
// the same bits whatever the caller set, raise nothing, and hand the caller's
// control words back as they were.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>

#include "codec/packed_stream.h"
#include "oracle/plain_codec.h"
#include "support/bytes.h"
#include "support/loaded_c_interface.h"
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
  std::string name;
  unsigned sse_control;
  std::uint16_t x87_control;
};

// Every setting of the SSE control register that bears on the result: the
// four rounding modes, flush-to-zero and denormals-are-zero on and off, the
// exceptions masked and unmasked; each with an x87 control word that also
// unmasks exceptions and changes rounding. (Bit 6 of the x87 word always
// reads as set.)
std::vector<HostEnvironment> host_environments() {
  const char* const rounding_names[] = {"to nearest", "down", "up", "toward zero"};
  const std::uint16_t x87_words[] = {0x1F72, 0x1372, 0x137F, 0x0F7F};
  std::vector<HostEnvironment> environments;
  for (unsigned rounding = 0; rounding < 4; ++rounding)
    for (const bool flush_to_zero : {false, true})
      for (const bool denormals_are_zero : {false, true})
        for (const bool unmasked : {false, true}) {
          const unsigned sse_control = rounding << 13 | (flush_to_zero ? 0x8000 : 0) |
                                       (denormals_are_zero ? 0x0040 : 0) | (unmasked ? 0 : 0x1F80);
          environments.push_back({std::string("round ") + rounding_names[rounding] +
                                      (flush_to_zero ? ", flush to zero" : "") +
                                      (denormals_are_zero ? ", denormals are zero" : "") +
                                      (unmasked ? ", exceptions unmasked" : ""),
                                  sse_control, x87_words[environments.size() % 4]});
        }
  return environments;
}

struct DecoderInput {
  const char* name;
  Bytes stream;
  std::int16_t frame_count;
  std::int16_t channel_count;
  std::vector<float> scales;
  std::vector<double> magnitudes_on_entry;
};

// A NaN from a negative sum, an overflow to infinity, products and square
// roots that round, a subnormal magnitude on entry that flush-to-zero would
// lose, and a subnormal scale that denormals-are-zero would read as 0.
const DecoderInput kInputs[] = {
    {"a NaN, an overflow and a subnormal magnitude",
     {0xF0, 0x0A, 0xB7, 0xF0, 0x00, 0xFF, 0x7F},
     3,
     2,
     {0.1f, 3.0e38f},
     {-1.0e10, 4.9e-324, 2.0}},
    {"a subnormal scale",
     {0xF0, 0x0A, 0xB7, 0xF0, 0x00, 0xFF, 0x7F},
     3,
     2,
     {1.0e-40f, 0.1f},
     {0.0, 0.0, 0.0}},
};

// Returns false if the call reported an error.
using Decode = std::function<bool(const DecoderInput&, std::vector<double>&)>;

struct EntryPoint {
  const char* name;
  Decode decode;
  bool fills_magnitude_row = true;
};

TEST(FloatingPointEnvironment, EveryDecoderGivesTheSameBitsAndRestoresTheCallersWords) {
  LoadedLibrary library;
  LoadedCInterface c_interface;
  const EntryPoint entry_points[] = {
      {"the exported decompress",
       [&](const DecoderInput& in, std::vector<double>& values) {
         library.decompress(in.stream.data(), static_cast<std::uint16_t>(in.frame_count),
                            static_cast<std::uint16_t>(in.channel_count), values.data(), in.scales.data());
         return true;
       }},
      {"the exported checked decompress_values",
       [&](const DecoderInput& in, std::vector<double>& values) {
         return c_interface.decompress_values(in.channel_count, in.frame_count, in.stream.data(),
                                              in.stream.size(), in.scales.data(), in.scales.size(),
                                              values.data(), values.size(), 1) == OSTREVAN_OK;
       }},
      {"the exported checked decompress_values without the magnitude row",
       [&](const DecoderInput& in, std::vector<double>& values) {
         const std::size_t channel_values = static_cast<std::size_t>(in.channel_count * in.frame_count);
         return c_interface.decompress_values(in.channel_count, in.frame_count, in.stream.data(),
                                              in.stream.size(), in.scales.data(), in.scales.size(),
                                              values.data(), channel_values, 0) == OSTREVAN_OK;
       },
       false},
      {"ostrevan::decompress",
       [](const DecoderInput& in, std::vector<double>& values) {
         decompress(in.stream.data(), in.frame_count, in.channel_count, values.data(), in.scales.data());
         return true;
       }},
      {"ostrevan::decompress_values",
       [](const DecoderInput& in, std::vector<double>& values) {
         return decompress_values(in.channel_count, in.frame_count, in.stream, in.scales, values) ==
                Status::ok;
       }},
      {"ostrevan::decompress_values without the magnitude row",
       [](const DecoderInput& in, std::vector<double>& values) {
         const std::size_t channel_values = static_cast<std::size_t>(in.channel_count * in.frame_count);
         return decompress_values(in.channel_count, in.frame_count, in.stream, in.scales,
                                  std::span(values).first(channel_values),
                                  MagnitudeRow::omitted) == Status::ok;
       },
       false},
  };
  for (const DecoderInput& in : kInputs) {
    const std::size_t channel_values = static_cast<std::size_t>(in.channel_count * in.frame_count);
    std::vector<double> expected(channel_values, 0.0);
    expected.insert(expected.end(), in.magnitudes_on_entry.begin(), in.magnitudes_on_entry.end());
    plain::decompress(in.stream.data(), in.frame_count, in.channel_count, expected.data(), in.scales.data());
    // Without the magnitude row, the row keeps what it held on entry.
    std::vector<double> expected_without_row(expected.begin(), expected.begin() + channel_values);
    expected_without_row.insert(expected_without_row.end(), in.magnitudes_on_entry.begin(),
                                in.magnitudes_on_entry.end());
    for (const EntryPoint& entry : entry_points)
      for (const HostEnvironment& host : host_environments()) {
        SCOPED_TRACE(testing::Message() << in.name << "; " << entry.name << "; " << host.name);
        std::vector<double> values(channel_values, 0.0);
        values.insert(values.end(), in.magnitudes_on_entry.begin(), in.magnitudes_on_entry.end());
        const unsigned saved_sse = _mm_getcsr();
        const std::uint16_t saved_x87 = x87_control_word();
        _mm_setcsr(host.sse_control);
        set_x87_control_word(host.x87_control);
        const bool reported_ok = entry.decode(in, values);
        const unsigned sse_after = _mm_getcsr();
        const std::uint16_t x87_after = x87_control_word();
        _mm_setcsr(saved_sse);
        set_x87_control_word(saved_x87);
        EXPECT_TRUE(reported_ok);
        EXPECT_EQ(sse_after, host.sse_control);
        EXPECT_EQ(x87_after, host.x87_control);
        const std::vector<double>& want = entry.fills_magnitude_row ? expected : expected_without_row;
        EXPECT_EQ(bit_patterns(values), bit_patterns(want)) << "got\n"
                                                            << bits(values) << "want\n"
                                                            << bits(want);
      }
  }
}

}  // namespace
}  // namespace ostrevan::test
