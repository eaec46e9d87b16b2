// What the recording file costs on top of the codec, on one thread: packing
// the blocks of a recording into a file (pack_block and the writer, to a sink
// that only counts) beside the codec's own compress of the same blocks, and
// walking and unpacking the file beside decompress_samples of the same
// streams. The recording is the shared one, repeated to 64 MiB with its
// channels permuted anew each time so that no two blocks are alike. Rates
// count the samples' bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "codec/packed_stream.h"
#include "container/recording_reader.h"
#include "container/recording_writer.h"

namespace ostrevan::bench {
namespace {

constexpr int kChannels = 64;
constexpr int kFramesPerBlock = 160;  // one second of the recording
// A floor, not an exact size: a block of 64 channels by 160 frames is 10240 samples, or 20480
// bytes, so it takes at least 3277 blocks.
constexpr std::size_t kBytes = std::size_t{64} << 20;

// Keeps no bytes, so the packing benchmark times no growing buffer; the count gives it a result to
// hand to DoNotOptimize.
class CountingSink final : public container::ByteSink {
 public:
  void write(std::span<const std::uint8_t> bytes) override { size_ += bytes.size(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Built once by workload() and then only read. The blocks, the streams and the file hold the same
// samples in the same order, which makes the four rates comparable. Empty blocks mean that the
// recording could not be opened.
struct Workload {
  container::RecordingHeader header{kChannels,
                                    kFramesPerBlock,
                                    std::vector<std::int16_t>(kChannels, 0),
                                    std::vector<float>(kChannels, 1.0f),
                                    160.0,
                                    {}};
  std::vector<std::vector<std::int16_t>> blocks;   // interleaved samples
  std::vector<std::vector<std::uint8_t>> streams;  // compress of each block
  std::vector<std::uint8_t> file;                  // the recording file of them all
  std::size_t sample_bytes = 0;
};

// The static is filled on the first call. Each benchmark calls this ahead of its timed loop, so
// reading, shuffling and compressing stay out of the rates.
const Workload& workload() {
  static const Workload loaded = [] {
    Workload w;
    std::FILE* file = std::fopen(OSTREVAN_SAMPLE_DATA "/eeg-64ch-160hz.i16", "rb");
    if (!file) return w;
    std::vector<std::int16_t> recording;
    std::int16_t chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, sizeof chunk[0], 4096, file)) > 0;)
      recording.insert(recording.end(), chunk, chunk + got);
    std::fclose(file);
    const std::size_t frames = recording.size() / kChannels;
    // The fixed seed gives the same permutations, and so the same workload, on each run with the
    // same standard library.
    std::mt19937 random(160);
    std::vector<int> permutation(kChannels);
    std::iota(permutation.begin(), permutation.end(), 0);
    const std::size_t block_samples = std::size_t{kChannels} * kFramesPerBlock;
    // The total is tested between whole passes over the recording, so it can end above kBytes; the
    // rates use sample_bytes, the true total.
    while (w.sample_bytes < kBytes) {
      // One order holds for a whole pass, and channel k of its blocks is the recording's channel
      // permutation[k].
      std::shuffle(permutation.begin(), permutation.end(), random);
      // Whole blocks only: of 400 frames, blocks would start at 0 and 160, and the last 80 frames
      // would be left out.
      for (std::size_t first = 0; first + kFramesPerBlock <= frames; first += kFramesPerBlock) {
        std::vector<std::int16_t> block(block_samples);
        for (std::size_t f = 0; f < kFramesPerBlock; ++f)
          for (int k = 0; k < kChannels; ++k)
            block[f * kChannels + k] =
                recording[(first + f) * kChannels + static_cast<std::size_t>(permutation[k])];
        w.blocks.push_back(std::move(block));
        w.sample_bytes += block_samples * sizeof(std::int16_t);
      }
    }
    container::MemorySink sink;
    container::RecordingWriter writer(sink, w.header);
    for (const auto& block : w.blocks) {
      std::vector<std::uint8_t> stream(stream_bound(kChannels, kFramesPerBlock));
      // The argument is evaluated before resize runs, so compress_checked writes into a buffer of
      // the full stream_bound, which is then cut to the size it returned.
      stream.resize(compress_checked(kChannels, kFramesPerBlock, block, SampleLayout::interleaved(kChannels),
                                     {}, stream)
                        .size);
      w.streams.push_back(std::move(stream));
      writer.append_samples(block);
    }
    // The bytes are copied after finish, so that w.file is the completed file.
    writer.finish();
    w.file = sink.bytes();
    return w;
  }();
  return loaded;
}

// SkipWithError marks the benchmark but does not leave it, so the caller must return when this
// gives true, before starting its loop.
bool skipped(benchmark::State& state, const Workload& w) {
  if (!w.blocks.empty()) return false;
  state.SkipWithError("the shared recording is missing");
  return true;
}

void BM_compress_blocks(benchmark::State& state) {
  const Workload& w = workload();
  if (skipped(state, w)) return;
  std::vector<std::uint8_t> stream(stream_bound(kChannels, kFramesPerBlock));
  for (auto _ : state)
    for (const auto& block : w.blocks)
      benchmark::DoNotOptimize(compress_checked(kChannels, kFramesPerBlock, block,
                                                SampleLayout::interleaved(kChannels), {}, stream)
                                   .size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.sample_bytes));
}

void BM_pack_recording_file(benchmark::State& state) {
  const Workload& w = workload();
  if (skipped(state, w)) return;
  // Reused from block to block and across iterations, while each iteration makes its own sink and
  // writer: starting and finishing a file are part of the rate.
  container::PackedBlock packed;
  for (auto _ : state) {
    CountingSink sink;
    container::RecordingWriter writer(sink, w.header);
    for (const auto& block : w.blocks) {
      container::pack_block(w.header, block, packed);
      writer.append(packed);
    }
    writer.finish();
    benchmark::DoNotOptimize(sink.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.sample_bytes));
}

void BM_decompress_samples_blocks(benchmark::State& state) {
  const Workload& w = workload();
  if (skipped(state, w)) return;
  std::vector<std::int16_t> samples(std::size_t{kChannels} * kFramesPerBlock);
  for (auto _ : state)
    for (const auto& stream : w.streams)
      benchmark::DoNotOptimize(decompress_samples(kChannels, kFramesPerBlock, stream, {}, samples,
                                                  SampleLayout::interleaved(kChannels)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.sample_bytes));
}

void BM_unpack_recording_file(benchmark::State& state) {
  const Workload& w = workload();
  if (skipped(state, w)) return;
  std::vector<std::int16_t> samples(std::size_t{kChannels} * kFramesPerBlock);
  container::BlockRecord block;
  for (auto _ : state) {
    // The walk ends when next_block returns false, so each iteration starts again with a new
    // source and reader, and that cost is timed too.
    container::MemorySource source(w.file, false);
    container::RecordingReader reader(source);
    while (reader.next_block(block)) container::unpack_samples(reader.header(), block, samples);
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.sample_bytes));
}

BENCHMARK(BM_compress_blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_recording_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decompress_samples_blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unpack_recording_file)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrevan::bench

BENCHMARK_MAIN();
