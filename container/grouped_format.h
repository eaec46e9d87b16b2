// Version 2 of the recording file: one or more signal groups, each with its
// own counts, offsets, scales, rate and blocks, and sections of bytes that a
// recording brought with it (an EDF file's header, its annotation signals,
// what follows its last record). docs/file-format.md describes it byte by
// byte; this header names its constants and fields.
//
//     header | record 0 | record 1 | ... | record n-1 | index | trailer
//
// A record is a block of one group or a section. Every part but the trailer
// ends in the XXH64 (seed 0) of its own bytes before it. A recording of one
// group and no sections is still written as version 1 (recording_format.h),
// which every reader of version 2 also reads, unless it is packed compact
// and its compact blocks make the file smaller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recording_format.h"

namespace ostrevan::container {

inline constexpr std::uint8_t kGroupedVersion = 2;

// Each group's flags in the header are version 1's header flags
// (kHasSampleRate, kHasChannelNames); a reader refuses a bit it does not know.
inline constexpr std::uint8_t kKnownGroupFlags = kKnownFlags;

inline constexpr int kLargestGroupCount = 32767;

// The first byte of every record, and of the index.
enum class RecordKind : std::uint8_t { end_of_records = 0, block = 1, section = 2 };

// A block: kind (1), flags (1), group (2), frame count (2), stream length (4).
inline constexpr std::size_t kGroupedBlockPrefixBytes = 10;
// A block's flags say how its stream is coded beyond the packed stream; a
// reader refuses a bit it does not know. kCompactBlock: the stream is one
// zstd frame of the packed stream (compact_stage.h), and its length the
// frame's.
inline constexpr std::uint8_t kCompactBlock = 0x01;
inline constexpr std::uint8_t kKnownBlockFlags = kCompactBlock;

// A section: kind (1), type (1), length (4).
inline constexpr std::size_t kSectionPrefixBytes = 6;

// What a section holds. A reader passes a type it does not know to its
// caller with the bytes checked, and never refuses one.
enum class SectionType : std::uint8_t {
  source_header = 1,       // an EDF file's header, every byte as it was
  record_annotations = 2,  // the annotation signals' bytes of a run of EDF records
  source_tail = 3,         // the bytes after an EDF file's last whole record
};

// The index: the end-of-records mark (1), the record count (4), then each
// group's frame count (8 each), then 11 bytes per record: its offset (8), its
// kind (1) and its group or section type (2).
inline constexpr std::size_t kGroupedIndexFixedBytes = 5;
inline constexpr std::size_t kGroupedIndexEntryBytes = 11;

// The groups of a version 2 file; each is described as a version 1 header
// describes its one group.
struct GroupedHeader {
  std::vector<RecordingHeader> groups;  // 0..32767

  friend bool operator==(const GroupedHeader&, const GroupedHeader&) = default;
};

// One record as the index lists it.
struct IndexEntry {
  std::uint64_t offset = 0;
  RecordKind kind = RecordKind::block;
  std::uint16_t tag = 0;  // the group of a block, the type of a section

  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

}  // namespace ostrevan::container
