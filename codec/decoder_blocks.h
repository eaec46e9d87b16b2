// What every decoder path shares: the walk over a block in chunks of codes,
// the careful scalar reader, and the cursor that lays running values out in
// rows. Internal to the codec.
//
// A path parses a window of the stream into running values, then widens,
// scales and squares them into the rows. Parsing is serial (each code byte's
// position depends on every extension before it); the rest is not, so the two
// are kept apart.
//
// The words for pieces of work, each with one meaning throughout the codec:
//   code            a nibble: a difference of -7..7, or the escape
//   code byte       two codes, the earlier one high
//   extension       the 1, 2 or 3 bytes that carry an escaped code's difference
//   group           a code byte and the extensions of its escaped codes: 1 to 7 bytes
//   step            from a code byte to the next: its group's length
//   position        a byte offset that a vector parser takes, as if a code byte started there, without
//                   knowing yet whether one does
//   window          the positions that one call of a vector parser, or of the vector extent scan, examines;
//                   each sets its own size (kAnyFormWindow, kNarrowWindow, kExtentWindow)
//   overread        the bytes past its window that such a call reads
//   pass            one sweep over a window that works out one thing at every position
//   chain           the code bytes that are really there, followed step by step
//   round           one turn of the loop that follows the chain
//   unit            four code bytes, eight codes, as the narrow parser takes them
//   run             consecutive codes of one kind (say, nibbles and one-byte extensions only)
//   piece           the codes that one call of the scalar reader decodes
//   running value   the 16-bit sum after each code
//   segment         running values bound for one row: one channel, one scale
//   extent          the bytes a block's codes occupy; the extent scan finds it without decoding (packed_size)
// and in the encoder:
//   stretch         the differences of whole channels put in code order at once
//   band            adjacent channels (4 or 8) whose differences are put in code order together
//   tile            a band's differences over 8 or 16 frames, turned from frames into channels in registers
//   batch           the codes that one step of a vector kernel codes
//   pair, quad      two codes (one code byte) and four (two code bytes), as the encoder stores them

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/packed_stream.h"

namespace ostrevan::detail {

// The window of a parser for every form (the SSE2 path's, and the AVX2 path's
// when the narrow parser gives up).
inline constexpr std::size_t kAnyFormWindow = 256;
// How far such a parser reads beyond the last position of its window: four
// of the longest groups a code byte opens (1 + 2 x 3 bytes each) and one
// vector's overhang.
inline constexpr std::size_t kAnyFormOverread = 50;
// Running values that one such window can give: two per code byte, and three code
// bytes more because a path may step over four code bytes at a time.
inline constexpr std::size_t kMostAnyFormCodes = 2 * kAnyFormWindow + 8;
// Codes the scalar reader decodes per call, even, so that only the block's
// last piece can end on a high nibble.
inline constexpr std::size_t kScalarPiece = 2 * kAnyFormWindow;

// The window a parser for every form may take with `codes_left` codes still to read,
// or 0 when too few are left and the scalar reader must finish. A code byte
// is followed by at least one more byte for every two codes after it, so at
// least ceil(codes_left / 2) bytes remain: a window of w positions plus its
// overread is safe while codes_left / 2 >= w + kAnyFormOverread. Windows are
// multiples of 16 positions.
constexpr std::size_t safe_window(std::size_t codes_left) noexcept {
  const std::size_t bytes_left = codes_left / 2;
  if (bytes_left < kAnyFormOverread + 16) return 0;
  return std::min(kAnyFormWindow, (bytes_left - kAnyFormOverread) & ~std::size_t{15});
}

struct Extension {
  int difference;
  int length;
};

// The reader's rule: the first byte alone picks the form. Reads only the
// bytes of that form.
inline Extension read_extension(const std::uint8_t* in) noexcept {
  const auto first = static_cast<std::int8_t>(in[0]);
  switch (extension_length(in[0])) {
    case 3: return {static_cast<std::int16_t>(static_cast<std::uint16_t>(in[1] | (in[2] << 8))), 3};
    case 2: return {first * (1 << kTwoByteShift) + static_cast<std::int8_t>(in[1]), 2};
    default: return {first, 1};
  }
}

inline std::int16_t apply_code(int code, const std::uint8_t*& in, std::int16_t running_value) noexcept {
  if (code != kEscape) return wrapping_add(running_value, code - kNibbleBias);
  const Extension extension = read_extension(in);
  in += extension.length;
  return wrapping_add(running_value, extension.difference);
}

// Decodes `count` codes from the code byte at `in`, high nibble first, into
// `running` (the running value after each code). Reads exactly the bytes that
// these codes occupy; for an odd count the last low nibble is not looked at.
// Returns the position after them.
inline const std::uint8_t* decode_codes(const std::uint8_t* in, std::size_t count, std::int16_t& running_value,
                                        std::int16_t* running) noexcept {
  std::int16_t value = running_value;
  std::size_t code = 0;
  for (; code + 1 < count; code += 2) {
    const std::uint8_t code_byte = *in++;
    value = apply_code(code_byte >> 4, in, value);
    running[code] = value;
    value = apply_code(code_byte & 0x0F, in, value);
    running[code + 1] = value;
  }
  if (code < count) {
    const std::uint8_t code_byte = *in++;
    value = apply_code(code_byte >> 4, in, value);
    running[code] = value;
  }
  running_value = value;
  return in;
}

// Where the next running values go: channel after channel, F to a row.
struct OutputCursor {
  double* values;
  double* magnitudes;  // the magnitude row, values + K x F
  const float* channel_scales;
  std::size_t frame_count;
  std::size_t channel_count;
  std::size_t channel = 0;
  std::size_t frame = 0;
};

// A run of values that share a row and a scale.
struct Segment {
  double* row;         // at the segment's first frame
  double* magnitudes;  // likewise
  double scale;
  std::size_t length;
};

inline Segment next_segment(const OutputCursor& out, std::size_t available) noexcept {
  const std::size_t length = std::min(available, out.frame_count - out.frame);
  return {out.values + out.channel * out.frame_count + out.frame, out.magnitudes + out.frame,
          static_cast<double>(out.channel_scales[out.channel]), length};
}

inline void advance(OutputCursor& out, std::size_t length) noexcept {
  out.frame += length;
  if (out.frame == out.frame_count) {
    out.frame = 0;
    ++out.channel;
  }
}

// One value in the scalar way: the exact product, its square and the sum each
// rounded on their own.
inline void store_value(std::int16_t running_value, const Segment& segment, std::size_t frame) noexcept {
  const double scaled = running_value * segment.scale;
  segment.row[frame] = scaled;
  segment.magnitudes[frame] = scaled * scaled + segment.magnitudes[frame];
}

struct ParsedWindow {
  std::size_t codes;
  std::size_t bytes;
};

// Up to kScalarPiece codes by the scalar reader.
inline ParsedWindow read_scalar_piece(const std::uint8_t* in, std::size_t codes_left, std::int16_t& running_value,
                                      std::int16_t* running) noexcept {
  const std::size_t piece = std::min(codes_left, kScalarPiece);
  return {piece, static_cast<std::size_t>(decode_codes(in, piece, running_value, running) - in)};
}

// Reads a block's codes with `parse_window` (running values for every code
// byte that starts within `window` positions, ending on a whole code byte)
// while the stream is certain to hold a window and its overread, and with the
// scalar reader after.
template <ParsedWindow (*parse_window)(const std::uint8_t* in, std::size_t window, std::int16_t& running_value,
                                       std::int16_t* running) noexcept>
struct WindowReader {
  ParsedWindow read(const std::uint8_t* in, std::size_t codes_left, std::int16_t& running_value,
                    std::int16_t* running) noexcept {
    if (const std::size_t window = safe_window(codes_left)) return parse_window(in, window, running_value, running);
    return read_scalar_piece(in, codes_left, running_value, running);
  }
};

// The walk over one block. A Path provides:
//   kMostReadCodes: the most codes its reader gives at once;
//   Reader: made once per block; read(in, codes_left, running_value, running)
//     gives the running values of at least one and at most kMostReadCodes of
//     the codes left, returning {codes, bytes};
//   store_values(running, count, out): the rows and the magnitude row;
//   take_square_roots(magnitudes, frames).
template <class Path>
void decode_block(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                  double* values, const float* channel_scales) noexcept {
  if (frame_count <= 0 || channel_count < 0) return;
  const auto frames = static_cast<std::size_t>(frame_count);
  const std::size_t codes = code_count(channel_count, frame_count);
  OutputCursor out{values, values + codes, channel_scales, frames, static_cast<std::size_t>(channel_count)};
  alignas(64) std::int16_t running[Path::kMostReadCodes];
  typename Path::Reader reader{};
  const std::uint8_t* in = packed;
  std::int16_t running_value = 0;
  for (std::size_t codes_left = codes; codes_left > 0;) {
    const ParsedWindow parsed = reader.read(in, codes_left, running_value, running);
    Path::store_values(running, parsed.codes, out);
    in += parsed.bytes;
    codes_left -= parsed.codes;
  }
  Path::take_square_roots(out.magnitudes, frames);
}

}  // namespace ostrevan::detail
