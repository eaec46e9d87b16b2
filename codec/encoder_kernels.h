// The pieces each coding path of the encoder supplies, and the scalar helpers
// that every path shares.
//
// The encoder works in two steps. It first turns a stretch of the input into
// differences in code order (channel-major), in a buffer on the stack: for
// every frame but the first, a difference is the sample less the same
// channel's sample one frame earlier (the offsets cancel); the first frame's
// differences are worked out by the driver. It then codes those differences
// in batches whose stores may run past the bytes a batch produces; a batch is
// coded only while enough codes follow it that later output is certain to
// overwrite the overrun (every two codes write at least one code byte). The
// last codes of the block are written byte by byte, so nothing is written at
// or after the end of the stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/instruction_sets.h"
#include "codec/packed_stream.h"

namespace ostrevan::detail {

// Differences per stretch: 32 KiB on the stack, modest for a host's thread.
// Twice that, which lets blocks of 4,096 frames go eight channels at a time,
// was not worth the stack.
inline constexpr std::size_t kStretchCodes = 16384;
// Room before a stretch for the codes that the last one could not yet code;
// fewer than a batch plus the codes that must follow a batch.
inline constexpr std::size_t kCarriedCodes = 64;
// A band: adjacent channels that the vector paths load together.
inline constexpr std::size_t kWideBand = 8;
inline constexpr std::size_t kNarrowBand = 4;

// The channels of a band whose rows of differences are wanted. Row r (0 <= r
// < row_count) is channel first_row + r of the band; with c = (first_row + r)
// x channel_stride, rows[r * F + f] = samples[c + f * frame_stride] -
// samples[c + (f - 1) * frame_stride] for f >= 1, and rows[r * F] =
// first_differences[r]. A band lies inside the block, so it starts before the
// rows' first channel where a whole band from there would run past the last.
struct ChannelBand {
  const std::int16_t* samples;  // the band's first channel in frame 0
  std::size_t channel_stride;   // from one channel to the next
  std::size_t frame_stride;     // from one frame to the next
  std::size_t frame_count;
  std::size_t width;  // channels loaded: kNarrowBand or kWideBand
  std::size_t first_row;
  std::size_t row_count;  // 1 to width - first_row
};

struct EncoderKernels {
  // Codes per batch (even, so that no code byte is split between batches).
  std::size_t batch_codes;
  // Codes that must still follow a batch: at least twice the bytes that a
  // batch's widest store can write beyond what it produces.
  std::size_t codes_after_batch;

  // Writes the rows of differences that `band` asks for, row after row,
  // each frame_count long. Only for bands whose channels are adjacent
  // (channel_stride 1), which a path loads a frame at a time; the driver
  // takes every other band one difference at a time.
  void (*difference_rows)(const ChannelBand& band, const std::int16_t* first_differences,
                          std::int16_t* rows) noexcept;

  // Codes `count` differences (a multiple of batch_codes) starting with a
  // high nibble and returns the position after them.
  std::uint8_t* (*code_batches)(const std::int16_t* differences, std::size_t count,
                                std::uint8_t* out) noexcept;
};

// Each coding path's kernels, made in its own file.
extern const EncoderKernels kPortableKernels;
#if OSTREVAN_X86
extern const EncoderKernels kSse2Kernels;
extern const EncoderKernels kSsse3Kernels;
extern const EncoderKernels kAvx2Kernels;
#endif

// One channel's differences for frames first_frame (at least 1) to end_frame:
// row[f - first_frame] = channel[f * frame_stride] - channel[(f - 1) *
// frame_stride]. For the portable path and whatever frames a vector path
// leaves over; where the channel's samples are adjacent (frame_stride 1) the
// compiler turns it into vector subtractions.
void difference_row(const std::int16_t* channel, std::size_t frame_stride, std::size_t first_frame,
                    std::size_t end_frame, std::int16_t* row) noexcept;

// The rows of `band`, whatever its strides, one difference at a time: the
// portable path's, a vector path's for blocks shorter than its tiles, and
// every path's for bands whose channels are not adjacent.
void difference_rows_one_by_one(const ChannelBand& band, const std::int16_t* first_differences,
                                std::int16_t* rows) noexcept;

// An escaped difference's extension bytes, first byte lowest, with its length
// (0 for a nibble code) in the top byte, where a four-byte store puts it in a
// byte that later output overwrites.
constexpr std::uint32_t extension_word(int difference) noexcept {
  const bool fits_nibble = difference >= -kLargestNibbleStep && difference <= kLargestNibbleStep;
  const bool fits_one_byte = difference >= -kLargestOneByteStep && difference <= kLargestOneByteStep;
  const bool fits_two_bytes = difference >= kSmallestTwoByteStep && difference <= kLargestTwoByteStep;
  const auto bits = static_cast<std::uint32_t>(difference) & 0xFFFF;
  const std::uint32_t two_bytes = ((bits >> kTwoByteShift) & 0xFF) | ((bits & 0x7F) << 8);
  const std::uint32_t bytes = fits_one_byte ? (bits & 0xFF) : fits_two_bytes ? two_bytes : bits << 8;
  const std::uint32_t length = 3u - fits_nibble - fits_one_byte - fits_two_bytes;
  return bytes | length << 24;
}

constexpr std::uint32_t nibble_code(int difference) noexcept {
  const bool fits_nibble = difference >= -kLargestNibbleStep && difference <= kLargestNibbleStep;
  return fits_nibble ? static_cast<std::uint32_t>(difference + kNibbleBias) : kEscape;
}

// Four bytes at `out`, lowest first; compilers make this one store.
inline void store_word(std::uint8_t* out, std::uint32_t word) noexcept {
  out[0] = static_cast<std::uint8_t>(word);
  out[1] = static_cast<std::uint8_t>(word >> 8);
  out[2] = static_cast<std::uint8_t>(word >> 16);
  out[3] = static_cast<std::uint8_t>(word >> 24);
}

// Codes one pair from its code byte and two extension words. Writes up to
// four bytes past the returned position.
inline std::uint8_t* store_pair(std::uint8_t* out, std::uint32_t code_byte, std::uint32_t first_word,
                                std::uint32_t second_word) noexcept {
  out[0] = static_cast<std::uint8_t>(code_byte);
  store_word(out + 1, first_word);
  out += 1 + (first_word >> 24);
  store_word(out, second_word);
  return out + (second_word >> 24);
}

// What store_pair can write past the position it returns.
inline constexpr std::size_t kPairOverrun = 4;

// The portable path's batches: store_pair over `count` (even) differences.
std::uint8_t* code_pairs(const std::int16_t* differences, std::size_t count, std::uint8_t* out) noexcept;

}  // namespace ostrevan::detail
