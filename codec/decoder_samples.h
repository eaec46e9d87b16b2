// The checked decoder's samples: where a block's running values go when
// decompress_samples asks for them, in the caller's layout. Internal to the
// codec.
//
// The stream runs channel after channel. Where a channel's samples are
// adjacent (a frame stride of 1) its running values go straight out, each
// channel's offset added. Where instead the channels of a frame are adjacent
// (a channel stride of 1, interleaved samples), each value would land a
// frame's stride from the one before, on a cache line of its own: the running
// values of as many whole channels as fit in kStagedSamples (64 KiB), up to
// kMostStagedChannels, are gathered, and the path writes them out frame by
// frame, a run of adjacent samples at a time; a channel longer than half of
// that goes straight out. Other layouts go straight out, one sample at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/packed_stream.h"

namespace ostrevan::detail {

// A stage of 64 KiB, 8 channels of 4,096 frames, a 16-byte store to each
// frame: a smaller one (narrower stores) was slower, and so was a larger one
// (the stage's own misses cost more than the wider stores gained).
inline constexpr std::size_t kStagedSamples = 32768;
inline constexpr std::size_t kMostStagedChannels = 256;

// Whole channels gathered for writing out: channel c's running value in
// frame f at running[c * frame_count + f].
struct StagedChannels {
  const std::int16_t* running;
  const std::int16_t* offsets;  // one per staged channel
  std::size_t channel_count;
  std::size_t frame_count;
};

// Where staged channels go: frame f's sample of the first staged channel at
// first[f * frame_stride], the others after it.
struct InterleavedRows {
  std::int16_t* first;
  std::size_t frame_stride;
};

// Every staged channel's samples in the scalar way: the portable path's
// output, and a vector path's where its tiles do not fit.
inline void interleave_scalar(const StagedChannels& staged, const InterleavedRows& rows) noexcept {
  for (std::size_t frame = 0; frame < staged.frame_count; ++frame) {
    std::int16_t* out = rows.first + frame * rows.frame_stride;
    for (std::size_t c = 0; c < staged.channel_count; ++c)
      out[c] = wrapping_add(staged.offsets[c], staged.running[c * staged.frame_count + frame]);
  }
}

// The samples output over a Path, which provides
//   interleave(staged, rows): every staged channel's samples in every frame.
template <class Path>
class Samples {
 public:
  Samples(std::int16_t* samples, SampleLayout layout, const std::int16_t* channel_offsets,
          std::size_t channel_count, std::size_t frame_count) noexcept
      : samples_(samples),
        layout_(layout),
        channel_offsets_(channel_offsets),
        channel_count_(channel_count),
        frame_count_(frame_count),
        group_(frames_adjacent(layout, channel_count)
                   ? std::clamp<std::size_t>(kStagedSamples / frame_count, 1, kMostStagedChannels)
                   : 1) {}

  // The reader writes straight into the stage, which holds its channels one
  // after another; what it gives beyond the group's last channel is moved to
  // the stage's start for the next group. Channels going straight out pass
  // through its start.
  std::int16_t* running() noexcept { return staged_ + held_; }

  // The running values are already in place, at running().
  void store(const std::int16_t*, std::size_t count) noexcept {
    if (group_ == 1) {
      store_straight(staged_, count);
      return;
    }
    held_ += count;
    std::size_t written = 0;
    while (first_staged_ < channel_count_) {
      const std::size_t channels = std::min(group_, channel_count_ - first_staged_);
      if (held_ - written < channels * frame_count_) break;
      write_staged(staged_ + written, channels);
      written += channels * frame_count_;
      first_staged_ += channels;
    }
    if (written == 0) return;
    std::copy(staged_ + written, staged_ + held_, staged_);
    held_ -= written;
  }
  void finish() noexcept {}

 private:
  // Whether the staged tiles write this layout: its channels adjacent within
  // a frame, and each channel's samples not adjacent (those go straight out).
  static constexpr bool frames_adjacent(SampleLayout layout, std::size_t channel_count) noexcept {
    return layout.frame_stride != 1 && (layout.channel_stride == 1 || channel_count == 1);
  }

  std::int16_t offset_of(std::size_t channel) const noexcept {
    return channel_offsets_ != nullptr ? channel_offsets_[channel] : std::int16_t{0};
  }

  void write_staged(const std::int16_t* running, std::size_t channels) noexcept {
    alignas(16) std::int16_t offsets[kMostStagedChannels];
    for (std::size_t c = 0; c < channels; ++c) offsets[c] = offset_of(first_staged_ + c);
    Path::interleave(
        StagedChannels{running, offsets, channels, frame_count_},
        InterleavedRows{samples_ + first_staged_ * layout_.channel_stride, layout_.frame_stride});
  }

  // Channels written as they come: a run of adjacent samples where the frame
  // stride is 1, one sample a frame stride from the last otherwise.
  void store_straight(const std::int16_t* running, std::size_t count) noexcept {
    const std::size_t frame_stride = layout_.frame_stride;
    while (count > 0) {
      const std::size_t length = std::min(count, frame_count_ - frame_);
      std::int16_t* out = samples_ + first_staged_ * layout_.channel_stride + frame_ * frame_stride;
      const std::int16_t offset = offset_of(first_staged_);
      if (frame_stride == 1) {
        for (std::size_t i = 0; i < length; ++i) out[i] = wrapping_add(offset, running[i]);
      } else {
        for (std::size_t i = 0; i < length; ++i) out[i * frame_stride] = wrapping_add(offset, running[i]);
      }
      running += length;
      count -= length;
      frame_ += length;
      if (frame_ == frame_count_) {
        frame_ = 0;
        ++first_staged_;
      }
    }
  }

  std::int16_t* samples_;
  SampleLayout layout_;
  const std::int16_t* channel_offsets_;  // nullptr: every offset 0
  std::size_t channel_count_;
  std::size_t frame_count_;
  std::size_t group_;             // channels staged at once; 1: none, each goes straight out
  std::size_t first_staged_ = 0;  // the channel that the stage, or the straight writes, are at
  std::size_t held_ = 0;          // running values in the stage, from the group's first
  std::size_t frame_ = 0;         // of the channel going straight out
  // A group's running values, and room for what one read gives beyond them.
  alignas(64) std::int16_t staged_[kStagedSamples + Path::kMostReadCodes];
};

}  // namespace ostrevan::detail
