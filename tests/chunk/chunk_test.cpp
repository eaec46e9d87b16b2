// The self-checking chunk through the library: the document's vectors from
// every layout, round trips of the shapes at the edges of a run, every
// single-bit change of a chunk refused, and a table of damaged chunks, each
// refused with a ChunkError that names what is wrong.
#include "chunk/chunk.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "chunk/chunk_runs.h"
#include "container/byte_order.h"
#include "container/checksum.h"
#include "container/format_document.h"  // tests/container

namespace ostrevan::chunk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The document's samples: frames (0, 0), (1, 1), (20, 205).
constexpr int kChannels = 2;
constexpr std::uint32_t kFrames = 3;
const std::int16_t kSamples[kFrames][kChannels] = {{0, 0}, {1, 1}, {20, 205}};

// The samples laid out with these strides in a buffer of `size` elements,
// every other element holding a marker.
std::vector<std::int16_t> laid_out(SampleLayout strides, std::size_t size) {
  std::vector<std::int16_t> buffer(size, 0x5A5A);
  for (std::uint32_t f = 0; f < kFrames; ++f)
    for (int k = 0; k < kChannels; ++k)
      buffer[static_cast<std::size_t>(k) * strides.channel_stride + f * strides.frame_stride] =
          kSamples[f][k];
  return buffer;
}

Bytes written(const ChunkShape& shape, std::span<const std::int16_t> samples, SampleLayout strides) {
  Bytes chunk(chunk_bound(shape));
  chunk.resize(write_chunk(shape, samples, strides, chunk));
  return chunk;
}

struct Layout {
  const char* name;
  Orientation orientation;
  SampleLayout strides;
  std::size_t size;
};

// Each layout of the same 3 x 2 samples: C and Fortran order of both
// orientations, and with gaps between the samples and between the rows.
const Layout kLayouts[] = {
    {"frames_by_channels_c", Orientation::frames_by_channels, {1, 2}, 6},
    {"frames_by_channels_fortran", Orientation::frames_by_channels, {3, 1}, 6},
    {"frames_by_channels_gaps", Orientation::frames_by_channels, {2, 5}, 13},
    {"channels_by_frames_c", Orientation::channels_by_frames, {3, 1}, 6},
    {"channels_by_frames_fortran", Orientation::channels_by_frames, {1, 2}, 6},
    {"channels_by_frames_gaps", Orientation::channels_by_frames, {7, 2}, 12},
};

TEST(ChunkVectors, EveryLayoutWritesTheDocumentsBytesAndReadsThemBack) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string vector = layout.orientation == Orientation::frames_by_channels
                                   ? "chunk-frames-by-channels"
                                   : "chunk-channels-by-frames";
    const Bytes expected = test::format_document_vector(vector);
    const ChunkShape shape{kChannels, kFrames, layout.orientation};
    const std::vector<std::int16_t> samples = laid_out(layout.strides, layout.size);
    EXPECT_EQ(written(shape, samples, layout.strides), expected);

    const CheckedChunk checked = check_chunk(expected);
    EXPECT_EQ(checked.shape().channel_count, kChannels);
    EXPECT_EQ(checked.shape().frame_count, kFrames);
    EXPECT_EQ(checked.shape().orientation, layout.orientation);
    std::vector<std::int16_t> read(layout.size, 0x5A5A);
    read_chunk(checked, read, layout.strides);
    EXPECT_EQ(read, samples);  // the gaps untouched
  }
}

TEST(ChunkDamage, EverySingleBitChangedIsRefused) {
  for (const char* vector : {"chunk-frames-by-channels", "chunk-channels-by-frames"}) {
    const Bytes chunk = test::format_document_vector(vector);
    for (std::size_t byte = 0; byte < chunk.size(); ++byte)
      for (int bit = 0; bit < 8; ++bit) {
        Bytes damaged = chunk;
        damaged[byte] ^= static_cast<std::uint8_t>(1 << bit);
        EXPECT_THROW(check_chunk(damaged), ChunkError) << vector << " byte " << byte << " bit " << bit;
      }
  }
}

// A chunk with one field changed and its checksum made to match again, so
// that the reader's check of that field, not the checksum, must refuse it.
Bytes with_field(Bytes chunk, std::size_t offset, std::uint8_t value) {
  chunk[offset] = value;
  const std::size_t checked = chunk.size() - 8;
  container::store_le(&chunk[checked], container::checksum(std::span(chunk).first(checked)));
  return chunk;
}

TEST(ChunkDamage, EachFaultIsNamed) {
  const Bytes chunk = test::format_document_vector("chunk-frames-by-channels");
  Bytes longer_stream = chunk;
  longer_stream.insert(longer_stream.begin() + 24, 0x77);
  longer_stream[13] = 8;
  struct Case {
    const char* name;
    Bytes chunk;
    const char* words;
  };
  const Case cases[] = {
      {"empty", {}, "at least 25 bytes"},
      {"header only", Bytes(chunk.begin(), chunk.begin() + 17), "at least 25 bytes"},
      {"magic", with_field(chunk, 0, 0x88), "not an ostrevan chunk"},
      {"later version", with_field(chunk, 4, 2), "later version of ostrevan (chunk version 2)"},
      {"version 0", with_field(chunk, 4, 0), "version 0"},
      {"a flag of a later version", with_field(chunk, 5, 2), "later version of ostrevan (flags 0x02)"},
      {"truncated", Bytes(chunk.begin(), chunk.end() - 1), "header gives 32: it is truncated"},
      {"one byte more",
       [&] {
         Bytes b = chunk;
         b.push_back(0);
         return b;
       }(),
       "header gives 32"},
      {"checksum",
       [&] {
         Bytes b = chunk;
         b.back() ^= 1;
         return b;
       }(),
       "checksum does not match"},
      {"orientation", with_field(chunk, 6, 2), "orientation 2"},
      {"no channels", with_field(with_field(chunk, 7, 0), 8, 0), "0 channels x 3 frames, are out of range"},
      {"channels above 32767", with_field(chunk, 8, 0x80), "out of range"},
      {"no frames", with_field(chunk, 9, 0), "out of range"},
      {"more frames than bytes", with_field(chunk, 12, 1), "7 stream bytes cannot hold"},
      {"bytes after the codes", with_field(longer_stream, 13, 8), "1 bytes after their codes"},
      {"codes after the bytes", with_field(chunk, 9, 4), "end before the codes of frame 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const CheckedChunk checked = check_chunk(c.chunk);
      std::vector<std::int16_t> samples(static_cast<std::size_t>(checked.shape().channel_count) *
                                        checked.shape().frame_count);
      read_chunk(checked, samples, c_order_layout(checked.shape()));
      ADD_FAILURE() << "accepted";
    } catch (const ChunkError& error) {
      EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
    }
  }
}

// The samples of a C-ordered array in a larger one with a gap of one
// element after each sample and of three after each row, the layout with it.
std::pair<std::vector<std::int16_t>, SampleLayout> with_gaps(const ChunkShape& shape,
                                                             std::span<const std::int16_t> samples) {
  const bool frames_are_rows = shape.orientation == Orientation::frames_by_channels;
  const std::size_t rows =
      frames_are_rows ? shape.frame_count : static_cast<std::size_t>(shape.channel_count);
  const std::size_t row_length = samples.size() / rows;
  const std::size_t row_stride = 2 * row_length + 3;
  std::vector<std::int16_t> gapped(rows * row_stride, 0x5A5A);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t i = 0; i < row_length; ++i) gapped[r * row_stride + 2 * i] = samples[r * row_length + i];
  return {gapped, frames_are_rows ? SampleLayout{2, row_stride} : SampleLayout{row_stride, 2}};
}

TEST(ChunkShapes, RunsAndEdgesRoundTripInBothOrientations) {
  std::mt19937 random(24);
  struct Shape {
    int channels;
    std::uint32_t frames;
  };
  const Shape shapes[] = {{1, 1}, {1, 7}, {7, 1}, {3, 32767}, {2, 32768}, {1, 2 * 32767 + 5}, {64, 160}};
  for (const Shape& s : shapes)
    for (const Orientation orientation : {Orientation::frames_by_channels, Orientation::channels_by_frames}) {
      SCOPED_TRACE(std::to_string(s.channels) + " x " + std::to_string(s.frames));
      const ChunkShape shape{s.channels, s.frames, orientation};
      std::vector<std::int16_t> samples(static_cast<std::size_t>(s.channels) * s.frames);
      for (std::int16_t& sample : samples) sample = static_cast<std::int16_t>(random() % 2001) - 1000;
      const Bytes chunk = written(shape, samples, c_order_layout(shape));
      std::vector<std::int16_t> read(samples.size());
      read_chunk(check_chunk(chunk), read, c_order_layout(shape));
      EXPECT_EQ(read, samples);

      // Every run read and written where it lies in a layout with gaps.
      const auto [gapped, layout] = with_gaps(shape, samples);
      EXPECT_EQ(written(shape, gapped, layout), chunk);
      std::vector<std::int16_t> read_gapped(gapped.size(), 0x5A5A);
      read_chunk(check_chunk(chunk), read_gapped, layout);
      EXPECT_EQ(read_gapped, gapped);
    }
}

// The largest frame count a header can state: its runs cover each frame once,
// in order, the last one short.
TEST(ChunkShapes, TheLargestFrameCountIsCoveredOnceByItsRuns) {
  constexpr std::uint32_t largest = 0xFFFFFFFF;
  std::uint64_t runs = 0, next_frame = 0, out_of_order = 0;
  detail::for_each_run(largest, [&](detail::Run run) {
    ++runs;
    if (run.first_frame != next_frame) ++out_of_order;
    next_frame = std::uint64_t{run.first_frame} + static_cast<std::uint64_t>(run.frame_count);
  });
  EXPECT_EQ(runs, (std::uint64_t{largest} + kLargestCount - 1) / kLargestCount);
  EXPECT_EQ(out_of_order, 0u);
  EXPECT_EQ(next_frame, largest);
}

TEST(ChunkArguments, RefusedBeforeAnythingIsWritten) {
  const std::vector<std::int16_t> samples(6);
  Bytes chunk(100);
  const ChunkShape shape{kChannels, kFrames, Orientation::frames_by_channels};
  EXPECT_THROW(write_chunk({0, 3, Orientation::frames_by_channels}, samples, {1, 2}, chunk), ChunkError);
  EXPECT_THROW(write_chunk({32768, 3, Orientation::frames_by_channels}, samples, {1, 2}, chunk), ChunkError);
  EXPECT_THROW(write_chunk(shape, samples, {1, 1}, chunk), ChunkError);  // two samples in one element
  EXPECT_THROW(write_chunk(shape, samples, {0, 2}, chunk), ChunkError);
  EXPECT_THROW(write_chunk(shape, samples, {1, 3}, chunk), ChunkError);  // reaches element 7 of 6
  EXPECT_THROW(write_chunk(shape, samples, {1, 2}, std::span(chunk).first(chunk_bound(shape) - 1)),
               ChunkError);
  EXPECT_EQ(chunk, Bytes(100));
}

}  // namespace
}  // namespace ostrevan::chunk
