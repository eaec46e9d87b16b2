// A walk over a packed stream code by code, by the reader's rules, that says
// for every code where it sits and which form carries it. The decoder needs
// none of this; the inspect and stat subcommands show it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command_line.h"

namespace ostrevan::tool {

enum class Form { nibble, one_byte, two_byte, three_byte };
inline constexpr std::array kForms = {Form::nibble, Form::one_byte, Form::two_byte, Form::three_byte};

std::string_view form_name(Form form);

// The form of an extension, told from its first byte alone, as a reader tells it.
Form form_of(std::uint8_t first_byte);

// How many codes took each form, in the order of kForms.
using FormCounts = std::array<std::uint64_t, kForms.size()>;

// " nibble 35.72%, one-byte 64.21%, two-byte 0.07%, three-byte 0.00%": each
// form's share of `codes`.
std::string form_shares(const FormCounts& counts, std::uint64_t codes);

// Bytes as upper-case hexadecimal pairs separated by spaces: "00 FF 7F".
std::string hex_bytes(std::span<const std::uint8_t> bytes);

struct Code {
  std::size_t index = 0;  // in code order: channel after channel
  int channel = 0;
  int frame = 0;
  std::size_t code_byte_offset = 0;
  bool high_nibble = true;  // bits 7..4 of its code byte, else bits 3..0
  int nibble = 0;
  Form form = Form::nibble;
  std::size_t extension_offset = 0;         // where an escaped code's extension starts
  std::span<const std::uint8_t> extension;  // empty for a nibble code
  int difference = 0;
  std::int16_t running_value = 0;  // after this code: the value of this channel in this frame
};

// Where a stream too short for its counts runs out: the first code that needs
// a byte beyond its end, and which byte that is.
struct Shortfall {
  std::size_t index = 0;
  int channel = 0;
  int frame = 0;
  std::string_view missing;  // "its code byte", "its extension", ...
  std::size_t offset = 0;    // of the first byte it lacks
};

struct Walk {
  std::size_t bytes_used = 0;  // by the codes that fitted
  std::size_t extension_bytes = 0;
  std::optional<Shortfall> shortfall;
};

// Walks the N = K x F codes of `stream`, calling `visit` for each code that
// fits, in order, and stops at the first one that does not.
Walk walk_stream(std::span<const std::uint8_t> stream, BlockCounts counts,
                 const std::function<void(const Code&)>& visit);

// "STREAM is too short for 2 channels x 3 frames: ..." naming the code, its
// channel and frame, and the byte it lacks.
std::string describe_shortfall(const std::string& path, std::size_t size, BlockCounts counts,
                               const Shortfall& shortfall);

}  // namespace ostrevan::tool
