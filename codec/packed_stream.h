// Ostrevan's packed sample stream and the C++ API of its codec.
//
// A block is K channels (channel_count) of F values (frame_count), N = K x F
// codes in all, channel after channel, each the difference from a running
// value that wraps modulo 65536: a 4-bit code for -7..7, two to a code byte,
// or the escape and a one-, two- or three-byte extension after the code byte.
// The stream has no header, count or length; it makes sense only with the
// counts it was written with. docs/FORMAT.md describes it byte by byte, with
// the test vectors every build is held to; the constants below are its names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrevan {

inline constexpr int kNibbleBias = 7;            // nibble code = d + kNibbleBias
inline constexpr int kEscape = 15;               // nibble code announcing an extension
inline constexpr int kLargestNibbleStep = 7;     // |d| <= 7 fits a nibble
inline constexpr int kLargestOneByteStep = 127;  // |d| <= 127: one-byte form
inline constexpr int kSmallestTwoByteStep = -896;
inline constexpr int kLargestTwoByteStep = 1023;
inline constexpr int kTwoByteShift = 7;  // b0 = d >> 7, b1 = d & 0x7F
inline constexpr std::uint8_t kThreeByteMarker = 0x00;
inline constexpr int kLongestExtension = 3;

// The running value's arithmetic: every sum wraps modulo 65536 into the
// signed 16-bit range.
constexpr std::int16_t wrap16(std::int32_t value) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}
constexpr std::int16_t wrapping_add(std::int16_t a, std::int32_t b) noexcept {
  return wrap16(static_cast<std::int32_t>(a) + b);
}
constexpr std::int16_t wrapping_sub(std::int16_t a, std::int16_t b) noexcept {
  return wrap16(static_cast<std::int32_t>(a) - b);
}

// The reader's rule: the first byte of an extension alone tells its length.
constexpr int extension_length(std::uint8_t first_byte) noexcept {
  if (first_byte == kThreeByteMarker) return 3;
  const auto b0 = static_cast<std::int8_t>(first_byte);
  return (b0 >= -kLargestNibbleStep && b0 <= kLargestNibbleStep) ? 2 : 1;
}

// N = K x F, never narrowed to 16 bits; 0 when either count is not positive.
constexpr std::size_t code_count(std::int16_t channel_count, std::int16_t frame_count) noexcept {
  if (channel_count <= 0 || frame_count <= 0) return 0;
  return static_cast<std::size_t>(channel_count) * static_cast<std::size_t>(frame_count);
}

// The largest stream a block of these counts can give: ceil(N / 2) code bytes
// and a three-byte extension for every code.
constexpr std::size_t max_packed_size(std::int16_t channel_count, std::int16_t frame_count) noexcept {
  const std::size_t codes = code_count(channel_count, frame_count);
  return (codes + 1) / 2 + kLongestExtension * codes;
}

// The caller's minimum buffer for compress: the largest stream plus the one
// byte that the reported length counts beyond it.
constexpr std::size_t packed_capacity(std::int16_t channel_count, std::int16_t frame_count) noexcept {
  return max_packed_size(channel_count, frame_count) + 1;
}

// Packs K x F interleaved samples (the sample of channel k in frame f at
// samples[f * K + k]) less each channel's offset into `packed`, which holds at
// least packed_capacity(K, F) bytes. Returns the reported length: the bytes
// produced plus one. The byte at the last counted position is not written,
// so the caller's buffer keeps whatever it held there. When K x F is not
// positive nothing is read or written and the result is 1.
// Reentrant: it shares nothing and keeps nothing between calls.
std::size_t compress(std::int16_t channel_count, std::int16_t frame_count,
                     const std::int16_t* channel_offsets, const std::int16_t* samples,
                     std::uint8_t* packed) noexcept;

// Unpacks a stream of N = K x F codes into `values`, (K + 1) x F doubles:
// row k (element k * F + f) receives the value of channel k in frame f times
// channel_scales[k] widened to double; row K, the magnitude row, is added to
// (the caller passes it zeroed) and ends as, per frame, the square root of the
// sum over the channels, in channel order, of the squared scaled values. Every
// product, square, sum and root is rounded to double on its own.
//
// Reads exactly the bytes that the N codes occupy and not one more; the
// stream's length is the caller's to guarantee. With frame_count 0 nothing is
// read or written; with channel_count 0 the F elements of `values` are
// replaced by their square roots; with a negative channel_count nothing is
// read or written. Reentrant.
void decompress(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                double* values, const float* channel_scales) noexcept;

// The checked API. Every checked function takes the counts in one order,
// channels then frames, as int, and accepts 1..kLargestCount for each: a count
// outside that range is count_out_of_range, never narrowed to 16 bits. The
// buffers come as spans that describe them truthfully; nothing outside a span
// is read or written. Each is reentrant, like the functions above.

inline constexpr int kLargestCount = 32767;

// Where the sample of channel k in frame f lies in an array of samples:
// samples[k * channel_stride + f * frame_stride], strides counted in samples.
struct SampleLayout {
  std::size_t channel_stride;
  std::size_t frame_stride;

  // (frames, channels) in C order: frame after frame, as compress takes them.
  static constexpr SampleLayout interleaved(int channel_count) noexcept {
    return {1, static_cast<std::size_t>(channel_count)};
  }
  // (channels, frames) in C order: channel after channel.
  static constexpr SampleLayout channel_major(int frame_count) noexcept {
    return {static_cast<std::size_t>(frame_count), 1};
  }
};

// What a checked function found.
enum class Status {
  ok,
  stream_too_short,    // the stream ends before the codes of these counts do
  count_out_of_range,  // a count is outside 1..kLargestCount
  buffer_too_small,    // an output or input buffer is shorter than the counts need
  null_pointer,        // (the C interface) a pointer that must point at data is null
};

// A fixed English sentence for each status, never null; "unknown status" for
// a value outside the enumeration.
const char* status_text(Status status) noexcept;

struct StreamExtent {
  Status status;
  std::size_t size;  // bytes the codes occupy; meaningful when status is ok
};

// How many bytes of `packed` the N = K x F codes of a stream occupy, reading
// nothing outside the span; stream_too_short when they do not fit in it.
StreamExtent packed_size(std::span<const std::uint8_t> packed, int channel_count, int frame_count) noexcept;

struct PackResult {
  Status status;
  std::size_t size;  // the stream's own length in bytes (not plus one); meaningful when status is ok
};

// compress with its obligations checked and its result exact: `samples`
// holds at least K x F interleaved samples, `channel_offsets` at least K
// offsets or none at all (then every offset is 0), `packed` at least
// max_packed_size(K, F) bytes. Writes the stream's bytes and no other, and
// reports their number; the bytes of `packed` after them keep what they held.
// On an error nothing is read or written.
PackResult compress_checked(int channel_count, int frame_count, std::span<const std::int16_t> channel_offsets,
                            std::span<const std::int16_t> samples, std::span<std::uint8_t> packed) noexcept;

// Whether decompress_values writes the magnitude row.
enum class MagnitudeRow { included, omitted };

// decompress with its obligations checked, in the checked count order:
// `channel_scales` holds at least K scales; `values` at least (K + 1) x F
// doubles, or K x F with the magnitude row omitted. The magnitude row is
// zeroed here before it is summed into, so whatever `values` held on entry
// does not matter. The doubles are those decompress gives, bit for bit.
//
// Reads nothing outside the spans. On an argument error (counts, buffer
// sizes) nothing is written; when the stream ends before its codes do, the
// (K + 1) x F or K x F values are set to zero and stream_too_short returned,
// so no partial result is left behind.
Status decompress_values(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                         std::span<const float> channel_scales, std::span<double> values,
                         MagnitudeRow magnitude_row = MagnitudeRow::included) noexcept;

// The lossless inverse of compress: the K x F interleaved samples (the sample
// of channel k in frame f at samples[f * K + k]) exactly as they went in,
// each channel's offset added back modulo 65536. `channel_offsets` holds at
// least K offsets or none (then every offset is 0); `samples` at least K x F.
// Errors as for decompress_values: nothing written on an argument error, the
// K x F samples zeroed when the stream ends early.
Status decompress_samples(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                          std::span<const std::int16_t> channel_offsets,
                          std::span<std::int16_t> samples) noexcept;

}  // namespace ostrevan
