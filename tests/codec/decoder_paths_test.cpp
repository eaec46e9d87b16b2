// Every decoder path, forced in turn, against the plain oracle bit for bit:
// on encoded blocks whose differences sit at every form boundary, on streams
// built from every form the reader accepts, on the real recording, and with
// the stream ending just before an unreadable page. The checked decoder's
// outputs on each path too: the values with and without the magnitude row and
// the samples, on every such stream, and stream_too_short on the same streams
// cut short against an unreadable page.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "codec/coding_paths.h"
#include "codec/decoder_blocks.h"
#include "codec/packed_stream.h"
#include "support/inputs.h"
#if OSTREVAN_X86
#include "codec/x86/parsers_avx2.h"
#include "codec/x86/parsers_ssse3.h"
#endif
#include "oracle/plain_codec.h"
#include "support/bytes.h"
#include "support/coding_paths.h"
#include "support/guarded_buffer.h"
#include "support/oracle_stream.h"
#include "support/recording.h"

namespace ostrevan::test {
namespace {

using detail::CodingPath;

struct Shape {
  std::int16_t channels;
  std::int16_t frames;
};

// The code counts at which a path starts to read otherwise, worked out from
// the codec's own constants: the first that a parser for every form takes a
// window of (and a full one, of the SSE2 and SSSE3 parsers' size and of the
// AVX2 one's), and for the narrow parser the first that it takes a unit of,
// examines 64 positions of in a zero-padded copy (the steps of the first 32
// followed into the next 32), examines in place instead of in such a copy,
// and takes a full window of.
std::vector<std::size_t> reading_boundaries() {
  std::vector<std::size_t> codes;
  std::size_t first = 1;
  while (detail::safe_window({first, detail::kUnlimitedBytes}) == 0) ++first;
  codes.push_back(first);
  while (detail::safe_window({first, detail::kUnlimitedBytes}) < detail::kAnyFormWindow) ++first;
  codes.push_back(first);
#if OSTREVAN_X86
  // The AVX2 parser for every form takes windows of its own size.
  while (detail::safe_window({first, detail::kUnlimitedBytes}, detail::kAvx2AnyFormWindow) <
         detail::kAvx2AnyFormWindow)
    ++first;
  codes.push_back(first);
  // The narrow parser counts on (codes + 1) / 2 bytes.
  const auto codes_for_bytes = [](std::size_t bytes) { return 2 * bytes - 1; };
  codes.push_back(codes_for_bytes(detail::kLongestUnit + 1));
  codes.push_back(codes_for_bytes(detail::kNarrowPositionsBeyond + detail::kLongestUnit + 1));
  codes.push_back(codes_for_bytes(detail::kNarrowPositionsBeyond + detail::kNarrowOverread));
  codes.push_back(codes_for_bytes(detail::kNarrowWindow + detail::kNarrowOverread));
  codes.push_back(codes_for_bytes(detail::kSsse3NarrowPositionsBeyond + detail::kSsse3NarrowOverread));
  codes.push_back(codes_for_bytes(detail::kNarrowWindow + detail::kSsse3NarrowOverread));
#endif
  return codes;
}

// Single channels either side of each boundary; single frames, odd N, other
// lengths, and blocks like the recording's, and longer blocks of one channel
// and of several.
std::vector<Shape> shapes() {
  std::vector<Shape> shapes = {
      {1, 1},    {1, 2},    {1, 3},    {2, 1},     {3, 1},     {1, 99},   {1, 100}, {1, 101},
      {1, 579},  {1, 580},  {1, 581},  {64, 1},    {333, 1},   {1, 1039}, {2, 257}, {7, 333},
      {64, 160}, {5, 4097}, {181, 3},  {3, 181},   {33, 65},   {1, 9001}, {9, 100}, {17, 1000},
      {8, 1024}, {8, 2048}, {3, 2731}, {2, 20000}, {1, 32767},
  };
  for (const std::size_t boundary : reading_boundaries())
    for (const std::size_t codes : {boundary - 1, boundary, boundary + 1})
      shapes.push_back({1, static_cast<std::int16_t>(codes)});
  return shapes;
}
const std::vector<Shape> kShapes = shapes();

float random_scale(std::mt19937& rng) {
  static constexpr float kScales[] = {1.0f,     -1.0f, 0.1f,  1e-40f, -3e-45f, 3.0e38f,
                                      -1.5e38f, 0.0f,  -0.0f, 1e-3f,  0.5f,    -7.25f};
  if (rng() % 3 == 0) return std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
  return kScales[rng() % std::size(kScales)];
}

struct Block {
  std::string label;
  Shape shape;
  Bytes stream;
  std::vector<float> scales;
  std::vector<double> magnitudes_on_entry;
};

// Random scales, and now and then a magnitude row that holds values on entry,
// negative ones among them (whose frames may end as NaN).
Block with_scales(std::mt19937& rng, std::string label, Shape shape, Bytes stream) {
  Block block{std::move(label), shape, std::move(stream), {}, std::vector<double>(shape.frames, 0.0)};
  for (int k = 0; k < shape.channels; ++k) block.scales.push_back(random_scale(rng));
  if (rng() % 3 == 0)
    for (double& magnitude : block.magnitudes_on_entry)
      magnitude = std::uniform_real_distribution<double>(-1e4, 1e6)(rng);
  return block;
}

// The values, into a buffer `shift` doubles past where the allocator put it
// (so that rows start at every alignment a vector store cares about).
std::vector<double> decode(const Block& block, const std::uint8_t* stream, const CodingPath* path,
                           std::size_t shift = 0) {
  std::vector<double> buffer(shift + code_count(block.shape.channels, block.shape.frames), -12345.5);
  buffer.insert(buffer.end(), block.magnitudes_on_entry.begin(), block.magnitudes_on_entry.end());
  double* const values = buffer.data() + shift;
  if (path)
    detail::decompress_using(*path, stream, block.shape.frames, block.shape.channels, values,
                             block.scales.data());
  else
    plain::decompress(stream, block.shape.frames, block.shape.channels, values, block.scales.data());
  return std::vector<double>(buffer.begin() + static_cast<std::ptrdiff_t>(shift), buffer.end());
}

testing::AssertionResult same_bits(const std::vector<double>& got, const std::vector<double>& want) {
  if (got.size() != want.size()) return testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < got.size(); ++i)
    if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(want[i]))
      return testing::AssertionFailure() << "element " << i << " of " << got.size() << ": got "
                                         << bits(got[i]) << ", want " << bits(want[i]);
  return testing::AssertionSuccess();
}

// What the checked decoder must give for a block: the oracle's values from a
// zeroed magnitude row, and the running values (the oracle's with unit scales)
// laid out as interleaved samples.
struct CheckedWant {
  std::vector<double> values;
  std::vector<std::int16_t> samples;
};

CheckedWant checked_want(const Block& block) {
  const auto channels = static_cast<std::size_t>(block.shape.channels);
  const auto frames = static_cast<std::size_t>(block.shape.frames);
  CheckedWant want{std::vector<double>((channels + 1) * frames, 0.0),
                   std::vector<std::int16_t>(channels * frames)};
  plain::decompress(block.stream.data(), block.shape.frames, block.shape.channels, want.values.data(),
                    block.scales.data());
  std::vector<double> running((channels + 1) * frames, 0.0);
  const std::vector<float> unit_scales(channels, 1.0f);
  plain::decompress(block.stream.data(), block.shape.frames, block.shape.channels, running.data(),
                    unit_scales.data());
  for (std::size_t k = 0; k < channels; ++k)
    for (std::size_t f = 0; f < frames; ++f)
      want.samples[f * channels + k] = static_cast<std::int16_t>(running[k * frames + f]);
  return want;
}

// The checked decoder's three outputs on `path`, from `stream` (the block's
// bytes, perhaps cut short): each as `want` says, or zeros and
// stream_too_short when `cut`.
void expect_checked_outputs(const Block& block, std::span<const std::uint8_t> stream, const CodingPath& path,
                            const CheckedWant& want, bool cut) {
  const auto channels = static_cast<std::size_t>(block.shape.channels);
  const auto frames = static_cast<std::size_t>(block.shape.frames);
  const Status expected = cut ? Status::stream_too_short : Status::ok;
  // Where the codes end, as the portable scan finds it: what every decoder
  // reports of a whole stream.
  const StreamExtent extent = detail::scan_extent_portable(stream.data(), stream.size(), channels * frames);
  for (const MagnitudeRow row : {MagnitudeRow::included, MagnitudeRow::omitted}) {
    const std::size_t count = row == MagnitudeRow::included ? want.values.size() : channels * frames;
    std::vector<double> values(count, 0.0);
    // The row is zeroed by decompress_values itself, before the path runs.
    const StreamExtent decoded =
        path.decode_values(stream, channels, frames, block.scales.data(), values.data(), row);
    EXPECT_EQ(decoded.status, expected) << path.name << " path, " << block.label;
    if (!cut) {
      EXPECT_EQ(decoded.size, extent.size) << path.name << " path, " << block.label;
    }
    if (!cut) {
      EXPECT_TRUE(same_bits(values, std::vector<double>(want.values.begin(), want.values.begin() + count)))
          << path.name << " path, " << block.label
          << (row == MagnitudeRow::omitted ? ", no magnitude row" : "");
    }
  }
  std::vector<std::int16_t> samples(channels * frames);
  const StreamExtent decoded = path.decode_samples(stream, channels, frames, nullptr, samples.data(),
                                                   SampleLayout::interleaved(static_cast<int>(channels)));
  EXPECT_EQ(decoded.status, expected) << path.name << " path, " << block.label;
  if (!cut) {
    EXPECT_EQ(decoded.size, extent.size) << path.name << " path, " << block.label;
    EXPECT_EQ(samples, want.samples) << path.name << " path, " << block.label;
  }
}

void expect_every_path_matches_the_oracle(const Block& block) {
  const std::vector<double> want = decode(block, block.stream.data(), nullptr);
  for (const CodingPath* path : rows_with_own(&CodingPath::decode))
    EXPECT_TRUE(same_bits(decode(block, block.stream.data(), path), want))
        << path->name << " path, " << block.label << ", " << block.shape.channels << " x "
        << block.shape.frames;
  if (block.shape.channels <= 0 || block.shape.frames <= 0) return;
  const CheckedWant checked = checked_want(block);
  for (const CodingPath* path : rows_with_own(&CodingPath::decode_values))
    expect_checked_outputs(block, block.stream, *path, checked, false);
}

// Differences at each boundary between forms (and one either side of it),
// with small and arbitrary ones between; sums wrap around 16 bits.
std::int16_t boundary_difference(std::mt19937& rng) {
  static constexpr int kBoundaries[] = {0,    7,    -7,   8,    -8,   127,   -127,   128,
                                        -128, -896, -897, 1023, 1024, 32767, -32767, -32768};
  switch (rng() % 4) {
    case 0:
    case 1:
      return wrap16(kBoundaries[rng() % std::size(kBoundaries)] + static_cast<int>(rng() % 3) - 1);
    case 2:
      return static_cast<std::int16_t>(static_cast<int>(rng() % 41) - 20);
    default:
      return static_cast<std::int16_t>(rng());
  }
}

Bytes boundary_stream(std::mt19937& rng, Shape shape) {
  const std::size_t channels = shape.channels;
  const std::size_t frames = shape.frames;
  std::vector<std::int16_t> offsets(channels), samples(channels * frames);
  for (auto& offset : offsets) offset = static_cast<std::int16_t>(rng());
  std::int16_t running_value = 0;
  for (std::size_t k = 0; k < channels; ++k)
    for (std::size_t f = 0; f < frames; ++f) {
      running_value = wrapping_add(running_value, boundary_difference(rng));
      samples[f * channels + k] = wrapping_add(running_value, offsets[k]);
    }
  return oracle_stream(shape.channels, shape.frames, offsets.data(), samples.data());
}

// Every form the reader accepts, those the writer never emits among them (0x80
// as a one-byte form, a second two-byte byte above 0x7F, three bytes for a
// small difference). For odd N the ignored low nibble is random, 15 included.
void append_extension(std::mt19937& rng, Bytes& stream) {
  static constexpr std::uint8_t kOneByte[] = {0x08, 0xF8, 0x7F, 0x81, 0x80, 0x09, 0xF7, 0x40};
  static constexpr std::uint8_t kSecond[] = {0x00, 0x7F, 0x80, 0xFF, 0x01};
  static constexpr std::uint16_t kWide[] = {0x0000, 0x0001, 0xFFFF, 0x0005, 0x7FFF, 0x8000, 0x0400, 0xFC7F};
  switch (rng() % 3) {
    case 0:
      stream.push_back(rng() % 2 ? kOneByte[rng() % std::size(kOneByte)]
                                 : static_cast<std::uint8_t>(8 + rng() % 241));  // 8 .. 0xF8
      break;
    case 1:
      stream.push_back(static_cast<std::uint8_t>(rng() % 2 ? 1 + rng() % 7 : 0xF9 + rng() % 7));
      stream.push_back(rng() % 2 ? kSecond[rng() % std::size(kSecond)] : static_cast<std::uint8_t>(rng()));
      break;
    default: {
      const std::uint16_t wide =
          rng() % 2 ? kWide[rng() % std::size(kWide)] : static_cast<std::uint16_t>(rng());
      stream.push_back(kThreeByteMarker);
      stream.push_back(static_cast<std::uint8_t>(wide & 0xFF));
      stream.push_back(static_cast<std::uint8_t>(wide >> 8));
    }
  }
}

// Nibbles and one-byte extensions, as a real recording's codes nearly all are,
// with a two- or three-byte extension in about one of `longer_one_in` codes
// (none when 0), or in bursts of `burst` codes in a row.
Bytes mostly_narrow_stream(std::mt19937& rng, std::size_t codes, unsigned longer_one_in, unsigned burst) {
  Bytes stream;
  unsigned longer_left = 0;
  const auto append_code_extension = [&] {
    if (longer_left == 0 && longer_one_in > 0 && rng() % longer_one_in == 0) longer_left = burst;
    if (longer_left > 0) {
      --longer_left;
      const bool three_bytes = rng() % 2;
      stream.push_back(three_bytes ? kThreeByteMarker
                                   : static_cast<std::uint8_t>(rng() % 2 ? 1 + rng() % 7 : 0xF9 + rng() % 7));
      stream.push_back(static_cast<std::uint8_t>(rng()));
      if (three_bytes) stream.push_back(static_cast<std::uint8_t>(rng()));
    } else {
      stream.push_back(static_cast<std::uint8_t>(8 + rng() % 241));  // 8 .. 0xF8
    }
  };
  for (std::size_t code = 0; code < codes; code += 2) {
    const bool last_alone = code + 1 == codes;
    const unsigned high = rng() % 3 ? kEscape : rng() % 15;
    const unsigned low = last_alone ? rng() % 16 : (rng() % 3 ? kEscape : rng() % 15);
    stream.push_back(static_cast<std::uint8_t>(high << 4 | low));
    if (high == kEscape) append_code_extension();
    if (!last_alone && low == kEscape) append_code_extension();
  }
  return stream;
}

// `escapes_in_16`: how many of 16 codes escape.
Bytes reader_form_stream(std::mt19937& rng, std::size_t codes, unsigned escapes_in_16) {
  Bytes stream;
  for (std::size_t code = 0; code < codes; code += 2) {
    const bool last_alone = code + 1 == codes;
    const unsigned high = rng() % 16 < escapes_in_16 ? kEscape : rng() % 15;
    const unsigned low = last_alone ? rng() % 16 : (rng() % 16 < escapes_in_16 ? kEscape : rng() % 15);
    stream.push_back(static_cast<std::uint8_t>(high << 4 | low));
    if (high == kEscape) append_extension(rng, stream);
    if (!last_alone && low == kEscape) append_extension(rng, stream);
  }
  return stream;
}

TEST(DecoderPaths, MatchTheOracleOnBlocksWithEveryFormBoundary) {
  std::mt19937 rng(20240611);
  for (const Shape shape : kShapes)
    for (int round = 0; round < 3; ++round)
      expect_every_path_matches_the_oracle(
          with_scales(rng, "boundary differences", shape, boundary_stream(rng, shape)));
}

TEST(DecoderPaths, MatchTheOracleOnEveryFormTheReaderAccepts) {
  std::mt19937 rng(977);
  for (const Shape shape : kShapes)
    for (const unsigned escapes_in_16 : {0u, 1u, 6u, 11u, 16u}) {
      const std::size_t codes = code_count(shape.channels, shape.frames);
      const std::string label = "reader forms, " + std::to_string(escapes_in_16) + " of 16 escaped";
      expect_every_path_matches_the_oracle(
          with_scales(rng, label, shape, reader_form_stream(rng, codes, escapes_in_16)));
    }
}

// The shapes at which the stores of the rows and the magnitude row go
// otherwise: every channel count up to two bands and a channel more, over
// frame counts either side of every tile's length (4, 8, 16 and 32 frames);
// frame counts at which a band holds one channel fewer (the longest blocks
// that bands of each size hold, and one frame more), with a band and a half
// of channels; channels longer than a band holds, which go out in pieces; and
// frame counts whose rows lie a multiple of 4 KiB from the magnitude row.
std::vector<Shape> band_shapes() {
  constexpr int kBand = detail::kMostBandChannels;
  constexpr int kBandCodes = detail::kMostBandCodes;
  const auto shape = [](int channels, int frames) {
    return Shape{static_cast<std::int16_t>(channels), static_cast<std::int16_t>(std::min(frames, 32767))};
  };
  std::vector<Shape> shapes;
  for (int channels = 1; channels <= 2 * kBand + 1; ++channels)
    for (const int frames : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 37, 64, 67})
      shapes.push_back(shape(channels, frames));
  for (int channels = 1; channels <= kBand; ++channels)
    for (const int more : {0, 1})
      shapes.push_back(shape(channels + (channels + 1) / 2, kBandCodes / channels + more));
  for (const int frames : {kBandCodes - 1, kBandCodes + 1, 2 * kBandCodes + 37})
    shapes.push_back(shape(3, frames));
  for (const int frames : {512, 1024, 4096}) shapes.push_back(shape(kBand + 3, frames));
  return shapes;
}

TEST(DecoderPaths, MatchTheOracleAtBandAndTileBoundaries) {
  std::mt19937 rng(1731);
  for (const Shape shape : band_shapes()) {
    const Block block = with_scales(rng, "band boundaries", shape, boundary_stream(rng, shape));
    const std::vector<double> want = decode(block, block.stream.data(), nullptr);
    for (const CodingPath* path : rows_with_own(&CodingPath::decode))
      for (std::size_t shift = 1; shift < 4; ++shift)
        EXPECT_TRUE(same_bits(decode(block, block.stream.data(), path, shift), want))
            << path->name << " path, " << shape.channels << " x " << shape.frames << ", values shifted by "
            << shift;
    expect_every_path_matches_the_oracle(block);
  }
}

TEST(DecoderPaths, MatchTheOracleWhereLongerExtensionsInterruptNarrowStretches) {
  // A path may parse stretches of nibbles and one-byte extensions in a way of
  // their own and hand the codes of longer extensions to a reader for every
  // form: alone, now and then, often, and in bursts long and short.
  struct Mix {
    unsigned longer_one_in;
    unsigned burst;
  };
  std::mt19937 rng(4242);
  for (const Shape shape : std::vector<Shape>{{64, 160}, {1, 9001}, {7, 333}, {5, 4097}, {3, 181}, {2, 257}})
    for (const Mix mix : {Mix{0, 1}, Mix{2000, 1}, Mix{300, 1}, Mix{40, 1}, Mix{3000, 12}, Mix{900, 300}}) {
      const std::size_t codes = code_count(shape.channels, shape.frames);
      const std::string label = "mostly narrow, one in " + std::to_string(mix.longer_one_in) +
                                " longer, bursts of " + std::to_string(mix.burst);
      expect_every_path_matches_the_oracle(
          with_scales(rng, label, shape, mostly_narrow_stream(rng, codes, mix.longer_one_in, mix.burst)));
    }
}

#if OSTREVAN_X86
// Every code escaped, to a one-byte extension, so that code byte j starts at
// byte 3j, except the codes at `longer`, whose extensions take two or three
// bytes.
Bytes one_byte_stream_with_longer_at(std::mt19937& rng, std::size_t codes,
                                     const std::vector<std::size_t>& longer) {
  Bytes stream;
  for (std::size_t code = 0; code < codes; code += 2) {
    stream.push_back(code + 1 < codes ? 0xFF : 0xF0);
    for (std::size_t c = code; c < std::min(code + 2, codes); ++c) {
      if (std::find(longer.begin(), longer.end(), c) == longer.end()) {
        stream.push_back(static_cast<std::uint8_t>(8 + rng() % 241));  // 8 .. 0xF8
      } else if (rng() % 2) {
        stream.push_back(static_cast<std::uint8_t>(rng() % 2 ? 1 + rng() % 7 : 0xF9 + rng() % 7));
        stream.push_back(static_cast<std::uint8_t>(rng()));
      } else {
        stream.insert(stream.end(),
                      {kThreeByteMarker, static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())});
      }
    }
  }
  return stream;
}

TEST(DecoderPaths, MatchTheOracleWhereANarrowWindowMeetsLongerExtensions) {
  // A narrow parser may take a window of nibbles and one-byte extensions in
  // units of four code bytes, a slice of positions at a time, hand a few units
  // with longer extensions to the scalar reader and give the window up at the
  // next: longer extensions in the first code byte, in the first units, a
  // little closer together and a little further apart than it tolerates, and
  // in the units either side of a slice's end and of a window's; each stream
  // also against an unreadable page, and cut in the middle of its first
  // longer extension.
  const auto code_at_byte = [](std::size_t byte) { return 2 * (byte / 3); };
  std::vector<std::vector<std::size_t>> placements = {{0}, {1}, {0, 1}, {8}, {8, 16}, {3, 9, 17}};
  for (const std::size_t apart : {detail::kSsse3CodesPerWideUnit - 8, detail::kSsse3CodesPerWideUnit + 8}) {
    std::vector<std::size_t> spread;
    for (std::size_t unit = 0; unit <= detail::kMostWideUnits + 1; ++unit) spread.push_back(5 + unit * apart);
    placements.push_back(spread);
  }
  for (const std::size_t edge : {detail::kSsse3NarrowSlice, detail::kNarrowWindow, detail::kNarrowWindow / 2})
    for (std::size_t code = code_at_byte(edge) - 14; code <= code_at_byte(edge) + 14; ++code)
      placements.push_back({code});
  std::mt19937 rng(1024);
  for (const std::vector<std::size_t>& longer : placements)
    for (const std::int16_t frames : {std::int16_t{900}, std::int16_t{3000}}) {
      Block block = with_scales(rng, "one-byte extensions, longer at code " + std::to_string(longer.front()),
                                {1, frames}, one_byte_stream_with_longer_at(rng, frames, longer));
      expect_every_path_matches_the_oracle(block);
      const std::vector<double> want = decode(block, block.stream.data(), nullptr);
      GuardedBuffer guarded(block.stream.size());
      std::memcpy(guarded.data(), block.stream.data(), block.stream.size());
      for (const CodingPath* path : rows_with_own(&CodingPath::decode))
        ASSERT_TRUE(same_bits(decode(block, guarded.data(), path), want)) << path->name << " path";
      // Cut one byte into the first longer extension (code byte j at 3j, and
      // the low code's extension one byte on).
      const std::size_t cut =
          std::min(block.stream.size(), 3 * (longer.front() / 2) + 2 + longer.front() % 2);
      GuardedBuffer shortened(cut);
      std::memcpy(shortened.data(), block.stream.data(), cut);
      const CheckedWant checked = checked_want(block);
      for (const CodingPath* path : rows_with_own(&CodingPath::decode_values))
        expect_checked_outputs(block, std::span<const std::uint8_t>(shortened.data(), cut), *path, checked,
                               true);
    }
}
#endif

// Code bytes of nibble codes alone, and now and then one escaped code in any
// form the reader accepts, `spacing` code bytes apart, give or take one.
Bytes nibble_runs_stream(std::mt19937& rng, std::size_t codes, unsigned spacing) {
  Bytes stream;
  unsigned until_escape = spacing;
  for (std::size_t code = 0; code < codes; code += 2) {
    const bool last_alone = code + 1 == codes;
    const bool escape = until_escape-- == 0;
    if (escape) until_escape = spacing + static_cast<unsigned>(rng() % 3) - 1;
    const bool high_escaped = escape && rng() % 2;
    const bool low_escaped = escape && !high_escaped && !last_alone;
    const unsigned high = high_escaped ? kEscape : rng() % 15;
    const unsigned low = low_escaped ? kEscape : last_alone ? rng() % 16 : rng() % 15;
    stream.push_back(static_cast<std::uint8_t>(high << 4 | low));
    if (high_escaped || low_escaped) append_extension(rng, stream);
  }
  return stream;
}

TEST(DecoderPaths, MatchTheOracleWhereEscapesInterruptRunsOfNibbles) {
  // A path may read runs of nibble codes 16, 32 or 64 code bytes at a time:
  // escapes at every place within such a stretch and either side of its ends.
  std::mt19937 rng(1616);
  for (const Shape shape : std::vector<Shape>{{64, 160}, {1, 9001}, {3, 181}, {5, 4097}, {1, 130}})
    for (const unsigned spacing : {1u, 2u, 7u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 250u, 5000u}) {
      const std::size_t codes = code_count(shape.channels, shape.frames);
      expect_every_path_matches_the_oracle(
          with_scales(rng, "nibble runs, escapes " + std::to_string(spacing) + " code bytes apart", shape,
                      nibble_runs_stream(rng, codes, spacing)));
    }
}

TEST(DecoderPaths, MatchTheOracleOnTheMixedFormSignal) {
  // The benchmark's signal of every form, in its blocks of both sizes.
  std::mt19937 rng(42);
  for (const std::int16_t frames : {160, 4096}) {
    const inputs::Input input = inputs::mixed_form_blocks(frames);
    const Shape shape{input.channel_count, input.frame_count};
    const std::vector<std::int16_t> offsets(shape.channels, 0);
    for (std::size_t block = 0; block < input.blocks.size(); block += frames == 160 ? 9 : 1)
      expect_every_path_matches_the_oracle(with_scales(
          rng, "mixed-form signal", shape,
          oracle_stream(shape.channels, shape.frames, offsets.data(), input.blocks[block].data())));
  }
}

// A group of the given extension lengths (0 for a nibble code), its
// extensions drawn from every form the reader accepts of those lengths.
void append_group(std::mt19937& rng, Bytes& stream, int first_length, int second_length) {
  const auto code = [&rng](int length) { return length == 0 ? rng() % 15 : unsigned{kEscape}; };
  stream.push_back(static_cast<std::uint8_t>(code(first_length) << 4 | code(second_length)));
  for (const int length : {first_length, second_length}) {
    if (length == 0) continue;
    while (true) {
      Bytes extension;
      append_extension(rng, extension);
      if (static_cast<int>(extension.size()) != length) continue;
      stream.insert(stream.end(), extension.begin(), extension.end());
      break;
    }
  }
}

TEST(DecoderPaths, MatchTheOracleWithEveryGroupAtAWindowsEnd) {
  // A window of a parser for every form ends a fixed number of positions
  // from its first code byte: a group of each of the 16 layouts there, its
  // code byte a few positions either side of the end of the window, with a
  // full window's codes after it, or with the stream ending soon after it
  // against an unreadable page. The window opens with a three-byte
  // extension, so that a run reader or a narrow parser leaves it to the
  // parser for every form. The short window that follows one of few
  // extensions is tested after a first window of nibble codes.
  struct Window {
    std::size_t start;  // after a first window of nibble codes, or 0
    std::size_t positions;
  };
  std::mt19937 rng(1024);
  std::vector<Window> windows = {{0, detail::kAnyFormWindow},
                                 {detail::kAnyFormWindow, detail::kSparseWindow}};
#if OSTREVAN_X86
  windows.push_back({0, detail::kAvx2AnyFormWindow});
#endif
  for (const Window window : windows)
    for (int layout = 0; layout < 16; ++layout)
      for (std::size_t at = window.start + window.positions - 8; at <= window.start + window.positions + 8;
           ++at)
        for (const bool stream_ends_soon : {false, true}) {
          Bytes stream;
          std::size_t groups = 0;
          const auto add = [&](int first_length, int second_length) {
            append_group(rng, stream, first_length, second_length);
            ++groups;
          };
          const auto add_any = [&] { add(static_cast<int>(rng() % 4), static_cast<int>(rng() % 4)); };
          if (window.start > 0) {
            add(3, 0);
            while (stream.size() < window.start) add(0, 0);
          }
          add(3, static_cast<int>(rng() % 4));
          while (stream.size() + 7 < at) add_any();
          while (stream.size() < at) add(0, 0);
          add(layout >> 2, layout & 3);
          const std::size_t groups_after = stream_ends_soon ? rng() % 4 : 2 * window.positions;
          for (std::size_t group = 0; group < groups_after; ++group) add_any();
          const std::string label = "layout " + std::to_string(layout) + " at " + std::to_string(at) +
                                    (stream_ends_soon ? ", the stream ending soon after" : "");
          const Block block =
              with_scales(rng, label, {1, static_cast<std::int16_t>(2 * groups)}, std::move(stream));
          expect_every_path_matches_the_oracle(block);
          if (!stream_ends_soon) continue;
          const std::vector<double> want = decode(block, block.stream.data(), nullptr);
          GuardedBuffer guarded(block.stream.size());
          std::memcpy(guarded.data(), block.stream.data(), block.stream.size());
          for (const CodingPath* path : rows_with_own(&CodingPath::decode))
            ASSERT_TRUE(same_bits(decode(block, guarded.data(), path), want))
                << path->name << " path, " << label;
          for (const CodingPath* path : rows_with_own(&CodingPath::decode_values))
            expect_checked_outputs(block, std::span<const std::uint8_t>(guarded.data(), block.stream.size()),
                                   *path, checked_want(block), false);
        }
}

TEST(DecoderPaths, MatchTheOracleWhereNoCodeIsRead) {
  // frame_count 0 and a negative channel_count leave values alone; no
  // channels turn the whole of values into its square roots.
  std::mt19937 rng(5);
  const Bytes no_stream;
  for (const Shape shape : std::vector<Shape>{{3, 0}, {0, 0}, {-1, 4}, {-300, 0}, {0, 1}, {0, 7}, {0, 300}}) {
    Block block = with_scales(rng, "no codes", {0, shape.frames}, no_stream);
    block.shape = shape;
    block.scales.assign(4, 2.0f);
    expect_every_path_matches_the_oracle(block);
  }
}

// Blocks of `frames` frames from the recording, every third one.
void expect_every_path_matches_the_oracle_on(const std::vector<std::int16_t>& recording,
                                             std::initializer_list<std::int16_t> block_frames) {
  std::mt19937 rng(64);
  const std::vector<std::int16_t> offsets(kRecordingChannels, 0);
  for (const std::int16_t frames : block_frames) {
    const std::size_t block_samples = static_cast<std::size_t>(kRecordingChannels) * frames;
    for (std::size_t start = 0; start + block_samples <= recording.size(); start += block_samples * 3) {
      const std::vector<std::int16_t> samples(recording.begin() + start,
                                              recording.begin() + start + block_samples);
      const Shape shape{kRecordingChannels, frames};
      expect_every_path_matches_the_oracle(
          with_scales(rng, "recording", shape,
                      oracle_stream(shape.channels, shape.frames, offsets.data(), samples.data())));
    }
  }
}

// Blocks of one second, of the excerpt's four, and, of the whole recording,
// of 4096 and 9760 frames.
TEST(DecoderPaths, MatchTheOracleOnTheRecording) {
  expect_every_path_matches_the_oracle_on(
      load_recording_or_excerpt(), {kRecordingFramesPerSecond, 4 * kRecordingFramesPerSecond, 4096, 9760});
}

TEST(DecoderPaths, ReadNothingPastTheLastExtension) {
  std::mt19937 rng(31337);
  for (int round = 0; round < 300; ++round) {
    const auto frames = static_cast<std::int16_t>(1 + rng() % 1500);
    const Shape shape{static_cast<std::int16_t>(1 + rng() % 2), frames};
    const std::size_t codes = code_count(shape.channels, shape.frames);
    // Nibbles alone make the shortest stream the counts allow; lone escapes
    // among runs of nibbles are read inside a run, so a cut may fall in one.
    Bytes stream = round % 4 == 0   ? reader_form_stream(rng, codes, 0)
                   : round % 4 == 1 ? reader_form_stream(rng, codes, static_cast<unsigned>(rng() % 17))
                   : round % 4 == 2 ? mostly_narrow_stream(rng, codes, rng() % 500, 1 + rng() % 20)
                                    : nibble_runs_stream(rng, codes, 16 + static_cast<unsigned>(rng() % 100));
    Block block = with_scales(rng, "stream against an unreadable page", shape, std::move(stream));
    const std::vector<double> want = decode(block, block.stream.data(), nullptr);
    GuardedBuffer guarded(block.stream.size());
    if (!block.stream.empty()) std::memcpy(guarded.data(), block.stream.data(), block.stream.size());
    const std::uint8_t* at_end = guarded.data();
    for (const CodingPath* path : rows_with_own(&CodingPath::decode))
      ASSERT_TRUE(same_bits(decode(block, at_end, path), want)) << path->name << " path";
    // The checked decoder, given the whole stream, then cut at a random byte,
    // one short and against the page each time.
    const CheckedWant checked = checked_want(block);
    const std::size_t cut = rng() % block.stream.size();
    for (const std::size_t size : {block.stream.size(), cut, block.stream.size() - 1}) {
      GuardedBuffer shortened(size);
      if (size > 0) std::memcpy(shortened.data(), block.stream.data(), size);
      for (const CodingPath* path : rows_with_own(&CodingPath::decode_values))
        expect_checked_outputs(block, std::span<const std::uint8_t>(shortened.data(), size), *path, checked,
                               size < block.stream.size());
    }
  }
}

}  // namespace
}  // namespace ostrevan::test
