// Runs of nibble codes, ahead of a path's parser: a smooth signal is almost
// all nibbles, and there every byte is a code byte, so no position need be
// examined. Written once over a vector of 16-bit lanes (vector_int16.h): a
// step takes 2 x Lanes::kLanes code bytes, 16 to a 128-bit vector, 32 to a
// 256-bit one or 64 to a 512-bit one, four vectors of codes. Included by a path's file inside its
// target region (target_region.h), after decoder_blocks.h and
// vector_int16.h. Internal to the codec.
#pragma once

// A role header, as this one: compiled in the same region.
#include "codec/x86/running_values.h"

namespace ostrevan::detail {
namespace {

// The most codes one call of the run reader gives.
inline constexpr std::size_t kMostRunCodes = kScalarPiece;
// A run shorter than this is left to the path's parser, which then takes a
// whole window: a stream of mixed forms has short runs everywhere.
inline constexpr std::size_t kShortestRun = 32;

// The running values of the codes from `in` while its code bytes hold no
// escape but a lone one, a step of 4 x Lanes::kLanes codes at a time; the
// codes and bytes taken. A code byte that holds an escape, where no other
// follows it in its step or where it comes after a run of at least
// kShortestRun codes, is taken by the scalar reader and the run goes on after
// it (a smooth signal escapes only where a channel starts, away from its last
// value); any other ends the run, since escapes there are too dense for runs.
// Reads a step's code bytes only while at least a step's codes are left, so
// that all are code bytes of those codes, and the limit's bytes hold them.
// Writes at most kMostRunCodes values, up to a step's past the codes it
// counts. The running value is carried from step to step by one addition
// (running_values.h).
template <class Lanes>
ParsedWindow read_nibble_run(const std::uint8_t* in, const ReadLimit& limit, std::int16_t running_value,
                             std::int16_t* running) noexcept {
  using Vector = typename Lanes::Vector;
  constexpr std::size_t kStepCodes = 4 * Lanes::kLanes;
  constexpr std::size_t kStepBytes = kStepCodes / 2;
  Vector carried = Lanes::broadcast(running_value);
  std::size_t codes = 0;
  std::size_t bytes = 0;
  std::size_t run_start = 0;  // the codes before the run that goes on now
  while (codes + kStepCodes <= kMostRunCodes && limit.codes_left - codes >= kStepCodes &&
         limit.bytes_left - bytes >= kStepBytes) {
    const NibbleSums<Lanes> step = Lanes::nibble_sums(in + bytes);
    store_running_values_of_sums<Lanes>(step.sums, carried, running + codes);
    if (step.escapes == 0) {
      codes += kStepCodes;
      bytes += kStepBytes;
      continue;
    }
    // The code bytes before the first escape are the run; the values after
    // them are not counted.
    const auto run_bytes = static_cast<std::size_t>(__builtin_ctzll(step.escapes));
    codes += 2 * run_bytes;
    bytes += run_bytes;
    // No other escape in the step, past the bytes that this one's extension
    // may take (a smooth signal's escapes are one code each).
    const std::size_t after_extension = run_bytes + 1 + kLongestExtension;
    const bool lone = after_extension >= kStepBytes || (step.escapes >> after_extension) == 0;
    if (!lone && codes - run_start < kShortestRun) break;
    // Both codes of the escaped code byte are within the step's, so within
    // the codes left.
    std::int16_t value = codes > 0 ? running[codes - 1] : running_value;
    const std::uint8_t* end = decode_codes(in + bytes, 2, limit.bytes_left - bytes, value, running + codes);
    if (end == nullptr) break;
    codes += 2;
    bytes = static_cast<std::size_t>(end - in);
    run_start = codes;
    carried = Lanes::broadcast(value);
  }
  return {codes, bytes};
}

// A reader that takes runs of nibble codes itself and gives the rest to
// `Parser`, a reader of every form.
template <class Lanes, class Parser>
class NibbleRunsFirst {
 public:
  ParsedWindow read(const std::uint8_t* in, const ReadLimit& limit, std::int16_t& running_value,
                    std::int16_t* running) noexcept {
    const ParsedWindow run = read_nibble_run<Lanes>(in, limit, running_value, running);
    if (run.codes < kShortestRun) return parser_.read(in, limit, running_value, running);
    running_value = running[run.codes - 1];
    return run;
  }

 private:
  Parser parser_;
};

}  // namespace
}  // namespace ostrevan::detail
