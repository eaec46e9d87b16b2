// What every decoder path shares: the walk over a block a band at a time, the
// careful scalar reader, and the scalar stores. Internal to the codec.
//
// A path parses the stream into running values a window at a time until it
// holds a band's, then widens, scales and squares them into the rows a tile
// at a time. Parsing is serial (each code byte's position depends on
// every extension before it); the rest is not, so the two are kept apart.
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
//   band            adjacent channels (up to 8) taken together: the encoder puts their differences in code
//                   order together, the decoder stores their values together
//   tile            a band's values over 8 or 16 frames: in the encoder, differences turned from frames into
//                   channels in registers; in the decoder, values stored with their magnitudes in registers
//   extent          the bytes a block's codes occupy; the extent scan finds it without decoding (packed_size)
// and in the encoder:
//   stretch         the differences of whole channels put in code order at once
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
inline constexpr std::size_t kAnyFormWindow = 512;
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

// The running values of a band, bound for their rows.
struct Band {
  const std::int16_t* running;  // channel after channel, `frames` values each
  std::size_t channels;
  std::size_t frames;
  double* rows;                 // the first channel's row, at the band's first frame
  std::size_t row_length;       // F: from one row to the next
  double* magnitudes;           // the magnitude row, at the band's first frame
  const float* channel_scales;  // the first channel's
};

// Frames `first` and on of a band in the scalar way: each product exact, its
// square and the sum each rounded on their own, channel after channel.
inline void store_frames(const Band& band, std::size_t first) noexcept {
  for (std::size_t frame = first; frame < band.frames; ++frame) {
    double magnitude = band.magnitudes[frame];
    for (std::size_t channel = 0; channel < band.channels; ++channel) {
      const double scaled = band.running[channel * band.frames + frame] *
                            static_cast<double>(band.channel_scales[channel]);
      band.rows[channel * band.row_length + frame] = scaled;
      magnitude = scaled * scaled + magnitude;
    }
    band.magnitudes[frame] = magnitude;
  }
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

// Running values held for a band: up to 8 channels of up to 1,024 frames,
// fewer channels of longer blocks; a channel longer than this goes out in
// pieces. 16 KiB of stack, with the parsers' scratch at most 27 KiB in all
// (the public header states it), below the encoder's 34.
inline constexpr std::size_t kMostBandCodes = 8192;

// The walk over one block. A Path provides:
//   kMostReadCodes: the most codes its reader gives at once;
//   kMostBandChannels: the most channels its stores take together;
//   Reader: made once per block; read(in, codes_left, running_value, running)
//     gives the running values of at least one and at most kMostReadCodes of
//     the codes left, returning {codes, bytes};
//   store_band(band): the rows and the magnitude row of a band, the squares
//     added to the magnitudes in channel order;
//   take_square_roots(magnitudes, frames).
template <class Path>
void decode_block(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                  double* values, const float* channel_scales) noexcept {
  if (frame_count <= 0 || channel_count < 0) return;
  const auto frames = static_cast<std::size_t>(frame_count);
  const auto channels = static_cast<std::size_t>(channel_count);
  const std::size_t codes = code_count(channel_count, frame_count);
  double* const magnitudes = values + codes;
  const std::size_t band_channels =
      std::clamp<std::size_t>(kMostBandCodes / frames, 1, Path::kMostBandChannels);
  // A band's codes, then what the reader gave beyond them, kept for the next.
  alignas(64) std::int16_t running[kMostBandCodes + Path::kMostReadCodes];
  typename Path::Reader reader{};
  const std::uint8_t* in = packed;
  std::int16_t running_value = 0;
  std::size_t codes_left = codes;
  std::size_t held = 0;
  for (std::size_t first_channel = 0; first_channel < channels; first_channel += band_channels) {
    const std::size_t band_size = std::min(band_channels, channels - first_channel);
    for (std::size_t first_frame = 0; first_frame < frames;) {
      // A whole band, or a piece of one channel longer than the buffer.
      const std::size_t band_frames = std::min(frames - first_frame, kMostBandCodes);
      const std::size_t band_codes = band_size * band_frames;
      while (held < band_codes) {
        const ParsedWindow parsed = reader.read(in, codes_left, running_value, running + held);
        in += parsed.bytes;
        codes_left -= parsed.codes;
        held += parsed.codes;
      }
      Path::store_band({running, band_size, band_frames, values + first_channel * frames + first_frame, frames,
                        magnitudes + first_frame, channel_scales + first_channel});
      std::copy(running + band_codes, running + held, running);
      held -= band_codes;
      first_frame += band_frames;
    }
  }
  Path::take_square_roots(magnitudes, frames);
}

}  // namespace ostrevan::detail
