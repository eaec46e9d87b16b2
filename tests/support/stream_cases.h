// The stream cases every build must match byte for byte and bit for bit:
// the test vectors of docs/FORMAT.md.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace ostrevan::test {

struct EncoderCase {
  std::string name;
  std::int16_t channel_count;
  std::int16_t frame_count;
  std::vector<std::int16_t> offsets;
  std::vector<std::int16_t> samples;  // interleaved
  Bytes stream;                       // the reported length is its size plus one
};

// The vectors of docs/FORMAT.md, read from it: the document is what every
// build is held to.
std::vector<EncoderCase> encoder_cases();

// GoogleTest names a failing case by these; without them it would dump the
// struct's bytes, padding included, which are not initialised.
inline void PrintTo(const EncoderCase& c, std::ostream* out) { *out << c.name; }

// Streams the writer never produces; the reader accepts them. One channel,
// scale 1, so that each decoded value is the running value.
struct ReaderOnlyCase {
  Bytes stream;
  std::vector<double> values;
};

std::vector<ReaderOnlyCase> reader_only_cases();

struct DecoderCase {
  std::string name;
  std::int16_t channel_count;
  std::int16_t frame_count;
  Bytes stream;
  std::vector<float> scales;
  std::vector<double> magnitudes_on_entry;  // the magnitude row as the caller passes it
  std::vector<double> values;               // (K + 1) x F, magnitude row last
};

inline void PrintTo(const DecoderCase& c, std::ostream* out) { *out << c.name; }

std::vector<DecoderCase> decoder_cases();

}  // namespace ostrevan::test
