// The stream cases every build must match byte for byte and bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "bytes.h"

namespace ostrevan::test {

struct EncoderCase {
  std::string name;
  std::int16_t channel_count;
  std::int16_t frame_count;
  std::vector<std::int16_t> offsets;
  std::vector<std::int16_t> samples;  // interleaved
  Bytes stream;                       // the reported length is its size plus one
};

// One channel, offset 0: each value is its own sample.
inline EncoderCase one_channel(std::string name, std::vector<std::int16_t> values, Bytes stream) {
  const auto frames = static_cast<std::int16_t>(values.size());
  return {std::move(name), 1, frames, {0}, std::move(values), std::move(stream)};
}

inline std::vector<EncoderCase> encoder_cases() {
  return {
      one_channel("zero", {0}, {0x70}),
      one_channel("two zeros", {0, 0}, {0x77}),
      one_channel("largest nibble", {7}, {0xE0}),
      one_channel("smallest nibble", {-7}, {0x00}),
      one_channel("smallest positive one-byte", {8}, {0xF0, 0x08}),
      one_channel("largest negative one-byte", {-8}, {0xF0, 0xF8}),
      one_channel("largest one-byte", {127}, {0xF0, 0x7F}),
      one_channel("smallest one-byte", {-127}, {0xF0, 0x81}),
      one_channel("smallest positive two-byte", {128}, {0xF0, 0x01, 0x00}),
      one_channel("largest negative two-byte", {-128}, {0xF0, 0xFF, 0x00}),
      one_channel("largest two-byte", {1023}, {0xF0, 0x07, 0x7F}),
      one_channel("smallest two-byte", {-896}, {0xF0, 0xF9, 0x00}),
      one_channel("smallest positive three-byte", {1024}, {0xF0, 0x00, 0x00, 0x04}),
      one_channel("largest negative three-byte", {-897}, {0xF0, 0x00, 0x7F, 0xFC}),
      one_channel("largest sample", {32767}, {0xF0, 0x00, 0xFF, 0x7F}),
      one_channel("smallest sample", {-32768}, {0xF0, 0x00, 0x00, 0x80}),
      one_channel("two escapes in one code byte", {8, 16}, {0xFF, 0x08, 0x08}),
      one_channel("mixed forms", {200, 200, -700}, {0xF7, 0x01, 0x48, 0xF0, 0x00, 0x7C, 0xFC}),
      {"difference taken across the channel boundary",
       2,
       3,
       {0, 0},
       {0, 0, 1, 1, 20, 205},
       {0x78, 0xFF, 0x13, 0xEC, 0x8F, 0x01, 0x4C}},
      {"running value carries over the channel boundary", 2, 1, {0, 0}, {100, 100}, {0xF7, 0x64}},
      {"offset removed", 1, 3, {100}, {100, 107, 99}, {0x7E, 0xF0, 0xF8}},
      {"offsets per channel",
       2,
       3,
       {10, -5},
       {10, -5, 11, -4, 30, 200},
       {0x78, 0xFF, 0x13, 0xEC, 0x8F, 0x01, 0x4C}},
      {"interleaved input, channel-major codes", 3, 2, {0, 0, 0}, {1, 2, 3, 4, 5, 6}, {0x8A, 0x5A, 0x5A}},
      {"value less offset wraps", 1, 1, {-1}, {32767}, {0xF0, 0x00, 0x00, 0x80}},
      {"sample equal to its offset", 1, 1, {-300}, {-300}, {0x70}},
      {"all samples equal to their offsets",
       3,
       4,
       {5, -6, 7},
       {5, -6, 7, 5, -6, 7, 5, -6, 7, 5, -6, 7},
       {0x77, 0x77, 0x77, 0x77, 0x77, 0x77}},
      {"difference wraps to 16 bits", 1, 2, {0}, {-20000, 20000}, {0xFF, 0x00, 0xE0, 0xB1, 0x00, 0x40, 0x9C}},
  };
}

// GoogleTest names a failing case by these; without them it would dump the
// struct's bytes, padding included, which are not initialised.
inline void PrintTo(const EncoderCase& c, std::ostream* out) { *out << c.name; }

// Streams the writer never produces; the reader accepts them. One channel,
// scale 1, so that each decoded value is the running value.
struct ReaderOnlyCase {
  Bytes stream;
  std::vector<double> values;
};

inline std::vector<ReaderOnlyCase> reader_only_cases() {
  return {
      {{0xF7, 0x80}, {-128, -128}},
      {{0xF7, 0x01, 0x80}, {0, 0}},
      {{0xF7, 0xFF, 0xFF}, {-129, -129}},
      {{0xF7, 0x07, 0xFF}, {895, 895}},
      {{0xF7, 0xF9, 0x80}, {-1024, -1024}},
      {{0xF7, 0x00, 0x05, 0x00}, {5, 5}},
      {{0x7F, 0x10, 0xF7, 0xE0}, {0, 16, -16, -16}},
      {{0xFF, 0x03, 0x05, 0x88}, {389, 269}},
      {{0xF7, 0x00, 0xFF, 0x7F, 0xF0, 0x00, 0x02, 0x00}, {32767, 32767, -32767}},
  };
}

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

inline double negative_quiet_nan() { return -std::numeric_limits<double>::quiet_NaN(); }

inline std::vector<DecoderCase> decoder_cases() {
  return {
      {"two channels, halved",
       2,
       3,
       {0x78, 0xFF, 0x13, 0xEC, 0x8F, 0x01, 0x4C},
       {1.0f, 0.5f},
       {0, 0, 0},
       {0, 1, 20, 0, 0.5, 102.5, 0, 1.118033988749895, 104.43299287102711}},
      {"magnitude is the root of the channels' squares",
       3,
       2,
       {0xA4, 0x77, 0xBF, 0x08},
       {1, 1, 1},
       {0, 0},
       {3, 0, 0, 0, 4, 12, 5, 12}},
      {"single-precision scale widened exactly",
       1,
       1,
       {0xF0, 0x0A},
       {0.1f},
       {0},
       {1.0000000149011612, 1.0000000149011612}},
      {"smallest value", 1, 1, {0xF0, 0x00, 0x00, 0x80}, {1}, {0}, {-32768, 32768}},
      {"unchanged values", 1, 2, {0x77}, {0.25f}, {0, 0}, {0, 0, 0, 0}},
      {"magnitude row added to", 1, 2, {0xB7}, {1}, {9, -100}, {4, 4, 5, negative_quiet_nan()}},
      {"low nibble of the last code byte ignored", 1, 3, {0x8A, 0x8F}, {1}, {0, 0, 0}, {1, 4, 5, 1, 4, 5}},
      {"negative scale", 2, 1, {0x8A}, {-2.0f, 3.0f}, {0}, {-2, 12, 12.165525060596439}},
      {"no channels: magnitude row becomes its roots", 0, 3, {}, {}, {0, 16, 2}, {0, 4, 1.4142135623730951}},
  };
}

}  // namespace ostrevan::test
