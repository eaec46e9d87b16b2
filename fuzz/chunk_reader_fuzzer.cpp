// The chunk reader on arbitrary bytes. The input is a chunk less its
// checksum: the target appends the XXH64 of the input, so that the fuzzer
// reaches the header's checks and the streams behind the checksum, which it
// would otherwise almost never match. A chunk must be refused with a
// ChunkError and nothing else: no crash, no read outside the input, no other
// exception. A chunk that is read (a compact one among them) must write back
// to the same samples, plain and compact.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "chunk/chunk.h"
#include "container/byte_order.h"
#include "container/checksum.h"

namespace ostrevan::fuzz {
namespace {

// Chunks of more samples are only checked, not decoded: filling them would
// slow every run.
constexpr std::size_t kMostSamples = std::size_t{1} << 16;

void read_and_write_back(std::span<const std::uint8_t> chunk) {
  const chunk::CheckedChunk checked = chunk::check_chunk(chunk);
  const chunk::ChunkShape& shape = checked.shape();
  const std::size_t sample_count = static_cast<std::size_t>(shape.channel_count) * shape.frame_count;
  if (sample_count > kMostSamples) return;
  std::vector<std::int16_t> samples(sample_count);
  chunk::read_chunk(checked, samples, chunk::c_order_layout(shape));

  std::vector<std::uint8_t> written(chunk::chunk_bound(shape));
  written.resize(chunk::write_chunk(shape, samples, chunk::c_order_layout(shape), written));
  std::vector<std::int16_t> again(sample_count);
  chunk::read_chunk(chunk::check_chunk(written), again, chunk::c_order_layout(shape));
  if (again != samples) std::abort();
  if (!container::compact_stage_available()) return;
  written.resize(chunk::chunk_bound(shape));
  written.resize(chunk::write_chunk(shape, samples, chunk::c_order_layout(shape), written, 1));
  chunk::read_chunk(chunk::check_chunk(written), again, chunk::c_order_layout(shape));
  if (again != samples) std::abort();
}

}  // namespace
}  // namespace ostrevan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input's own allocation, then its checksum, in one that ends where
  // the chunk does.
  std::vector<std::uint8_t> chunk(data, data + size);
  chunk.resize(size + 8);
  ostrevan::container::store_le(chunk.data() + size,
                                ostrevan::container::checksum(std::span(chunk).first(size)));
  try {
    ostrevan::fuzz::read_and_write_back(chunk);
  } catch (const ostrevan::chunk::ChunkError&) {
  }
  return 0;
}
