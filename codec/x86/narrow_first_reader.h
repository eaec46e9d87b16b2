// The reader policy of the paths that have a narrow parser: windows of
// nibbles and one-byte extensions take the narrow parser; where it gives up,
// at a run of longer extensions, the parser for every form takes the next
// windows, twice as many each time the narrow parser gives up again in a row.
// Internal to the codec.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/decoder_blocks.h"

namespace ostrevan::detail {

// NarrowParser(in, limit, running_value, running) returns a narrow window
// ({parsed, given_up}, parsing no code when too few bytes are certain);
// AnyFormParser(in, window, running_value, running) a parsed window.
template <auto NarrowParser, auto AnyFormParser>
class NarrowFirstReader {
 public:
  ParsedWindow read(const std::uint8_t* in, const ReadLimit& limit, std::int16_t& running_value,
                    std::int16_t* running) noexcept {
    if (wide_windows_left_ == 0) {
      const auto narrow = NarrowParser(in, limit, running_value, running);
      if (narrow.given_up) {
        wide_windows_ = std::min(2 * wide_windows_ + 1, kMostWideWindows);
        wide_windows_left_ = wide_windows_;
      } else {
        wide_windows_ = 0;
      }
      if (narrow.parsed.codes > 0) return narrow.parsed;
    } else {
      --wide_windows_left_;
    }
    if (const std::size_t window = safe_window(limit))
      return AnyFormParser(in, window, running_value, running);
    return read_scalar_piece(in, limit, running_value, running);
  }

 private:
  static constexpr int kMostWideWindows = 63;
  int wide_windows_ = 0;
  int wide_windows_left_ = 0;
};

}  // namespace ostrevan::detail
