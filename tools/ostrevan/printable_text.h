// Text from a file, made safe to print on a terminal: control characters
// (C0, DEL, C1) and bytes that are not UTF-8 are shown as \xNN, and a
// backslash as \\, so that a name can neither move the cursor, ring the
// bell or end the line early, nor be mistaken for another.
#pragma once

#include <string>
#include <string_view>

#include "container/utf8_text.h"

namespace ostrevan::tool {

inline std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = container::utf8_character_length(text);
    const auto lead = static_cast<unsigned char>(text[0]);
    // U+0080..U+009F are C2 80..C2 9F.
    const bool control = length == 0 || lead < 0x20 || lead == 0x7F ||
                         (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0);
    if (lead == '\\') {
      shown += "\\\\";
    } else if (!control) {
      shown.append(text.substr(0, length));
    } else {
      for (std::size_t i = 0; i < (length == 0 ? 1 : length); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        shown += "\\x";
        shown += "0123456789abcdef"[byte >> 4];
        shown += "0123456789abcdef"[byte & 0xF];
      }
    }
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return shown;
}

}  // namespace ostrevan::tool
