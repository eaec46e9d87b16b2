/*
 * Turns the bytes of an EDF header into an EdfHeader, or throws an EdfError that names the field,
 * its byte offset and its content. edf_header_size() checks the fixed part and works out the full
 * length; parse_edf_header() calls it first and then cuts the fields out by the two tables below.
 * Number fields pass through integer() or real(), and the original text is kept beside the values,
 * so that a header can be written again unchanged.
 */
#include "edf_header.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ostrevan::container {
namespace {

// The fixed fields: offset and width.
struct Field {
  // The name appears in error messages only; the offset and width decide what is read.
  const char* name;
  std::size_t offset, width;
};
constexpr Field kVersion{"version", 0, 8};
constexpr Field kPatient{"patient", 8, 80};
constexpr Field kRecording{"recording", 88, 80};
constexpr Field kStartDate{"start date", 168, 8};
constexpr Field kStartTime{"start time", 176, 8};
constexpr Field kHeaderBytes{"header size", 184, 8};
constexpr Field kReserved{"reserved", 192, 44};
constexpr Field kRecordCount{"number of data records", 236, 8};
constexpr Field kRecordDuration{"duration of a data record", 244, 8};
constexpr Field kSignalCount{"number of signals", 252, 4};

// Each signal's fields: all labels first, then all transducers, and so on.
struct SignalField {
  // The name is used in error messages and also selects the branch in parse_edf_header(), so a
  // change here needs the same change there.
  const char* name;
  std::size_t width;
};
// The order is the order in the file, and the parser relies on it: each minimum must be read
// before the maximum that is compared with it. The widths add up to 256 bytes per signal.
constexpr SignalField kSignalFields[] = {
    {"label", 16},           {"transducer type", 80}, {"physical dimension", 8},
    {"physical minimum", 8}, {"physical maximum", 8}, {"digital minimum", 8},
    {"digital maximum", 8},  {"prefiltering", 80},    {"samples per record", 8},
    {"reserved", 32}};

// Does not check the length, so callers must first make sure that offset + width lies within
// `bytes`.
std::string text(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + width));
}

// Real files pad number fields with spaces on either side; EDF readers accept
// that, so this does.
std::string_view trimmed(std::string_view field) {
  // The result is a view into `field`, which must outlive it; a field of spaces alone gives an
  // empty view.
  const std::size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return field.substr(first, field.find_last_not_of(' ') - first + 1);
}

[[noreturn]] void refuse(const std::string& what, std::size_t offset, const std::string& field,
                         const std::string& why) {
  // Quotes the field with its padding, so that stray spaces show up in the message.
  throw EdfError("the " + what + " field at byte " + std::to_string(offset) + " is '" + field + "': " + why);
}

std::int64_t integer(const std::string& field, const std::string& what, std::size_t offset,
                     std::int64_t least, std::int64_t most) {
  // std::from_chars takes no leading plus, so one is removed. It must then use up the rest: " +12
  // " gives 12, while "12.0" and a blank field are refused.
  std::string_view digits = trimmed(field);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
    refuse(what, offset, field, "not a whole number");
  // Both limits are allowed values.
  if (value < least || value > most)
    refuse(what, offset, field, "outside " + std::to_string(least) + ".." + std::to_string(most));
  return value;
}

double real(const std::string& field, const std::string& what, std::size_t offset) {
  std::string_view digits = trimmed(field);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // std::from_chars also reads "inf" and "nan", which the last test turns away.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value))
    refuse(what, offset, field, "not a number");
  return value;
}

std::string printable(std::span<const std::uint8_t> bytes) {
  std::string shown;
  // Bytes outside printable ASCII become '?', so that a binary file's start can be quoted in a
  // message.
  for (const std::uint8_t byte : bytes) shown += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
  return shown;
}

}  // namespace

std::uint64_t EdfHeader::record_bytes() const {
  std::uint64_t samples = 0;
  for (const EdfSignal& signal : signals) samples += static_cast<std::uint64_t>(signal.samples_per_record);
  // Each sample takes two bytes, and annotation signals count like the others.
  return 2 * samples;
}

bool looks_like_edf(std::span<const std::uint8_t> start) {
  static constexpr char kEdfVersion[] = "0       ";
  // Wants "0" and seven spaces exactly, while edf_header_size() also accepts a "0" with spaces
  // before it. The size is tested first, so fewer than 8 bytes give false.
  return start.size() >= 8 && std::equal(start.begin(), start.begin() + 8, kEdfVersion);
}

std::size_t edf_header_size(std::span<const std::uint8_t> fixed) {
  // The length comes first, because the reads below take it for granted.
  if (fixed.size() < kEdfFixedHeaderBytes)
    throw EdfError("the file ends at byte " + std::to_string(fixed.size()) + ", within the header's " +
                   std::to_string(kEdfFixedHeaderBytes) + " fixed bytes");
  // Tested before the version field, so that a BDF file gets a message of its own and not just the
  // one about a wrong version.
  if (fixed[0] == 0xFF)
    throw EdfError("this is a BDF file (version field at byte 0: 0xFF '" + printable(fixed.subspan(1, 7)) +
                   "'), whose samples are 24-bit; Ostrevan packs EDF's 16-bit samples");
  const std::string version = text(fixed, kVersion.offset, kVersion.width);
  if (trimmed(version) != "0")
    refuse(kVersion.name, kVersion.offset, printable(fixed.first(8)), "not EDF's 0");
  const std::int64_t signals = integer(text(fixed, kSignalCount.offset, kSignalCount.width),
                                       kSignalCount.name, kSignalCount.offset, 1, 9999);
  const std::string size_field = text(fixed, kHeaderBytes.offset, kHeaderBytes.width);
  const std::int64_t size = integer(size_field, kHeaderBytes.name, kHeaderBytes.offset, 0, 99999999);
  // The size field must agree with the signal count: with 256 fixed bytes and 256 per signal, 3
  // signals make 1024. parse_edf_header() can therefore work the count out from the size.
  const auto expected = static_cast<std::int64_t>(kEdfFixedHeaderBytes + kEdfSignalHeaderBytes * signals);
  if (size != expected)
    refuse(
        kHeaderBytes.name, kHeaderBytes.offset, size_field,
        "the header of " + std::to_string(signals) + " signals takes " + std::to_string(expected) + " bytes");
  return static_cast<std::size_t>(size);
}

EdfHeader parse_edf_header(std::span<const std::uint8_t> bytes) {
  const std::size_t size = edf_header_size(bytes);
  // `bytes` must be the header alone, without any data records behind it.
  if (bytes.size() != size) throw EdfError("the header is " + std::to_string(size) + " bytes, not as given");
  EdfHeader header;
  header.bytes.assign(bytes.begin(), bytes.end());
  const auto fixed = [&](const Field& field) { return text(bytes, field.offset, field.width); };
  header.version = fixed(kVersion);
  header.patient = fixed(kPatient);
  header.recording = fixed(kRecording);
  header.start_date = fixed(kStartDate);
  header.start_time = fixed(kStartTime);
  header.header_bytes_field = fixed(kHeaderBytes);
  header.reserved = fixed(kReserved);
  header.record_count_field = fixed(kRecordCount);
  header.record_duration_field = fixed(kRecordDuration);
  header.signal_count_field = fixed(kSignalCount);
  // -1 is allowed because EDF uses it for a count that is not known yet.
  header.record_count = integer(header.record_count_field, kRecordCount.name, kRecordCount.offset, -1,
                                std::numeric_limits<std::int32_t>::max());
  header.record_duration = real(header.record_duration_field, kRecordDuration.name, kRecordDuration.offset);
  // A duration of 0 is accepted; only negative ones are refused.
  if (header.record_duration < 0)
    refuse(kRecordDuration.name, kRecordDuration.offset, header.record_duration_field, "below 0");

  const std::size_t count = (size - kEdfFixedHeaderBytes) / kEdfSignalHeaderBytes;
  header.signals.resize(count);
  std::size_t field_start = kEdfFixedHeaderBytes;
  for (const SignalField& field : kSignalFields) {
    for (std::size_t i = 0; i < count; ++i) {
      // With 2 signals, the transducer of signal 1 lies at 256 + 2 * 16 + 1 * 80 = 368: past the
      // fixed part, both labels and the first transducer.
      const std::size_t offset = field_start + i * field.width;
      const std::string value = text(bytes, offset, field.width);
      const std::string what = std::string(field.name) + " of signal " + std::to_string(i);
      EdfSignal& signal = header.signals[i];
      const std::string_view name = field.name;
      if (name == "label") {
        signal.label = value;
        // The padding is trimmed before comparing, but the rest of the label must match exactly,
        // capitals included.
        signal.annotation = trimmed(value) == kEdfAnnotationLabel;
      } else if (name == "transducer type") {
        signal.transducer = value;
      } else if (name == "physical dimension") {
        signal.physical_dimension = value;
      } else if (name == "physical minimum") {
        signal.physical_minimum_field = value;
        signal.physical_minimum = real(value, what, offset);
      } else if (name == "physical maximum") {
        signal.physical_maximum_field = value;
        signal.physical_maximum = real(value, what, offset);
        // Only equal limits are refused, so a physical maximum below the minimum is allowed,
        // unlike the digital pair below.
        if (signal.physical_maximum == signal.physical_minimum)
          refuse(what, offset, value, "equal to the physical minimum, which leaves no scale");
      } else if (name == "digital minimum") {
        signal.digital_minimum_field = value;
        signal.digital_minimum = static_cast<int>(integer(value, what, offset, -32768, 32767));
      } else if (name == "digital maximum") {
        signal.digital_maximum_field = value;
        signal.digital_maximum = static_cast<int>(integer(value, what, offset, -32768, 32767));
        if (signal.digital_maximum <= signal.digital_minimum)
          refuse(what, offset, value,
                 "not above the digital minimum " + std::to_string(signal.digital_minimum));
      } else if (name == "prefiltering") {
        signal.prefilter = value;
      } else if (name == "samples per record") {
        signal.samples_per_record_field = value;
        // At least 1, so code that divides by the samples per record does not meet a zero from a
        // parsed header.
        signal.samples_per_record = static_cast<int>(integer(value, what, offset, 1, 99999999));
      } else {
        signal.reserved = value;
      }
    }
    // Moves past this field for all signals to where the next field's block starts.
    field_start += count * field.width;
  }
  return header;
}

}  // namespace ostrevan::container
