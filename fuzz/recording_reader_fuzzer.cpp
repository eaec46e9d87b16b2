// The recording readers on arbitrary bytes, as a file: walked as from a pipe,
// then read block by block through its index, by the reader of version 1 and
// by the reader of groups (version 2, compact blocks among them). A damaged file must be refused
// with a RecordingError and nothing else: no crash, no read outside the
// input (AddressSanitizer faults at once; the input's allocation ends where
// the file does), no other exception. When both ways read the whole file,
// they must give the same samples.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "container/grouped_reader.h"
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
void append_unpacked(const container::RecordingHeader& header, const BlockRecord& block,
                     std::vector<std::int16_t>& samples) {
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
    while (reader.next_block(block)) append_unpacked(reader.header(), block, samples);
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
      append_unpacked(reader.header(), block, samples);
    }
    return samples;
  } catch (const RecordingError&) {
    return std::nullopt;
  }
}

// The blocks of every group, in file order, walked or through the index.
std::optional<std::vector<std::int16_t>> groups(std::span<const std::uint8_t> file, bool through_index) {
  try {
    MemorySource source(file, through_index);
    container::GroupedReader reader(source);
    const auto& header = reader.header();
    std::vector<std::int16_t> samples;
    container::GroupedRecord record;
    if (!through_index) {
      while (reader.next(record))
        if (record.kind == container::RecordKind::block)
          append_unpacked(header.groups[record.group], record.block, samples);
      return samples;
    }
    const container::GroupedIndex& index = reader.read_index();
    for (std::uint32_t i = 0; i < index.entries.size(); ++i) {
      reader.read_record(i, record);
      if (record.kind == container::RecordKind::block)
        append_unpacked(header.groups[record.group], record.block, samples);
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
  const auto grouped_walk = ostrevan::fuzz::groups(file, false);
  const auto grouped_seek = ostrevan::fuzz::groups(file, true);
  if (grouped_walk && grouped_seek && *grouped_walk != *grouped_seek) std::abort();
  return 0;
}
