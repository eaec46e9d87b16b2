// The checked decoder: packed_size, decompress_values and decompress_samples.
#include <algorithm>

#include "checked_arguments.h"
#include "decoder_blocks.h"
#include "instruction_sets.h"
#include "packed_stream.h"
#include "stream_extent.h"

namespace ostrevan {
namespace {

// Where the `codes` codes of the stream at `packed` end, or stream_too_short.
StreamExtent measure_stream(std::span<const std::uint8_t> packed, std::size_t codes) noexcept {
  const std::size_t end = packed.size();
  std::size_t position = 0;
  std::size_t code = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (detail::best_instruction_set() == detail::InstructionSet::avx2) {
    const detail::SkippedCodes skipped = detail::skip_codes_avx2(packed.data(), end, codes);
    position = skipped.bytes;
    code = skipped.codes;
  }
#endif
  for (; code < codes; code += 2) {
    if (position >= end) return {Status::stream_too_short, 0};
    const std::uint8_t code_byte = packed[position++];
    const bool second_code = code + 1 < codes;
    const int escapes = ((code_byte >> 4) == kEscape) + (second_code && (code_byte & 0x0F) == kEscape);
    for (int escape = 0; escape < escapes; ++escape) {
      if (position >= end) return {Status::stream_too_short, 0};
      position += static_cast<std::size_t>(extension_length(packed[position]));
      if (position > end) return {Status::stream_too_short, 0};
    }
  }
  return {Status::ok, position};
}

// Calls store(code index, running value) for each of the `codes` codes of a
// stream already measured, in code order.
template <class Store>
void for_each_running_value(const std::uint8_t* in, std::size_t codes, Store store) noexcept {
  std::int16_t running[detail::kScalarPiece];
  std::int16_t running_value = 0;
  for (std::size_t code = 0; code < codes;) {
    const detail::ParsedWindow piece = detail::read_scalar_piece(in, codes - code, running_value, running);
    for (std::size_t i = 0; i < piece.codes; ++i) store(code + i, running[i]);
    in += piece.bytes;
    code += piece.codes;
  }
}

}  // namespace

StreamExtent packed_size(std::span<const std::uint8_t> packed, int channel_count, int frame_count) noexcept {
  if (!detail::counts_in_range(channel_count, frame_count)) return {Status::count_out_of_range, 0};
  return measure_stream(packed, detail::checked_code_count(channel_count, frame_count));
}

Status decompress_values(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                         std::span<const float> channel_scales, std::span<double> values,
                         MagnitudeRow magnitude_row) noexcept {
  if (!detail::counts_in_range(channel_count, frame_count)) return Status::count_out_of_range;
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  const std::size_t codes = channels * frames;
  const std::size_t value_count = magnitude_row == MagnitudeRow::included ? codes + frames : codes;
  if (channel_scales.size() < channels || values.size() < value_count) return Status::buffer_too_small;
  const StreamExtent extent = measure_stream(packed, codes);
  if (extent.status != Status::ok) {
    std::fill_n(values.data(), value_count, 0.0);
    return extent.status;
  }
  if (magnitude_row == MagnitudeRow::included) {
    std::fill_n(values.data() + codes, frames, 0.0);
    decompress(packed.data(), detail::narrow_count(frame_count), detail::narrow_count(channel_count),
               values.data(), channel_scales.data());
  } else {
    // The product of a 16-bit value and a widened float is exact, as the
    // decoder's paths compute it.
    for_each_running_value(packed.data(), codes, [&](std::size_t code, std::int16_t running_value) {
      values[code] = running_value * static_cast<double>(channel_scales[code / frames]);
    });
  }
  return Status::ok;
}

Status decompress_samples(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                          std::span<const std::int16_t> channel_offsets, std::span<std::int16_t> samples) noexcept {
  if (!detail::counts_in_range(channel_count, frame_count)) return Status::count_out_of_range;
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  const std::size_t codes = channels * frames;
  const bool offsets_fit = channel_offsets.empty() || channel_offsets.size() >= channels;
  if (!offsets_fit || samples.size() < codes) return Status::buffer_too_small;
  const StreamExtent extent = measure_stream(packed, codes);
  if (extent.status != Status::ok) {
    std::fill_n(samples.data(), codes, std::int16_t{0});
    return extent.status;
  }
  for_each_running_value(packed.data(), codes, [&](std::size_t code, std::int16_t running_value) {
    const std::size_t channel = code / frames;
    const std::size_t frame = code % frames;
    const std::int16_t offset = channel_offsets.empty() ? std::int16_t{0} : channel_offsets[channel];
    samples[frame * channels + channel] = wrapping_add(offset, running_value);
  });
  return Status::ok;
}

}  // namespace ostrevan
