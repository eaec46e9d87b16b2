// Decoded values as CSV text: one line per frame, the channels as columns and
// the magnitude last, each number in the shortest form that reads back as the
// same double, so that the text loses no bit.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace ostrevan::tool {

// The header line: the names given (quoted where CSV needs it), or
// channel_0, channel_1, ...; then "magnitude" unless it is left out.
std::string csv_header(int channel_count, const std::vector<std::string>& channel_names, bool with_magnitude);

// Appends one line per frame of `values`, laid out as decompress fills them:
// `rows` rows (the channels, and the magnitude row if it is there) of
// `frame_count` values each.
void append_csv_lines(std::string& text, std::span<const double> values, std::size_t rows,
                      std::size_t frame_count);

}  // namespace ostrevan::tool
