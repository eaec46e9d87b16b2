// The chunk's fields, as docs/file-format.md lays them out. Internal to
// chunk/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ostrevan::chunk::format {

// A byte above 0x7F first, as the recording file's magic, so that a chunk
// read as text spoils it; then "OSC", Ostrevan chunk.
inline constexpr std::array<std::uint8_t, 4> kMagic = {0x89, 0x4F, 0x53, 0x43};
inline constexpr std::uint8_t kVersion = 1;
// Bit 0: a compact chunk, whose L bytes are one zstd frame of the streams. A
// reader refuses every bit it does not know, so that a chunk using a later
// feature is refused rather than misread.
inline constexpr std::uint8_t kCompactFlag = 0x01;
inline constexpr std::uint8_t kKnownFlags = kCompactFlag;

inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kVersionOffset = 4;
inline constexpr std::size_t kFlagsOffset = 5;
inline constexpr std::size_t kOrientationOffset = 6;
inline constexpr std::size_t kChannelCountOffset = 7;   // u16
inline constexpr std::size_t kFrameCountOffset = 9;     // u32
inline constexpr std::size_t kStreamLengthOffset = 13;  // u32: the streams' bytes
inline constexpr std::size_t kHeaderSize = 17;
inline constexpr std::size_t kChecksumSize = 8;  // XXH64, seed 0, of every byte before it
inline constexpr std::size_t kSmallestChunk = kHeaderSize + kChecksumSize;

}  // namespace ostrevan::chunk::format
