/*
 * Reads, shifts and builds the time-stamped annotation lists of EDF+ annotation signals.
 * parse_annotation_bytes() and shifted_annotation_bytes() walk the bytes alike, splitting at zero
 * bytes and reading onsets through number(), but the first passes over a list that it cannot read
 * while the second gives up. time_keeping_size() and time_keeping_bytes() both rest on
 * onset_text(), so a size asked for beforehand fits the bytes made later.
 */
#include "edf_annotations.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ostrevan::container {
namespace {

constexpr std::uint8_t kOnsetEnd = 0x14;      // ends the onset, the duration and each text
constexpr std::uint8_t kDurationMark = 0x15;  // between the onset and the duration
constexpr std::uint8_t kTalEnd = 0x00;

// An onset must carry a sign, which a duration does not need. The plus is removed because
// std::from_chars does not accept one.
std::optional<double> number(std::string_view text, bool signed_onset) {
  if (signed_onset) {
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "12x" fails, and the last test is needed because
  // std::from_chars also reads "inf" and "nan".
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string onset_text(double onset) {
  char text[64];
  // Whole seconds as digits alone, else as few decimals as give the value.
  if (onset == std::floor(onset))
    std::snprintf(text, sizeof text, "%+.0f", onset);
  else
    std::snprintf(text, sizeof text, "%+.9g", onset);
  return text;
}

}  // namespace

void parse_annotation_bytes(std::span<const std::uint8_t> bytes, bool keeps_time,
                            EdfRecordAnnotations& into) {
  // Results are added to `into` without clearing it, so the annotation signals of one record can
  // be parsed in turn into the same object.
  std::size_t position = 0;
  bool first = true;
  while (position < bytes.size()) {
    std::size_t end = position;
    while (end < bytes.size() && bytes[end] != kTalEnd) ++end;
    if (end == position) {  // zeros after the last TAL
      ++position;
      continue;
    }
    const std::string tal(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                          bytes.begin() + static_cast<std::ptrdiff_t>(end));
    position = end + 1;
    const bool time_keeping = first && keeps_time;
    // Cleared before the TAL is checked, so when the first one is unreadable the second does not
    // become the record's onset.
    first = false;
    const std::size_t onset_end = tal.find(static_cast<char>(kOnsetEnd));
    if (onset_end == std::string::npos) continue;
    const std::string_view head = std::string_view(tal).substr(0, onset_end);
    const std::size_t mark = head.find(static_cast<char>(kDurationMark));
    const auto onset = number(head.substr(0, mark), true);
    if (!onset) continue;
    std::optional<double> duration;
    // An unreadable duration is left empty, and the annotation is still kept.
    if (mark != std::string_view::npos) duration = number(head.substr(mark + 1), false);
    if (time_keeping) into.record_onset = *onset;
    // The texts, each ended by 0x14; a time-keeping TAL's first is empty.
    std::size_t start = onset_end + 1;
    while (start < tal.size()) {
      std::size_t stop = tal.find(static_cast<char>(kOnsetEnd), start);
      if (stop == std::string::npos) stop = tal.size();
      // Empty texts are passed over, so "+12.5" with two end marks sets the record's onset and
      // adds no annotation.
      if (stop > start) into.annotations.push_back({*onset, duration, tal.substr(start, stop - start)});
      start = stop + 1;
    }
  }
}

std::optional<std::vector<std::uint8_t>> shifted_annotation_bytes(std::span<const std::uint8_t> bytes,
                                                                  double shift) {
  std::vector<std::uint8_t> shifted;
  std::size_t position = 0;
  while (position < bytes.size()) {
    std::size_t end = position;
    while (end < bytes.size() && bytes[end] != kTalEnd) ++end;
    if (end == position) {
      ++position;
      continue;
    }
    const std::string_view tal(reinterpret_cast<const char*>(bytes.data()) + position, end - position);
    position = end + 1;
    const std::size_t onset_end = tal.find_first_of("\x14\x15");
    // An unreadable TAL ends the shift, since copying it unchanged would leave a time that counts
    // from the old start.
    if (onset_end == std::string_view::npos) return std::nullopt;
    const std::string_view onset_field = tal.substr(0, onset_end);
    const auto onset = number(onset_field, true);
    if (!onset) return std::nullopt;
    const std::size_t point = onset_field.find('.');
    // The decimals are counted in the text, so "+12.50" shifted by 12 becomes "+0.50" and not
    // "+0.5".
    const int decimals =
        point == std::string_view::npos ? 0 : static_cast<int>(onset_field.size() - point - 1);
    char text[64];
    std::snprintf(text, sizeof text, "%+.*f", decimals, *onset - shift);
    shifted.insert(shifted.end(), text, text + std::strlen(text));
    // Duration and texts are copied as they stand, because only the onset depends on the start
    // time.
    shifted.insert(shifted.end(), tal.begin() + static_cast<std::ptrdiff_t>(onset_end), tal.end());
    shifted.push_back(kTalEnd);
  }
  // An onset can grow, as "+3" less 20 becomes "-17". Dropped padding may make up for it; if not,
  // the record's fixed size would be exceeded.
  if (shifted.size() > bytes.size()) return std::nullopt;
  shifted.resize(bytes.size(), 0);
  return shifted;
}

// The 3 bytes are the two 0x14 marks and the closing zero.
std::size_t time_keeping_size(double onset) { return onset_text(onset).size() + 3; }

std::vector<std::uint8_t> time_keeping_bytes(double onset, std::size_t size) {
  const std::string text = onset_text(onset);
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(kOnsetEnd);
  bytes.push_back(kOnsetEnd);
  bytes.push_back(kTalEnd);
  // A `size` that is too small does not cut the TAL; the result is then longer than asked for.
  bytes.resize(std::max(size, bytes.size()), 0);
  return bytes;
}

}  // namespace ostrevan::container
