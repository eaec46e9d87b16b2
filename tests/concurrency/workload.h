// The work that each thread of a concurrency test does: it packs and unpacks
// blocks of its own and unpacks one stream that all threads read at once,
// every buffer it writes its own, and compares every stream and every double
// with the oracle's.
#pragma once

#include <atomic>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "codec/packed_stream.h"
#include "oracle/plain_codec.h"
#include "support/bytes.h"
#include "support/random_blocks.h"

namespace ostrevan::test {

inline constexpr int kThreads = 12;
inline constexpr int kBlocksPerThread = 30;

// A stream that every thread decodes, and the doubles the oracle gives for it.
struct SharedStream {
  Block block;
  Bytes stream;
  std::vector<double> values;
};

inline std::vector<double> zeroed_values(const Block& block) {
  return std::vector<double>((static_cast<std::size_t>(block.channel_count) + 1) *
                             static_cast<std::size_t>(block.frame_count));
}

inline SharedStream make_shared_stream() {
  std::mt19937 random(2024);
  SharedStream shared{random_block(random, 8, 500), {}, {}};
  const Block& block = shared.block;
  shared.stream.resize(compress_capacity(block.channel_count, block.frame_count));
  const std::int32_t length = plain::compress(block.channel_count, block.frame_count, block.offsets.data(),
                                              block.samples.data(), shared.stream.data());
  shared.stream.resize(static_cast<std::size_t>(length - 1));
  shared.values = zeroed_values(block);
  plain::decompress(shared.stream.data(), block.frame_count, block.channel_count, shared.values.data(),
                    block.scales.data());
  return shared;
}

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct WorkerReport {
  int blocks_checked = 0;
  std::string first_failure;  // empty while every result matched
};

// Codec: anything with the C++ API's two calls as const members,
//   std::size_t compress(channel_count, frame_count, offsets, samples, packed)
//   bool decompress(packed, frame_count, channel_count, values, scales)
// the buffers of decompress as spans, the result false when it refused them.
// Waits for `start` so that the threads run their calls at the same time.
template <class Codec>
void run_worker(const Codec& codec, unsigned seed, const SharedStream& shared, const std::atomic<bool>& start,
                WorkerReport& report) {
  std::mt19937 random(seed);
  while (!start.load()) std::this_thread::yield();
  for (int round = 0; round < kBlocksPerThread; ++round) {
    const Block block = random_shaped_block(random, 8, 200);
    const std::string where = "block " + std::to_string(round) + " of seed " + std::to_string(seed) + ": ";
    const auto [channels, frames] = std::pair(block.channel_count, block.frame_count);

    Bytes packed(compress_capacity(channels, frames));
    Bytes expected_packed(packed.size());
    const std::size_t length =
        codec.compress(channels, frames, block.offsets.data(), block.samples.data(), packed.data());
    const std::int32_t expected_length =
        plain::compress(channels, frames, block.offsets.data(), block.samples.data(), expected_packed.data());
    if (length != static_cast<std::size_t>(expected_length) ||
        std::memcmp(packed.data(), expected_packed.data(), length - 1) != 0) {
      report.first_failure = where + "the stream differs from the oracle's";
      return;
    }

    std::vector<double> values = zeroed_values(block);
    std::vector<double> expected_values = values;
    const bool decoded =
        codec.decompress(std::span(packed).first(length - 1), frames, channels, values, block.scales);
    plain::decompress(packed.data(), frames, channels, expected_values.data(), block.scales.data());
    if (!decoded || !same_bits(values, expected_values)) {
      report.first_failure = where + "its values differ from the oracle's";
      return;
    }

    std::vector<double> shared_values = zeroed_values(shared.block);
    const bool decoded_shared =
        codec.decompress(shared.stream, shared.block.frame_count, shared.block.channel_count, shared_values,
                         shared.block.scales);
    if (!decoded_shared || !same_bits(shared_values, shared.values)) {
      report.first_failure = where + "the shared stream decoded differently";
      return;
    }
    ++report.blocks_checked;
  }
}

}  // namespace ostrevan::test
