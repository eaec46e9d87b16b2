/*
 * Builds CSV text in memory: one function returns the header line, the other appends a line per
 * frame to the caller's string, so the columns match only when the caller's row count equals the
 * channels plus, if named, the magnitude.
 */
#include "csv_text.h"

#include <charconv>

namespace ostrevan::tool {
namespace {

void append_number(std::string& text, double value) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // it fits.
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

// A field as RFC 4180 writes it: quoted, with quotes doubled, when it holds a
// comma, a quote or a line break.
void append_field(std::string& text, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    text += field;
    return;
  }
  text += '"';
  for (const char c : field) {
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
}

}  // namespace

std::string csv_header(int channel_count, const std::vector<std::string>& channel_names,
                       bool with_magnitude) {
  std::string line;
  for (int channel = 0; channel < channel_count; ++channel) {
    if (channel != 0) line += ',';
    append_field(line, channel_names.empty() ? "channel_" + std::to_string(channel)
                                             : channel_names[static_cast<std::size_t>(channel)]);
  }
  if (with_magnitude) line += ",magnitude";
  line += '\n';
  return line;
}

void append_csv_lines(std::string& text, std::span<const double> values, std::size_t rows,
                      std::size_t frame_count) {
  for (std::size_t frame = 0; frame < frame_count; ++frame) {
    for (std::size_t row = 0; row < rows; ++row) {
      if (row != 0) text += ',';
      // Values lie row after row while lines run frame by frame: with frame_count 3, row 1 of
      // frame 2 is values[1 * 3 + 2], the sixth.
      append_number(text, values[row * frame_count + frame]);
    }
    text += '\n';
  }
}

}  // namespace ostrevan::tool
