// The compact stage in a build without libzstd: it writes no compact block
// and refuses every one it reads.
#include <stdexcept>

#include "compact_stage.h"

namespace ostrevan::container {

// Empty but defined, since destroying the unique_ptr that holds it needs a complete type. No code
// here makes one, so contexts_ stays null.
struct CompactStage::Contexts {};

bool compact_stage_available() noexcept { return false; }

CompactStage::CompactStage() = default;
CompactStage::~CompactStage() = default;
CompactStage::CompactStage(const CompactStage&) {}
CompactStage& CompactStage::operator=(const CompactStage&) { return *this; }
CompactStage::CompactStage(CompactStage&&) noexcept = default;
CompactStage& CompactStage::operator=(CompactStage&&) noexcept = default;

// Throws instead of returning 0, which would tell a writer that the frame did not fit.
std::size_t CompactStage::compress(std::span<const std::uint8_t>, std::span<std::uint8_t>, int) {
  throw std::runtime_error("this build has no compact stage (it was built without libzstd)");
}

StatedSize stated_stream_size(std::span<const std::uint8_t>) {
  return {0, "it is compact, which this build cannot read (it was built without libzstd)"};
}

// The refusal is a problem text, so a reader reports it with the block's name like a damaged
// frame.
ExpandedStream CompactStage::expand(std::span<const std::uint8_t>, std::size_t) {
  return {{}, "it is compact, which this build cannot read (it was built without libzstd)"};
}

}  // namespace ostrevan::container
