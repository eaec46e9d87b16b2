// The EDF reader on arbitrary bytes, as a file: packed into a recording file
// (from a pipe and with the size known), which must then unpack to the same
// bytes, and be read in parts through the index. A malformed file must be
// refused with an EdfError and nothing else: no crash, no read outside the
// input, no other exception.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "container/edf_access.h"
#include "container/edf_recording.h"
#include "container/recording_error.h"

namespace ostrevan::fuzz {
namespace {

using container::MemorySink;
using container::MemorySource;

std::optional<std::vector<std::uint8_t>> pack(std::span<const std::uint8_t> file, bool size_known) {
  try {
    MemorySource source(file, false);
    MemorySink sink;
    container::pack_edf(source, sink, size_known ? std::optional<std::uint64_t>(file.size()) : std::nullopt);
    return sink.bytes();
  } catch (const container::EdfError&) {
    return std::nullopt;
  }
}

void check_parts(const std::vector<std::uint8_t>& packed) {
  MemorySource source(packed);
  container::EdfAccess access(source);
  access.annotations();
  const container::RecordRange all{0, access.record_count()};
  std::vector<std::vector<std::int16_t>> samples;
  access.read_records(container::select_signals(access.header(), {}), all, samples, nullptr);
  MemorySink selection;
  container::write_selected_edf(access, container::select_signals(access.header(), {}), all, selection);
}

}  // namespace
}  // namespace ostrevan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrevan;
  const std::span<const std::uint8_t> file(data, size);
  const auto from_pipe = fuzz::pack(file, false);
  const auto from_file = fuzz::pack(file, true);
  // Knowing the size refuses sooner, never accepts more.
  if (from_file && (!from_pipe || *from_file != *from_pipe)) std::abort();
  if (!from_file) return 0;
  container::MemorySource source(*from_file, false);
  container::GroupedReader reader(source);
  container::MemorySink sink;
  container::unpack_edf(reader, sink);
  if (sink.bytes() != std::vector<std::uint8_t>(file.begin(), file.end())) std::abort();
  fuzz::check_parts(*from_file);
  return 0;
}
