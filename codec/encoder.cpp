// compress(): walks the block in stretches of whole channels, turns each into
// differences in code order on the stack, and has the chosen path code them.
#include <algorithm>
#include <cstring>

#include "codec/coding_paths.h"
#include "codec/encoder_kernels.h"
#include "codec/packed_stream.h"

namespace ostrevan {
namespace detail {
namespace {

// Codes the last differences of the block one byte at a time, so that no
// store reaches the end of the stream.
std::uint8_t* code_exactly(const std::int16_t* differences, std::size_t count, std::uint8_t* out) noexcept {
  const auto write_extension = [&out](int difference) {
    const std::uint32_t word = extension_word(difference);
    for (std::uint32_t byte = 0; byte < word >> 24; ++byte)
      *out++ = static_cast<std::uint8_t>(word >> 8 * byte);
  };
  for (std::size_t i = 0; i < count; i += 2) {
    std::uint8_t* code_byte = out++;
    std::uint32_t codes = nibble_code(differences[i]) << 4;
    write_extension(differences[i]);
    if (i + 1 < count) {
      codes |= nibble_code(differences[i + 1]);
      write_extension(differences[i + 1]);
    }
    *code_byte = static_cast<std::uint8_t>(codes);
  }
  return out;
}

// Holds the differences of one stretch and codes all it safely can, carrying
// the rest to the front of the buffer for the next stretch or the end.
class StretchCoder {
 public:
  StretchCoder(const EncoderKernels& kernels, std::size_t codes, std::uint8_t* out) noexcept
      : kernels_(kernels), codes_not_buffered_(codes), out_(out) {}

  std::int16_t* free_space() noexcept { return buffer_ + carried_; }

  // Codes the `count` differences just written at free_space().
  void code(std::size_t count) noexcept {
    const std::size_t buffered = carried_ + count;
    codes_not_buffered_ -= count;
    const std::size_t batch = kernels_.batch_codes;
    const std::size_t codes_left = buffered + codes_not_buffered_;
    std::size_t batches = 0;
    if (codes_left >= kernels_.codes_after_batch + batch)
      batches = std::min(buffered, codes_left - kernels_.codes_after_batch) / batch;
    out_ = kernels_.code_batches(buffer_, batches * batch, out_);
    carried_ = buffered - batches * batch;
    std::memmove(buffer_, buffer_ + batches * batch, carried_ * sizeof buffer_[0]);
  }

  // Codes what is left and returns the end of the stream: in pairs while
  // enough codes follow to overwrite their overrun, then byte by byte.
  std::uint8_t* finish() noexcept {
    const std::size_t in_pairs =
        carried_ > 2 * kPairOverrun ? (carried_ - 2 * kPairOverrun) & ~std::size_t{1} : 0;
    return code_exactly(buffer_ + in_pairs, carried_ - in_pairs, code_pairs(buffer_, in_pairs, out_));
  }

 private:
  const EncoderKernels& kernels_;
  std::size_t codes_not_buffered_;
  std::size_t carried_ = 0;
  std::uint8_t* out_;
  alignas(32) std::int16_t buffer_[kCarriedCodes + kStretchCodes];
};

}  // namespace

std::size_t compress_using(const CodingPath& path, std::int16_t channel_count, std::int16_t frame_count,
                           const std::int16_t* samples, SampleLayout layout,
                           const std::int16_t* channel_offsets, std::uint8_t* packed) noexcept {
  const std::size_t codes = code_count(channel_count, frame_count);
  // The reported length counts one byte beyond the stream; hosts rely on it.
  if (codes == 0) return 1;
  const EncoderKernels kernels = *path.encoder;
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  const std::size_t channel_stride = layout.channel_stride;
  const std::size_t frame_stride = layout.frame_stride;
  const auto value = [&](std::size_t channel, std::size_t frame) {
    const std::int16_t offset = channel_offsets != nullptr ? channel_offsets[channel] : std::int16_t{0};
    return wrapping_sub(samples[channel * channel_stride + frame * frame_stride], offset);
  };
  // The running value is not reset between channels: a channel's first code
  // is the step from the last value of the channel before.
  const auto first_difference = [&](std::size_t channel) {
    return channel == 0 ? value(0, 0) : wrapping_sub(value(channel, 0), value(channel - 1, frames - 1));
  };

  StretchCoder coder(kernels, codes, packed);
  // Whole rows of differences that a stretch holds, up to a wide band's.
  const std::size_t rows_per_stretch = std::min(kWideBand, kStretchCodes / frames);
  for (std::size_t channel = 0; channel < channels;) {
    if (rows_per_stretch == 0 || channels < kNarrowBand) {
      // One channel, in stretches of frames.
      const std::int16_t* channel_samples = samples + channel * channel_stride;
      for (std::size_t frame = 0; frame < frames; frame += kStretchCodes) {
        const std::size_t end = std::min(frames, frame + kStretchCodes);
        std::int16_t* row = coder.free_space();
        if (frame == 0) *row++ = first_difference(channel);
        difference_row(channel_samples, frame_stride, std::max<std::size_t>(frame, 1), end, row);
        coder.code(end - frame);
      }
      ++channel;
      continue;
    }
    const std::size_t channels_left = channels - channel;
    const bool wide = rows_per_stretch == kWideBand && channels_left >= kWideBand;
    const std::size_t width = wide ? kWideBand : kNarrowBand;
    const std::size_t rows = wide ? kWideBand : std::min({kNarrowBand, rows_per_stretch, channels_left});
    // The last channels of the block take a band that ends with the block.
    const std::size_t band_start = std::min(channel, channels - width);
    const ChannelBand band{samples + band_start * channel_stride,
                           channel_stride,
                           frame_stride,
                           frames,
                           width,
                           channel - band_start,
                           rows};
    std::int16_t first_differences[kWideBand];
    for (std::size_t r = 0; r < rows; ++r) first_differences[r] = first_difference(channel + r);
    // A path's tiles load a frame of adjacent channels at once; rows that lie
    // apart are differenced one by one, along the row where its samples are
    // adjacent.
    if (channel_stride == 1)
      kernels.difference_rows(band, first_differences, coder.free_space());
    else
      difference_rows_one_by_one(band, first_differences, coder.free_space());
    coder.code(rows * frames);
    channel += rows;
  }
  return static_cast<std::size_t>(coder.finish() - packed) + 1;
}

}  // namespace detail

std::size_t compress(std::int16_t channel_count, std::int16_t frame_count,
                     const std::int16_t* channel_offsets, const std::int16_t* samples,
                     std::uint8_t* packed) noexcept {
  return detail::compress_using(detail::chosen_coding_path(), channel_count, frame_count, samples,
                                SampleLayout::interleaved(channel_count), channel_offsets, packed);
}

}  // namespace ostrevan
