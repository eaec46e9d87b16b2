// The reader policy of the paths that have a narrow parser. Internal to the
// codec.
//
// Windows of nibbles and one-byte extensions take the narrow parser. Where it
// gives up, at a run of longer extensions, the parser for every form takes
// the next 3 windows, then 15 and 63 each time the narrow parser gives up
// again in a row: a window given up costs more than the parser for every form
// loses against the narrow one in a window where the narrow one would have
// held, and each block starts its tries afresh (a short block is only a few
// windows).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/decoder_blocks.h"

namespace ostrevan::detail {

// NarrowParser(in, limit, running_value, running) returns a narrow window
// ({parsed, given_up}, parsing no code when too few bytes are certain);
// AnyFormParser(in, window, running_value, running) a parsed window of at
// most kFullWindow positions.
template <auto NarrowParser, auto AnyFormParser, std::size_t kFullWindow>
class NarrowFirstReader {
 public:
  ParsedWindow read(const std::uint8_t* in, const ReadLimit& limit, std::int16_t& running_value,
                    std::int16_t* running) noexcept {
    if (wide_windows_left_ == 0) {
      const auto narrow = NarrowParser(in, limit, running_value, running);
      if (narrow.given_up) {
        wide_windows_ = std::min(4 * wide_windows_ + 3, kMostWideWindows);
        wide_windows_left_ = wide_windows_;
      } else {
        wide_windows_ = 0;
      }
      if (narrow.parsed.codes > 0) return narrow.parsed;
    } else {
      --wide_windows_left_;
    }
    if (const std::size_t window = safe_window(limit, wide_window_)) {
      const ParsedWindow parsed = AnyFormParser(in, window, running_value, running);
      // As in WindowReader: a short window after one of few extensions.
      wide_window_ = parsed.bytes >= parsed.codes ? kFullWindow : kSparseWindow;
      return parsed;
    }
    return read_scalar_piece(in, limit, running_value, running);
  }

 private:
  static constexpr int kMostWideWindows = 63;
  int wide_windows_ = 0;
  int wide_windows_left_ = 0;
  std::size_t wide_window_ = kFullWindow;
};

}  // namespace ostrevan::detail
