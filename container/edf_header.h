// An EDF or EDF+ file's header, every field kept as the bytes it is (real
// headers carry Latin-1, such as "µV" in one byte), with the numbers read
// from the fields that hold them and checked. A header that no EDF reader
// could use is refused with an EdfError that names the field and its byte
// offset in the file.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrevan::container {

// An EDF file that cannot be read: the message names the field or the record
// and its byte offset.
class EdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The fixed part of the header, before the signals' fields.
inline constexpr std::size_t kEdfFixedHeaderBytes = 256;
// Each signal's fields take this many bytes of the header in all.
inline constexpr std::size_t kEdfSignalHeaderBytes = 256;
// The label that marks an EDF+ annotation signal.
inline constexpr std::string_view kEdfAnnotationLabel = "EDF Annotations";

struct EdfSignal {
  // The fields as they are in the file, padding included.
  std::string label, transducer, physical_dimension, physical_minimum_field, physical_maximum_field,
      digital_minimum_field, digital_maximum_field, prefilter, samples_per_record_field, reserved;
  double physical_minimum = 0, physical_maximum = 0;
  int digital_minimum = 0, digital_maximum = 0;
  int samples_per_record = 0;
  bool annotation = false;  // an "EDF Annotations" signal: its bytes are text, not samples

  // physical = digital x gain + offset, in double precision, as EDF readers
  // compute it.
  double gain() const {
    return (physical_maximum - physical_minimum) / (static_cast<double>(digital_maximum) - digital_minimum);
  }
  double offset() const { return physical_minimum - gain() * digital_minimum; }
};

struct EdfHeader {
  std::vector<std::uint8_t> bytes;  // the whole header, as it is in the file
  std::string version, patient, recording, start_date, start_time, header_bytes_field, reserved,
      record_count_field, record_duration_field, signal_count_field;
  std::int64_t record_count = 0;  // -1: not given (a recording still being written)
  double record_duration = 0;     // seconds
  std::vector<EdfSignal> signals;

  bool plus() const { return reserved.rfind("EDF+", 0) == 0; }
  bool discontinuous() const { return reserved.rfind("EDF+D", 0) == 0; }
  // The bytes of one data record: two for each sample of every signal.
  std::uint64_t record_bytes() const;
};

// True when `start` (the first bytes of a file) looks like an EDF header: its
// version field is "0" and spaces.
bool looks_like_edf(std::span<const std::uint8_t> start);

// The header's length in bytes as its fixed part says, from the first 256
// bytes; throws EdfError for BDF, for a version that is not EDF's, or for a
// signal count or header size that is not a number or that disagree.
std::size_t edf_header_size(std::span<const std::uint8_t> fixed);

// Parses and checks a whole header (edf_header_size bytes).
EdfHeader parse_edf_header(std::span<const std::uint8_t> bytes);

}  // namespace ostrevan::container
