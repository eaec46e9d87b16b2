// What both narrow parsers (AVX2 and SSSE3) decide before they examine a
// window: whether to take it at all, where units may start, how many positions
// to examine, and whether to examine the stream in place or a zero-padded copy.
// Internal to the codec.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "codec/decoder_blocks.h"
#include "codec/packed_stream.h"
#include "codec/x86/parser_narrow.h"

namespace ostrevan::detail {

// Whether the code byte at `in` opens a two- or three-byte extension, reading
// only bytes that its codes occupy: a window that starts so is left to the
// parser for every form without examining it.
inline bool starts_with_longer_extension(const std::uint8_t* in, std::size_t codes_left) noexcept {
  const bool high_escaped = (in[0] >> 4) == kEscape;
  if (high_escaped && extension_length(in[1]) != 1) return true;
  const bool low_escaped = codes_left > 1 && (in[0] & 0x0F) == kEscape;
  return low_escaped && extension_length(in[high_escaped ? 2 : 1]) != 1;
}

// A narrow parser's answer before it looks at a window, where it does not
// take it: no code when too few bytes are certain for a unit, and the window
// given up when it opens with a longer extension.
inline std::optional<NarrowWindow> refuse_narrow_window(const std::uint8_t* in,
                                                        const ReadLimit& limit) noexcept {
  if (certain_bytes(limit) <= kLongestUnit) return NarrowWindow{{0, 0}, false};
  if (starts_with_longer_extension(in, limit.codes_left)) return NarrowWindow{{0, 0}, true};
  return std::nullopt;
}

struct NarrowWindowPlan {
  const std::uint8_t* examined;  // the stream, or the padded copy
  std::size_t unit_end;          // units start before this position
  std::size_t window;            // positions examined: unit_end rounded up to kPositionsBeyond
};

// A parser that examines kPositionsBeyond positions past its window and reads
// kOverread bytes past it, given `certain` readable bytes at `in` (more than
// kLongestUnit): with fewer than kPositionsBeyond + kOverread certain, a
// zero-padded copy of them in `padded` (2 x kPositionsBeyond + kOverread
// bytes) is examined, and only units that lie within them are taken.
template <std::size_t kPositionsBeyond, std::size_t kOverread>
NarrowWindowPlan plan_narrow_window(const std::uint8_t* in, std::size_t certain,
                                    std::uint8_t* padded) noexcept {
  static_assert(std::has_single_bit(kPositionsBeyond));
  NarrowWindowPlan plan{in, 0, 0};
  if (certain >= kPositionsBeyond + kOverread) {
    plan.unit_end = std::min(kNarrowWindow, (certain - kOverread) & ~(kPositionsBeyond - 1));
  } else {
    plan.unit_end = certain - kLongestUnit;
    std::memcpy(padded, in, certain);
    std::memset(padded + certain, 0, 2 * kPositionsBeyond + kOverread - certain);
    plan.examined = padded;
  }
  plan.window = (plan.unit_end + kPositionsBeyond - 1) & ~(kPositionsBeyond - 1);
  return plan;
}

}  // namespace ostrevan::detail
