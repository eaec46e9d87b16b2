// The recording reader on arbitrary bytes, as a file: walked as from a pipe,
// then read block by block through its index. A damaged file must be refused
// with a RecordingError and nothing else: no crash, no read outside the
// input (AddressSanitizer faults at once; the input's allocation ends where
// the file does), no other exception. When both ways read the whole file,
// they must give the same samples.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "container/recording_error.h"
#include "container/recording_reader.h"

namespace ostrevan::fuzz {
namespace {

using container::BlockRecord;
using container::MemorySource;
using container::RecordingError;
using container::RecordingReader;

// Files whose header asks for more than this many samples a block are only
// framed, not unpacked: filling such blocks would slow every run.
constexpr std::size_t kMostBlockSamples = std::size_t{1} << 16;

std::vector<std::int16_t> unpack(const container::RecordingHeader& header, const BlockRecord& block) {
  std::vector<std::int16_t> samples(container::block_codes(header, block.frame_count));
  container::unpack_samples(header, block, samples);
  std::vector<double> values(samples.size() + static_cast<std::size_t>(block.frame_count));
  container::unpack_values(header, block, values, MagnitudeRow::included);
  return samples;
}

bool small_blocks(const RecordingReader& reader) {
  return container::block_codes(reader.header(), reader.header().frames_per_block) <= kMostBlockSamples;
}

std::optional<std::vector<std::int16_t>> walk(std::span<const std::uint8_t> file) {
  try {
    MemorySource source(file, false);
    RecordingReader reader(source);
    std::vector<std::int16_t> samples;
    BlockRecord block;
    while (reader.next_block(block)) {
      if (!small_blocks(reader)) continue;
      const std::vector<std::int16_t> block_samples = unpack(reader.header(), block);
      samples.insert(samples.end(), block_samples.begin(), block_samples.end());
    }
    return samples;
  } catch (const RecordingError&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::int16_t>> seek(std::span<const std::uint8_t> file) {
  try {
    MemorySource source(file);
    RecordingReader reader(source);
    const container::RecordingIndex& index = reader.read_index();
    std::vector<std::int16_t> samples;
    BlockRecord block;
    for (std::uint32_t i = 0; i < index.block_offsets.size(); ++i) {
      reader.read_block(i, block);
      if (!small_blocks(reader)) continue;
      const std::vector<std::int16_t> block_samples = unpack(reader.header(), block);
      samples.insert(samples.end(), block_samples.begin(), block_samples.end());
    }
    return samples;
  } catch (const RecordingError&) {
    return std::nullopt;
  }
}

}  // namespace
}  // namespace ostrevan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const auto walked = ostrevan::fuzz::walk(file);
  const auto sought = ostrevan::fuzz::seek(file);
  if (walked && sought && *walked != *sought) std::abort();
  return 0;
}
