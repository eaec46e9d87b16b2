// The checked calls' layouts, through any API: a table of layouts packs to
// the stream of the same block interleaved and unpacks to the same samples,
// and a table of strides and buffer sizes gives each its status. The inputs
// end where a page that may not be touched begins, so that a read of one
// element too far faults at once.
//
// Api: anything with the C++ API's two calls as const members,
//   PackResult compress_checked(K, F, samples, layout, offsets, stream)
//   Status decompress_samples(K, F, stream, offsets, samples, layout)
// (spans for the buffers); the C interface's adapter fills them from its
// pointers and lengths.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "codec/packed_stream.h"
#include "support/bytes.h"
#include "support/guarded_buffer.h"
#include "support/oracle_stream.h"
#include "support/random_blocks.h"
#include "support/sample_layouts.h"

namespace ostrevan::test {

inline constexpr std::int16_t kUnwrittenSample = -21555;
inline constexpr std::uint8_t kUnwrittenByte = 0xA5;

// `values` copied to the end of a guarded buffer.
template <class T>
class GuardedCopy {
 public:
  explicit GuardedCopy(const std::vector<T>& values) : buffer_(values.size() * sizeof(T)) {
    if (!values.empty()) std::memcpy(buffer_.data(), values.data(), values.size() * sizeof(T));
  }
  std::span<const T> span() const {
    return {reinterpret_cast<const T*>(buffer_.data()), buffer_.size() / sizeof(T)};
  }

 private:
  GuardedBuffer buffer_;
};

template <class Api>
void expect_every_layout_packs_and_unpacks_as_interleaved(const Api& api) {
  std::mt19937 random(20);
  for (const auto& [channels, frames] : {std::pair{1, 1}, std::pair{1, 40}, std::pair{6, 1}, std::pair{3, 17},
                                         std::pair{13, 160}, std::pair{64, 161}, std::pair{2, 16385}}) {
    const Block block =
        random_block(random, static_cast<std::int16_t>(channels), static_cast<std::int16_t>(frames));
    const Bytes expected = oracle_stream(block);
    const GuardedCopy<std::uint8_t> stream(expected);
    for (const NamedLayout& layout : sample_layouts(channels, frames)) {
      SCOPED_TRACE(testing::Message() << "K " << channels << ", F " << frames << ", " << layout.name);
      const GuardedCopy<std::int16_t> samples(
          laid_out(block.samples, channels, frames, layout.layout, 0x5A5A));
      Bytes packed(stream_bound(channels, frames) + 8, kUnwrittenByte);
      const PackResult result =
          api.compress_checked(channels, frames, samples.span(), layout.layout, block.offsets, packed);
      ASSERT_EQ(result.status, Status::ok);
      ASSERT_EQ(result.size, expected.size());
      Bytes want = expected;
      want.resize(packed.size(), kUnwrittenByte);
      ASSERT_EQ(hex(packed), hex(want));

      // Every sample where the layout puts it, and nothing between or after them.
      std::vector<std::int16_t> want_samples =
          laid_out(block.samples, channels, frames, layout.layout, kUnwrittenSample);
      want_samples.resize(want_samples.size() + 8, kUnwrittenSample);
      std::vector<std::int16_t> unpacked(want_samples.size(), kUnwrittenSample);
      ASSERT_EQ(api.decompress_samples(channels, frames, stream.span(), block.offsets,
                                       std::span(unpacked).first(unpacked.size() - 8), layout.layout),
                Status::ok);
      ASSERT_EQ(unpacked, want_samples);
    }
  }
}

struct LayoutStatusCase {
  const char* name;
  int channel_count;
  int frame_count;
  SampleLayout layout;
  std::ptrdiff_t sample_count_change;  // elements given beyond (or short of) the layout's span
  Status status;
};

// In the order the checks are made: counts, layout, buffer sizes.
inline const LayoutStatusCase kLayoutStatusCases[] = {
    {"a count out of range before a bad layout", 0, 4, {0, 0}, 0, Status::count_out_of_range},
    {"both strides 0", 3, 4, {0, 0}, 0, Status::bad_layout},
    {"channel stride 0", 3, 4, {0, 3}, 0, Status::bad_layout},
    {"frame stride 0", 3, 4, {4, 0}, 0, Status::bad_layout},
    {"equal strides", 3, 4, {2, 2}, 0, Status::bad_layout},
    {"interleaved, frame stride one short", 3, 4, {1, 2}, 0, Status::bad_layout},
    {"channel-major, channel stride one short", 3, 4, {3, 1}, 0, Status::bad_layout},
    {"every sample apart, frame stride one short", 3, 4, {2, 5}, 0, Status::bad_layout},
    {"one channel, frame stride 0", 1, 4, {1, 0}, 0, Status::bad_layout},
    {"one frame, channel stride 0", 4, 1, {0, 1}, 0, Status::bad_layout},
    {"a bad layout before a buffer too small", 3, 4, {1, 1}, -96, Status::bad_layout},
    {"one sample, both strides 0", 1, 1, {0, 0}, 0, Status::ok},
    {"interleaved, frames padded", 3, 4, {1, 5}, 0, Status::ok},
    {"interleaved, frames padded, one element short", 3, 4, {1, 5}, -1, Status::buffer_too_small},
    {"channel-major, channels padded", 3, 4, {6, 1}, 0, Status::ok},
    {"channel-major, channels padded, one element short", 3, 4, {6, 1}, -1, Status::buffer_too_small},
    {"every sample apart", 3, 4, {2, 7}, 0, Status::ok},
    {"every sample apart, one element short", 3, 4, {2, 7}, -1, Status::buffer_too_small},
    {"strides beyond any memory", 3, 4, {SIZE_MAX / 2, 1}, 0, Status::buffer_too_small},
};

// Both calls give each case's status; on any error the output is untouched.
template <class Api>
void expect_the_layout_statuses(const Api& api) {
  std::mt19937 random(21);
  for (const LayoutStatusCase& c : kLayoutStatusCases) {
    SCOPED_TRACE(c.name);
    const bool counts_valid = c.channel_count >= 1 && c.frame_count >= 1;
    const int channels = counts_valid ? c.channel_count : 1;
    const int frames = counts_valid ? c.frame_count : 1;
    const Block block =
        random_block(random, static_cast<std::int16_t>(channels), static_cast<std::int16_t>(frames));
    const Bytes stream = oracle_stream(block);
    const bool spannable = c.status != Status::buffer_too_small || c.sample_count_change != 0;
    const bool overlapping = c.status == Status::bad_layout;
    std::vector<std::int16_t> samples;
    if (spannable && !overlapping) {
      samples = laid_out(block.samples, channels, frames, c.layout, kUnwrittenSample);
      samples.resize(samples.size() + static_cast<std::size_t>(c.sample_count_change));
    } else if (overlapping) {
      // Room for any layout of the block, unless the case takes it away.
      samples.assign(static_cast<std::size_t>(channels * frames * 8), kUnwrittenSample);
      samples.resize(samples.size() + static_cast<std::size_t>(c.sample_count_change));
    }
    const GuardedCopy<std::int16_t> input(samples);
    Bytes packed(stream_bound(channels, frames), kUnwrittenByte);
    const PackResult result =
        api.compress_checked(c.channel_count, c.frame_count, input.span(), c.layout, block.offsets, packed);
    EXPECT_EQ(result.status, c.status);
    if (c.status != Status::ok) {
      EXPECT_EQ(result.size, 0u);
      EXPECT_EQ(packed, Bytes(packed.size(), kUnwrittenByte));
    } else {
      EXPECT_EQ(hex(Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(result.size))),
                hex(stream));
    }

    // Never empty, so that a C caller's pointer to it is not null.
    std::vector<std::int16_t> out(std::max<std::size_t>(samples.size(), 1), kUnwrittenSample);
    EXPECT_EQ(api.decompress_samples(c.channel_count, c.frame_count, stream, block.offsets, out, c.layout),
              c.status);
    if (c.status != Status::ok)
      EXPECT_EQ(out, std::vector<std::int16_t>(out.size(), kUnwrittenSample));
    else
      EXPECT_EQ(out, samples);
  }
}

// A stream that ends early zeroes the block's samples where the layout puts
// them and leaves the elements between them alone.
template <class Api>
void expect_a_short_stream_zeroes_only_the_samples(const Api& api) {
  std::mt19937 random(22);
  const Block block = random_block(random, 5, 30);
  const Bytes stream = oracle_stream(block);
  for (const NamedLayout& layout : sample_layouts(5, 30)) {
    SCOPED_TRACE(layout.name);
    std::vector<std::int16_t> out(elements_spanned(5, 30, layout.layout), kUnwrittenSample);
    EXPECT_EQ(api.decompress_samples(5, 30, std::span(stream).first(stream.size() - 1), block.offsets, out,
                                     layout.layout),
              Status::stream_too_short);
    EXPECT_EQ(out, laid_out(std::vector<std::int16_t>(block.samples.size(), 0), 5, 30, layout.layout,
                            kUnwrittenSample));
  }
}

}  // namespace ostrevan::test
