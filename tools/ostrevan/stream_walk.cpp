/*
 * Reads a packed stream one code at a time and turns what it finds into text for reports. The walk
 * takes two codes from each code byte, the high nibble first, and reads an extension from the next
 * unread byte when a nibble is the escape value, so one position runs through both kinds of bytes.
 * Each code that fits is handed to the visitor; the first that does not ends the walk with a
 * shortfall, which can then be put into words.
 */
#include "stream_walk.h"

#include <cstdio>

#include "codec/extension_reader.h"
#include "codec/packed_stream.h"

namespace ostrevan::tool {
namespace {

constexpr int kLowNibbleMask = 0x0F;
constexpr int kHighNibbleShift = 4;

}  // namespace

Form form_of(std::uint8_t first_byte) {
  switch (extension_length(first_byte)) {
    case 3:
      return Form::three_byte;
    case 2:
      return Form::two_byte;
    default:
      return Form::one_byte;
  }
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string_view form_name(Form form) {
  switch (form) {
    case Form::nibble:
      return "nibble";
    case Form::one_byte:
      return "one-byte";
    case Form::two_byte:
      return "two-byte";
    case Form::three_byte:
      return "three-byte";
  }
  return "";
}

Walk walk_stream(std::span<const std::uint8_t> stream, BlockCounts counts,
                 const std::function<void(const Code&)>& visit) {
  Walk walk;
  std::size_t position = 0;
  std::uint8_t code_byte = 0;
  Code code;
  for (code.index = 0; code.index < counts.codes(); ++code.index) {
    // With 160 frames, code 165 is channel 1, frame 5.
    code.channel = static_cast<int>(code.index / static_cast<std::size_t>(counts.frame_count));
    code.frame = static_cast<int>(code.index % static_cast<std::size_t>(counts.frame_count));
    const auto run_out = [&](std::string_view missing, std::size_t offset) {
      walk.shortfall = Shortfall{code.index, code.channel, code.frame, missing, offset};
      walk.bytes_used = position;
      return walk;
    };
    // An even code opens a new code byte and the odd one after it takes the low nibble of the same
    // byte, which is why `code_byte` outlives the iteration: the even code's extension may lie
    // between them in the stream.
    code.high_nibble = code.index % 2 == 0;
    if (code.high_nibble) {
      if (position >= stream.size()) return run_out("its code byte", position);
      code.code_byte_offset = position;
      code_byte = stream[position++];
    }
    code.nibble = code.high_nibble ? code_byte >> kHighNibbleShift : code_byte & kLowNibbleMask;
    if (code.nibble == kEscape) {
      if (position >= stream.size()) return run_out("its extension", position);
      code.form = form_of(stream[position]);
      const auto length = static_cast<std::size_t>(extension_length(stream[position]));
      // Compared as bytes left, so that no sum can overflow; the first byte is known to be there,
      // so only the longer forms can fail here.
      if (stream.size() - position < length)
        return run_out(code.form == Form::two_byte ? "the second byte of its two-byte extension"
                                                   : "the rest of its three-byte extension",
                       stream.size());
      code.extension_offset = position;
      code.extension = stream.subspan(position, length);
      code.difference = detail::read_extension(code.extension.data()).difference;
      position += length;
      walk.extension_bytes += length;
    } else {
      code.form = Form::nibble;
      code.extension = {};
      code.difference = code.nibble - kNibbleBias;
    }
    // Not reset where a channel starts: the first frame of a channel is coded as a difference from
    // the last frame of the channel before it. The sum stays in 16 bits by wrapping.
    code.running_value = wrapping_add(code.running_value, code.difference);
    visit(code);
  }
  walk.bytes_used = position;
  return walk;
}

std::string describe_shortfall(const std::string& path, std::size_t size, BlockCounts counts,
                               const Shortfall& shortfall) {
  return path + " is too short for " + describe(counts) + ": it holds " + counted(size, "byte") +
         ", and code " + std::to_string(shortfall.index) + " (channel " + std::to_string(shortfall.channel) +
         ", frame " + std::to_string(shortfall.frame) + ") needs " + std::string(shortfall.missing) +
         " at byte " + std::to_string(shortfall.offset);
}

std::string form_shares(const FormCounts& counts, std::uint64_t codes) {
  std::string text;
  for (const Form form : kForms) {
    // Each share brings its own leading space, and `codes` must not be 0, since it divides.
    char share[48];
    std::snprintf(
        share, sizeof share, " %s %.2f%%%s", std::string(form_name(form)).c_str(),
        100.0 * static_cast<double>(counts[static_cast<std::size_t>(form)]) / static_cast<double>(codes),
        form == kForms.back() ? "" : ",");
    text += share;
  }
  return text;
}

}  // namespace ostrevan::tool
