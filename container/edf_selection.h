// Choosing an EDF recording's signals by label and its records by time, as
// users type them: labels case-insensitive, without the spaces around them
// and the dots real files pad them with ("Fp1." and "Cz.." are Fp1 and Cz).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "edf_header.h"

namespace ostrevan::container {

// A choice that names no signal or several, or a range outside the
// recording; the message lists what there is to choose from.
class SelectionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The label as it is matched: lower case, no surrounding spaces or trailing dots.
std::string matched_label(std::string_view label);

// The signals (of the header, annotation signals never) that `names` name, in
// the order named; all of them when `names` is empty. Throws SelectionError.
std::vector<std::size_t> select_signals(const EdfHeader& header, const std::vector<std::string>& names);

// "Fp1,Cz" as its items, spaces around each dropped.
std::vector<std::string> split_names(const std::string& list);

struct RecordRange {
  std::uint64_t first = 0, end = 0;  // records first..end-1
};

// The records that overlap `duration` seconds (to the end when not given)
// from `start` seconds after the recording's start, each record starting at
// its onset and lasting the header's record duration. Throws SelectionError
// for a range that holds no record.
RecordRange records_in_time(const std::vector<double>& onsets, double record_duration, double start,
                            std::optional<double> duration);

}  // namespace ostrevan::container
