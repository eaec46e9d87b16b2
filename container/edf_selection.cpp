/*
 * Turns a user's choice of signals and time into indices into the header's signals and a half-open
 * range of records. Names and header labels go through the same normalisation before they are
 * compared, so both sides must keep using it. A choice that cannot be met throws, with a message
 * built from the labels or times as they stand in the recording. No state is kept between calls.
 */
#include "edf_selection.h"

#include <cctype>
#include <cstdio>

namespace ostrevan::container {
namespace {

std::string shown_label(const EdfSignal& signal) {
  const std::size_t first = signal.label.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return signal.label.substr(first, signal.label.find_last_not_of(' ') - first + 1);
}

std::string seconds(double value) {
  // The longest finite value takes 16 characters in this format, so 32 bytes hold it with the unit
  // and the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%.9g s", value);
  return text;
}

}  // namespace

// For " Fp1.. ", first is 1 and last moves from 5 back to 3, giving "fp1".
std::string matched_label(std::string_view label) {
  std::size_t first = label.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = label.find_last_not_of(' ');
  while (last > first && label[last] == '.') --last;
  std::string matched;
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // can hold.
  for (std::size_t i = first; i <= last; ++i)
    matched += static_cast<char>(std::tolower(static_cast<unsigned char>(label[i])));
  // The loop above stops at first, so a label of dots alone still has one left here.
  if (matched == ".") matched.clear();
  return matched;
}

std::vector<std::string> split_names(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    const std::size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (!name.empty()) names.push_back(name);
    // After the last item this is size + 1, which ends the loop; a trailing comma gives one more,
    // empty item, which is dropped.
    start = end + 1;
  }
  return names;
}

std::vector<std::size_t> select_signals(const EdfHeader& header, const std::vector<std::string>& names) {
  std::vector<std::size_t> chosen;
  if (names.empty()) {
    for (std::size_t i = 0; i < header.signals.size(); ++i)
      if (!header.signals[i].annotation) chosen.push_back(i);
    return chosen;
  }
  std::string candidates;
  for (const EdfSignal& signal : header.signals)
    if (!signal.annotation) candidates += (candidates.empty() ? "" : ", ") + shown_label(signal);
  for (const std::string& name : names) {
    const std::string wanted = matched_label(name);
    std::vector<std::size_t> matches;
    // Indices count annotation signals too, so they fit header.signals directly: with Fp1, an
    // annotation signal and Cz, "cz" gives 2.
    for (std::size_t i = 0; i < header.signals.size(); ++i)
      if (!header.signals[i].annotation && matched_label(header.signals[i].label) == wanted)
        matches.push_back(i);
    if (matches.empty())
      throw SelectionError("no signal is labelled '" + name + "'; the signals are " + candidates);
    if (matches.size() > 1) {
      std::string listed;
      for (const std::size_t i : matches)
        listed +=
            (listed.empty() ? "" : ", ") + std::to_string(i) + " '" + shown_label(header.signals[i]) + "'";
      throw SelectionError("'" + name + "' matches several signals: " + listed);
    }
    chosen.push_back(matches.front());
  }
  return chosen;
}

RecordRange records_in_time(const std::vector<double>& onsets, double record_duration, double start,
                            std::optional<double> duration) {
  if (duration && *duration <= 0) throw SelectionError("the duration must be above 0 s");
  RecordRange range{onsets.size(), onsets.size()};
  bool found = false;
  for (std::size_t r = 0; r < onsets.size(); ++r) {
    const double begins = onsets[r], ends = onsets[r] + record_duration;
    // A record of zero length ends where it begins, so the first test alone would miss one lying
    // exactly at start.
    const bool after_start = ends > start || (record_duration == 0 && begins >= start);
    // Both ends are exclusive: with one-second records at 0, 1 and 2, start 1 and duration 1
    // choose only record 1, the range 1 to 2.
    const bool before_end = !duration || begins < start + *duration;
    if (after_start && before_end) {
      if (!found) range.first = r;
      found = true;
      range.end = r + 1;
    }
  }
  if (!found) {
    const double last = onsets.empty() ? 0 : onsets.back() + record_duration;
    throw SelectionError("no record lies in the range from " + seconds(start) +
                         (duration ? " for " + seconds(*duration) : "") + "; the recording runs from " +
                         seconds(onsets.empty() ? 0 : onsets.front()) + " to " + seconds(last));
  }
  return range;
}

}  // namespace ostrevan::container
