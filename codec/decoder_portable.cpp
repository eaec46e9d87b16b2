// The decoder in plain C++, for any processor: the scalar reader throughout.
#include <cmath>

#include "codec/coding_path_template.h"
#include "codec/decoder_blocks.h"

namespace ostrevan::detail {
namespace {

// Supplies the scalar steps that PathDecoder is instantiated with, and wraps that instantiation in
// three entry points: one for values without a status, one for values and one for samples that
// return one. Differences are read into 16-bit running values, which are then scaled into doubles
// or interleaved as samples. Nothing here keeps state between calls: the running value, output
// cursor and magnitudes all belong to the caller and are passed in.
struct Portable {
  static constexpr std::size_t kMostReadCodes = kScalarPiece;
  struct Reader {
    ParsedWindow read(const std::uint8_t* in, const ReadLimit& limit, std::int16_t& running_value,
                      std::int16_t* running) noexcept {
      return read_scalar_piece(in, limit, running_value, running);
    }
  };

  // Channel after channel, each square added to its frame's magnitude in
  // channel order as the plain decoder adds them; row by row, so that each
  // row is written in one sweep.
  static void store_band(const Band& band) noexcept {
    // Running values are packed `frames` apart, but output rows lie `row_length` apart, so a band
    // may fill just part of each row.
    for (std::size_t channel = 0; channel < band.channels; ++channel) {
      const std::int16_t* running = band.running + channel * band.frames;
      double* row = band.rows + channel * band.row_length;
      const double scale = band.channel_scales[channel];
      for (std::size_t frame = 0; frame < band.frames; ++frame) {
        const double scaled = running[frame] * scale;
        row[frame] = scaled;
        // Adds to what earlier channels left, so the magnitudes need a starting value beforehand.
        // Floating-point sums depend on order; swapping the loops' channel order could change the
        // last bits. A running value of 3 at scale 0.5 stores 1.5 and adds 2.25.
        band.magnitudes[frame] = scaled * scaled + band.magnitudes[frame];
      }
    }
  }

  static void store_rows(const std::int16_t* running, std::size_t count, OutputCursor& out) noexcept {
    while (count > 0) {
      // One run may span several segments, each with its own row and scale: 10 values with 6
      // fitting the first segment go out as 6, then 4.
      const Segment segment = next_segment(out, count);
      for (std::size_t frame = 0; frame < segment.length; ++frame)
        segment.row[frame] = running[frame] * segment.scale;
      running += segment.length;
      count -= segment.length;
      // Moves the cursor only after the segment is written, so the next segment, or the next call,
      // continues from there.
      advance(out, segment.length);
    }
  }

  // Works in place, so it must run once, after the last channel's squares are in.
  static void take_square_roots(double* magnitudes, std::size_t frames) noexcept {
    for (std::size_t frame = 0; frame < frames; ++frame) magnitudes[frame] = std::sqrt(magnitudes[frame]);
  }

  static void interleave(const StagedChannels& staged, const InterleavedRows& rows) noexcept {
    interleave_scalar(staged, rows);
  }
};

}  // namespace

const CodingPath kPortablePath =
    coding_path<Portable>(InstructionSet::portable, "portable", kPortableKernels, scan_extent_portable);

}  // namespace ostrevan::detail
