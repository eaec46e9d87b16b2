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

// Unpacks `block` both ways and appends its samples, unless the header's
// blocks are too large to unpack on every run.
void append_unpacked(const RecordingReader& reader, const BlockRecord& block,
                     std::vector<std::int16_t>& samples) {
  const container::RecordingHeader& header = reader.header();
  if (container::block_codes(header, header.frames_per_block) > kMostBlockSamples) return;
  std::vector<std::int16_t> block_samples(container::block_codes(header, block.frame_count));
  container::unpack_samples(header, block, block_samples);
  std::vector<double> values(block_samples.size() + static_cast<std::size_t>(block.frame_count));
  container::unpack_values(header, block, values, MagnitudeRow::included);
  samples.insert(samples.end(), block_samples.begin(), block_samples.end());
}

std::optional<std::vector<std::int16_t>> walk(std::span<const std::uint8_t> file) {
  try {
    MemorySource source(file, false);
    RecordingReader reader(source);
    std::vector<std::int16_t> samples;
    BlockRecord block;
    while (reader.next_block(block)) append_unpacked(reader, block, samples);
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
      append_unpacked(reader, block, samples);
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
