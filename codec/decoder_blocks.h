// What every decoder path shares: the walk over a block in chunks of codes,
// the careful scalar reader, and the cursor that lays running values out in
// rows. Internal to the codec.
//
// A path parses a window of the stream into running values, then widens,
// scales and squares them into the rows. Parsing is serial (each code byte's
// position depends on every extension before it); the rest is not, so the two
// are kept apart.
//
// The words for pieces of work (code byte, group, window, chain, band, ...)
// are those of docs/INTERNALS.md, each with one meaning.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/decoder_samples.h"
#include "codec/extension_reader.h"
#include "codec/packed_stream.h"

namespace ostrevan::detail {

// The window of a parser for every form: the SSE2 and SSSE3 paths'. The AVX2
// path's, taken when its narrow parser gives up, sets its own
// (kAvx2AnyFormWindow), with the same overread.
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

// What a reader may read from where it stands: the codes still to decode
// and the bytes that the caller guarantees may be read.
//   decompress's caller guarantees a whole stream, so its readers get
//   kUnlimitedBytes and rely on the codes' own bound: a code byte is followed
//   by at least one more byte for every two codes after it.
//   The checked decoder's caller guarantees only its span, which may end
//   before the codes do; its readers get what is left of the span, and a
//   reader that finds the codes running past it says so (no codes read).
// A vector reader takes a window only where both bounds allow it; the scalar
// reader checks every byte against bytes_left.
struct ReadLimit {
  std::size_t codes_left;
  std::size_t bytes_left;
};
inline constexpr std::size_t kUnlimitedBytes = SIZE_MAX;

// The bytes from `in` that both bounds guarantee: the ceil(codes_left / 2)
// code bytes of the codes left, at most bytes_left.
constexpr std::size_t certain_bytes(const ReadLimit& limit) noexcept {
  return std::min((limit.codes_left + 1) / 2, limit.bytes_left);
}

// The window of at most `most_positions` (a multiple of 16) that a parser
// for every form may take within `limit`, or 0 when too little is left and
// the scalar reader must finish. A window of w positions plus its overread is
// safe while both floor(codes_left / 2) and bytes_left are at least
// w + kAnyFormOverread; the first also keeps the codes that start in the
// window fewer than those left. Windows are multiples of 16 positions.
constexpr std::size_t safe_window(const ReadLimit& limit,
                                  std::size_t most_positions = kAnyFormWindow) noexcept {
  const std::size_t bytes = std::min(limit.codes_left / 2, limit.bytes_left);
  if (bytes < kAnyFormOverread + 16) return 0;
  return std::min(most_positions, (bytes - kAnyFormOverread) & ~std::size_t{15});
}

// Applies one code, reading its extension (if any) at `in` within
// `bytes_left`; false when the extension does not fit there.
inline bool apply_code(int code, const std::uint8_t*& in, std::size_t& bytes_left,
                       std::int16_t& running_value) noexcept {
  if (code != kEscape) {
    running_value = wrapping_add(running_value, code - kNibbleBias);
    return true;
  }
  if (bytes_left == 0) return false;
  const auto length = static_cast<std::size_t>(extension_length(in[0]));
  if (length > bytes_left) return false;
  running_value = wrapping_add(running_value, read_extension(in).difference);
  in += length;
  bytes_left -= length;
  return true;
}

// Decodes `count` codes from the code byte at `in`, high nibble first, into
// `running` (the running value after each code), reading no more than
// `bytes_left` bytes. Reads exactly the bytes that these codes occupy; for an
// odd count the last low nibble is not looked at. Returns the position after
// them, or nullptr when they do not fit in bytes_left (running_value and
// `running` then hold no result).
inline const std::uint8_t* decode_codes(const std::uint8_t* in, std::size_t count, std::size_t bytes_left,
                                        std::int16_t& running_value, std::int16_t* running) noexcept {
  std::int16_t value = running_value;
  for (std::size_t code = 0; code < count; code += 2) {
    if (bytes_left == 0) return nullptr;
    const std::uint8_t code_byte = *in++;
    --bytes_left;
    if (!apply_code(code_byte >> 4, in, bytes_left, value)) return nullptr;
    running[code] = value;
    if (code + 1 < count) {
      if (!apply_code(code_byte & 0x0F, in, bytes_left, value)) return nullptr;
      running[code + 1] = value;
    }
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
  double* row;  // at the segment's first frame
  double scale;
  std::size_t length;
};

inline Segment next_segment(const OutputCursor& out, std::size_t available) noexcept {
  const std::size_t length = std::min(available, out.frame_count - out.frame);
  return {out.values + out.channel * out.frame_count + out.frame,
          static_cast<double>(out.channel_scales[out.channel]), length};
}

inline void advance(OutputCursor& out, std::size_t length) noexcept {
  out.frame += length;
  if (out.frame == out.frame_count) {
    out.frame = 0;
    ++out.channel;
  }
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

// Frames `first` to `end` of a band in the scalar way: each product exact,
// its square and the sum each rounded on their own, channel after channel.
inline void store_frames(const Band& band, std::size_t first, std::size_t end) noexcept {
  for (std::size_t frame = first; frame < end; ++frame) {
    double magnitude = band.magnitudes[frame];
    for (std::size_t channel = 0; channel < band.channels; ++channel) {
      const double scaled =
          band.running[channel * band.frames + frame] * static_cast<double>(band.channel_scales[channel]);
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

// Up to kScalarPiece codes by the scalar reader; no codes when they run past
// limit.bytes_left.
inline ParsedWindow read_scalar_piece(const std::uint8_t* in, const ReadLimit& limit,
                                      std::int16_t& running_value, std::int16_t* running) noexcept {
  const std::size_t piece = std::min(limit.codes_left, kScalarPiece);
  const std::uint8_t* end = decode_codes(in, piece, limit.bytes_left, running_value, running);
  if (end == nullptr) return {0, 0};
  return {piece, static_cast<std::size_t>(end - in)};
}

// Reads a block's codes with `parse_window` (running values for every code
// byte that starts within `window` positions, ending on a whole code byte)
// while the limit is certain to hold a window and its overread, and with the
// scalar reader after. After a window of under one byte per code (a few
// extensions among runs of nibbles, closer together than a run reader takes
// inside a run) the next is kSparseWindow positions: a run reader ahead of
// it takes the nibbles that follow faster than any window.
inline constexpr std::size_t kSparseWindow = 64;

template <ParsedWindow (*parse_window)(const std::uint8_t* in, std::size_t window,
                                       std::int16_t& running_value, std::int16_t* running) noexcept>
class WindowReader {
 public:
  ParsedWindow read(const std::uint8_t* in, const ReadLimit& limit, std::int16_t& running_value,
                    std::int16_t* running) noexcept {
    if (const std::size_t window = safe_window(limit, window_)) {
      const ParsedWindow parsed = parse_window(in, window, running_value, running);
      window_ = parsed.bytes >= parsed.codes ? kAnyFormWindow : kSparseWindow;
      return parsed;
    }
    return read_scalar_piece(in, limit, running_value, running);
  }

 private:
  std::size_t window_ = kAnyFormWindow;
};

// Where a block's running values go. Each Output has
//   store(running, count): the next `count` running values, in code order;
//   finish(): once, after the last.
// An Output that holds running values has running() besides: where the
// reader puts the next ones, with room for the Path's kMostReadCodes.
//
// Rows of scaled doubles with the magnitude row summed into (the caller has
// zeroed or filled it). Each magnitude sums its frame's squares in channel
// order, so a channel's square cannot be added before the channels ahead of
// it are decoded: the running values of a band are held until the band is
// whole, then stored a tile at a time (Path::store_band), the tile's
// magnitudes loaded once, kept in registers across the band's channels and
// stored once. Bands are of up to kMostBandChannels channels, as many as
// kMostBandCodes running values hold; a channel longer than that goes out in
// pieces, a band of one channel each.
inline constexpr std::size_t kMostBandChannels = 8;
// 16 KiB of stack, most of what decompress uses in all (the public header
// states the figure that the stack test holds it to).
inline constexpr std::size_t kMostBandCodes = 8192;

template <class Path>
class ValuesAndMagnitudes {
 public:
  explicit ValuesAndMagnitudes(const OutputCursor& cursor) noexcept
      : cursor_(cursor),
        // A block of no frames has no codes, and no band.
        band_channels_(std::clamp<std::size_t>(kMostBandCodes / std::max<std::size_t>(cursor.frame_count, 1),
                                               1, kMostBandChannels)) {}

  std::int16_t* running() noexcept { return running_ + held_; }

  // The running values are already in place, at running().
  void store(const std::int16_t*, std::size_t count) noexcept {
    held_ += count;
    std::size_t stored = 0;
    while (cursor_.channel < cursor_.channel_count) {
      const Band band = next_band(stored);
      const std::size_t codes = band.channels * band.frames;
      if (held_ - stored < codes) break;
      Path::store_band(band);
      stored += codes;
      cursor_.frame += band.frames;
      if (cursor_.frame == cursor_.frame_count) {
        cursor_.frame = 0;
        cursor_.channel += band.channels;
      }
    }
    if (stored == 0) return;
    // What the reader gave beyond the last whole band, kept for the next.
    std::copy(running_ + stored, running_ + held_, running_);
    held_ -= stored;
  }

  void finish() noexcept { Path::take_square_roots(cursor_.magnitudes, cursor_.frame_count); }

 private:
  Band next_band(std::size_t stored) const noexcept {
    return {running_ + stored,
            std::min(band_channels_, cursor_.channel_count - cursor_.channel),
            std::min(cursor_.frame_count - cursor_.frame, kMostBandCodes),
            cursor_.values + cursor_.channel * cursor_.frame_count + cursor_.frame,
            cursor_.frame_count,
            cursor_.magnitudes + cursor_.frame,
            cursor_.channel_scales + cursor_.channel};
  }

  OutputCursor cursor_;  // at the next band's first channel and frame
  std::size_t band_channels_;
  std::size_t held_ = 0;  // running values held, from the next band's first
  alignas(64) std::int16_t running_[kMostBandCodes + Path::kMostReadCodes];
};

// Rows of scaled doubles alone.
template <class Path>
struct ValuesOnly {
  OutputCursor cursor;  // magnitudes unused
  void store(const std::int16_t* running, std::size_t count) noexcept {
    Path::store_rows(running, count, cursor);
  }
  void finish() noexcept {}
};

// The walk over one block of `codes` codes, reading no more than
// `packed_size` bytes (kUnlimitedBytes for decompress). A Path provides:
//   kMostReadCodes: the most codes its reader gives at once;
//   Reader: made once per block; read(in, limit, running_value, running)
//     gives the running values of at least one and at most kMostReadCodes of
//     the codes left, returning {codes, bytes}, or {0, 0} when the codes run
//     past limit.bytes_left;
//   store_band(band): the rows and the magnitude row of a band, the squares
//     added to the magnitudes in channel order;
//   store_rows(running, count, cursor): the rows alone;
//   take_square_roots(magnitudes, frames).
// Returns stream_too_short when the bytes end before the codes do; the output
// then holds a partial result that the caller clears.
template <class Output>
concept HoldsRunningValues = requires(Output& out) {
  out.running();
};

template <class Path, class Output>
StreamExtent decode_block(const std::uint8_t* packed, std::size_t packed_size, std::size_t codes,
                          Output& out) noexcept {
  // The walk's own room for the running values, where the output holds none.
  alignas(64) std::int16_t read[HoldsRunningValues<Output> ? 1 : Path::kMostReadCodes];
  typename Path::Reader reader{};
  const std::uint8_t* in = packed;
  std::size_t bytes_left = packed_size;
  std::int16_t running_value = 0;
  for (std::size_t codes_left = codes; codes_left > 0;) {
    std::int16_t* running = read;
    if constexpr (HoldsRunningValues<Output>) running = out.running();
    const ParsedWindow parsed = reader.read(in, ReadLimit{codes_left, bytes_left}, running_value, running);
    if (parsed.codes == 0) return {Status::stream_too_short, 0};
    out.store(running, parsed.codes);
    in += parsed.bytes;
    bytes_left -= parsed.bytes;
    codes_left -= parsed.codes;
  }
  out.finish();
  return {Status::ok, packed_size - bytes_left};
}

// The three ways a path decodes, over its Path: decompress (unchecked, the
// caller's stream whole) and the checked decoder's two outputs, whose
// arguments are already checked.
template <class Path>
struct PathDecoder {
  static void decompress(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                         double* values, const float* channel_scales) noexcept {
    if (frame_count <= 0 || channel_count < 0) return;
    const auto frames = static_cast<std::size_t>(frame_count);
    const std::size_t codes = code_count(channel_count, frame_count);
    ValuesAndMagnitudes<Path> out(
        {values, values + codes, channel_scales, frames, static_cast<std::size_t>(channel_count)});
    decode_block<Path>(packed, kUnlimitedBytes, codes, out);
  }

  static StreamExtent values(std::span<const std::uint8_t> packed, std::size_t channel_count,
                             std::size_t frame_count, const float* channel_scales, double* values,
                             MagnitudeRow magnitude_row) noexcept {
    const std::size_t codes = channel_count * frame_count;
    const OutputCursor cursor{values, values + codes, channel_scales, frame_count, channel_count};
    if (magnitude_row == MagnitudeRow::omitted) {
      ValuesOnly<Path> out{cursor};
      return decode_block<Path>(packed.data(), packed.size(), codes, out);
    }
    ValuesAndMagnitudes<Path> out(cursor);
    return decode_block<Path>(packed.data(), packed.size(), codes, out);
  }

  static StreamExtent samples(std::span<const std::uint8_t> packed, std::size_t channel_count,
                              std::size_t frame_count, const std::int16_t* channel_offsets,
                              std::int16_t* samples, SampleLayout layout) noexcept {
    Samples<Path> out(samples, layout, channel_offsets, channel_count, frame_count);
    return decode_block<Path>(packed.data(), packed.size(), channel_count * frame_count, out);
  }
};

}  // namespace ostrevan::detail
