// The C++ interface of Ostrevan's codec, in namespace ostrevan: the plain
// calls as the DLL has them and the checked calls, with the same contracts as
// the C interface of <ostrevan.h>. Link Ostrevan::codec, the static codec.
//
// A block is K channels (channel_count) of F values (frame_count), N = K x F
// samples in all. Its stream carries no header, count or length: keep the
// two counts and the stream's length with it. The stream's byte format is
// docs/FORMAT.md in the library's sources.
//
// Every function is reentrant: it shares nothing, allocates nothing, throws
// nothing and keeps nothing between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrevan {

// ---- The plain calls ----

// The largest stream the checked calls accept counts for: 1..kLargestCount.
inline constexpr int kLargestCount = 32767;

// The largest stream a block of these counts can give, ceil(N / 2) code bytes
// and a three-byte extension for every code: the room compress_checked
// needs. 0 when a count is outside 1..kLargestCount.
constexpr std::size_t stream_bound(int channel_count, int frame_count) noexcept {
  if (channel_count < 1 || channel_count > kLargestCount || frame_count < 1 || frame_count > kLargestCount)
    return 0;
  const std::size_t codes = static_cast<std::size_t>(channel_count) * static_cast<std::size_t>(frame_count);
  return (codes + 1) / 2 + 3 * codes;
}

// The caller's buffer for compress: the largest stream plus the one byte that
// the reported length counts beyond it; 1 when either count is not positive.
constexpr std::size_t compress_capacity(std::int16_t channel_count, std::int16_t frame_count) noexcept {
  return stream_bound(channel_count, frame_count) + 1;
}

// Packs K x F interleaved samples (the sample of channel k in frame f at
// samples[f * K + k]) less each channel's offset into `packed`, which holds at
// least compress_capacity(K, F) bytes. Returns the reported length: the bytes
// produced plus one. The byte at the last counted position is not written,
// so the caller's buffer keeps whatever it held there. When K x F is not
// positive nothing is read or written and the result is 1.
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
// read or written.
void decompress(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                double* values, const float* channel_scales) noexcept;

// ---- The checked calls ----
//
// One order everywhere: the counts (channels, then frames, as int, each
// 1..kLargestCount; anything else is count_out_of_range, never narrowed to
// 16 bits), then the input, then the per-channel parameters, then the output.
// The buffers come as spans that describe them truthfully; nothing outside a
// span is read or written. Statuses are found in this order: a count out of
// range, a bad layout, a buffer too small, a stream too short.

// What a checked function found; the numbers are the C interface's.
enum class Status {
  ok,
  stream_too_short,    // the stream ends before the codes of these counts do
  count_out_of_range,  // a count is outside 1..kLargestCount
  buffer_too_small,    // an output or input buffer is shorter than the counts need
  null_pointer,        // (the C interface) a pointer that must point at data is null
  bad_layout,          // the strides put two samples in one element
};

// A fixed English sentence for each status, never null; "unknown status" for
// a value outside the enumeration.
const char* status_text(Status status) noexcept;

// Where the sample of channel k in frame f lies in an array of samples:
// samples[k * channel_stride + f * frame_stride], strides counted in samples
// (not bytes). A layout is valid when, ignoring a dimension of count 1, the
// smaller stride is at least 1 and the larger at least the count of the
// smaller-stride dimension times the smaller stride: no two samples share an
// element. The array must reach the last sample, (K - 1) x channel_stride +
// (F - 1) x frame_stride + 1 elements; the elements between the samples are
// neither read nor written.
struct SampleLayout {
  std::size_t channel_stride;
  std::size_t frame_stride;

  // A (frames, channels) array in C order (or (channels, frames) in Fortran
  // order): frame after frame, as compress takes them.
  static constexpr SampleLayout interleaved(int channel_count) noexcept {
    return {1, static_cast<std::size_t>(channel_count)};
  }
  // A (channels, frames) array in C order (or (frames, channels) in Fortran
  // order): channel after channel.
  static constexpr SampleLayout channel_major(int frame_count) noexcept {
    return {static_cast<std::size_t>(frame_count), 1};
  }
};

struct PackResult {
  Status status;
  std::size_t size;  // the stream's own length in bytes (not plus one); 0 unless status is ok
};

// compress with its obligations checked, from samples in any valid layout:
// `channel_offsets` holds at least K offsets or none at all (then every offset
// is 0), `stream` at least stream_bound(K, F) bytes. Writes the stream's
// bytes and no other, and reports their number; the bytes of `stream` after
// them keep what they held. The stream is the same bytes whatever the layout.
// On an error nothing is read or written.
PackResult compress_checked(int channel_count, int frame_count, std::span<const std::int16_t> samples,
                            SampleLayout layout, std::span<const std::int16_t> channel_offsets,
                            std::span<std::uint8_t> stream) noexcept;

struct StreamExtent {
  Status status;
  std::size_t size;  // bytes the codes occupy; 0 unless status is ok
};

// How many bytes of `stream` the N = K x F codes occupy, measured without
// decoding, reading nothing outside the span; stream_too_short when they do
// not fit in it.
StreamExtent measure_stream(int channel_count, int frame_count,
                            std::span<const std::uint8_t> stream) noexcept;

// Whether decompress_values writes the magnitude row.
enum class MagnitudeRow { included, omitted };

// decompress with its obligations checked: `channel_scales` holds at least K
// scales; `values` at least (K + 1) x F doubles, or K x F with the magnitude
// row omitted. The magnitude row is zeroed here before it is summed into, so
// whatever `values` held on entry does not matter. The doubles are those
// decompress gives, bit for bit.
//
// On an argument error (counts, buffer sizes) nothing is written; when the
// stream ends before its codes do, the (K + 1) x F or K x F values are set to
// zero and stream_too_short returned, so no partial result is left behind.
Status decompress_values(int channel_count, int frame_count, std::span<const std::uint8_t> stream,
                         std::span<const float> channel_scales, std::span<double> values,
                         MagnitudeRow magnitude_row = MagnitudeRow::included) noexcept;

// The lossless inverse of compress_checked: the K x F samples exactly as they
// went in, each channel's offset added back modulo 65536, written where
// `layout` puts them in `samples` and nowhere else. `channel_offsets` holds
// at least K offsets or none (then every offset is 0). Errors as for
// decompress_values: nothing written on an argument error, the K x F samples
// zeroed (and only they) when the stream ends early.
Status decompress_samples(int channel_count, int frame_count, std::span<const std::uint8_t> stream,
                          std::span<const std::int16_t> channel_offsets, std::span<std::int16_t> samples,
                          SampleLayout layout) noexcept;

}  // namespace ostrevan
