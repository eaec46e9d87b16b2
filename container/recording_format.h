// The recording file: a whole recording as a header, blocks of packed streams
// with checksums, and an index of the blocks' offsets. docs/file-format.md
// describes it byte by byte; this header names its constants and fields.
//
//     header | block 0 | block 1 | ... | block n-1 | index | trailer
//
// Every integer is little-endian. Every part but the trailer ends in the
// XXH64 (seed 0) of its own bytes before it, so a changed byte anywhere is
// found: in a checksummed part by its checksum, in the trailer by the index
// it must point to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrevan::container {

// PNG's scheme: a byte above 0x7F, the name, CR LF, end-of-file and LF, so
// that a transfer that alters text on the way spoils the magic first.
inline constexpr std::array<std::uint8_t, 8> kMagic{0x89, 'O', 'S', 'R', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::array<std::uint8_t, 4> kTrailerMagic{'O', 'S', 'R', 'E'};

// Header flags; a reader refuses a bit it does not know.
inline constexpr std::uint8_t kHasSampleRate = 0x01;
inline constexpr std::uint8_t kHasChannelNames = 0x02;
inline constexpr std::uint8_t kKnownFlags = kHasSampleRate | kHasChannelNames;

inline constexpr int kLargestCount = 32767;              // channels, and frames per block
inline constexpr std::size_t kLongestChannelName = 255;  // its length takes one byte

inline constexpr std::size_t kChecksumBytes = 8;
// Before a block's stream: its frame count (2 bytes) and stream length (4).
inline constexpr std::size_t kBlockPrefixBytes = 6;
// The frame count where a block's would be that says the blocks are over.
inline constexpr std::uint16_t kEndOfBlocks = 0;
// The index: the end-of-blocks mark (2), the block count (4), the frame count
// of the recording (8), then 8 bytes per block.
inline constexpr std::size_t kIndexFixedBytes = 14;
inline constexpr std::size_t kIndexEntryBytes = 8;
// The trailer: the index's offset (8) and kTrailerMagic.
inline constexpr std::size_t kTrailerBytes = 12;

// What the header says about every block: the counts, and what the codec
// needs besides the stream (offsets to pack and unpack samples, scales to
// unpack values), with what a reader may want to show.
struct RecordingHeader {
  int channel_count = 0;     // K, 1..32767
  int frames_per_block = 0;  // F, 1..32767: every block has F frames but the last, which has 1..F
  std::vector<std::int16_t> channel_offsets;  // K
  std::vector<float> channel_scales;          // K
  std::optional<double> sample_rate;          // frames per second, finite and above 0
  std::vector<std::string> channel_names;     // none, or K of at most 255 bytes each

  friend bool operator==(const RecordingHeader&, const RecordingHeader&) = default;
};

// Codes in a block of this header's channels and `frame_count` frames.
inline std::size_t block_codes(const RecordingHeader& header, int frame_count) {
  return static_cast<std::size_t>(header.channel_count) * static_cast<std::size_t>(frame_count);
}

}  // namespace ostrevan::container
