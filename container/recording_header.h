// The header of a recording file: written from a RecordingHeader, read back
// with every field checked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "byte_io.h"
#include "recording_format.h"

namespace ostrevan::container {

// What is wrong with a header a writer was given, or nullopt when nothing is:
// counts out of 1..32767, lists of the wrong length, a sample rate that is
// not a positive finite number, a name longer than 255 bytes.
std::optional<std::string> header_problem(const RecordingHeader& header);

// The header's bytes, its checksum last. The header must have no problem.
std::vector<std::uint8_t> header_bytes(const RecordingHeader& header);

// Reads a header from the start of `source` and checks it: magic, version,
// flags, counts, checksum, sample rate. Throws RecordingError. `size`
// receives the header's length in bytes, which is where block 0 starts.
RecordingHeader read_header(ByteSource& source, std::uint64_t& size);

// What version 1's header and each group of version 2's hold alike: the
// flags of the optional fields (kHasSampleRate, kHasChannelNames), then the
// counts, offsets, scales, sample rate and names.
std::uint8_t channel_field_flags(const RecordingHeader& header);
void put_channel_fields(std::vector<std::uint8_t>& bytes, const RecordingHeader& header);
// Reads the offsets, scales and the fields `flags` says follow into
// `header`, whose counts are read and checked, appending their bytes to
// `bytes`; then, once the checksum is right, check_channel_lists refuses a
// sample rate that is not finite and above 0 or a name that is not UTF-8
// (`of_group` names the group in messages: " of group 2", or "").
void read_channel_lists(ByteSource& source, std::vector<std::uint8_t>& bytes, std::uint8_t flags,
                        RecordingHeader& header);
void check_channel_lists(const RecordingHeader& header, const std::string& of_group);

// Reads the trailer after a walk's index of `index_size` bytes at
// `index_offset`: it must point at the index and end in the trailer's magic,
// and nothing may follow. Throws RecordingError.
void read_trailer(ByteSource& source, std::uint64_t index_offset, std::uint64_t index_size);

// Fills `bytes` from `source` or throws RecordingError saying that the file
// ends within `part` ("the header", "block 3 at byte 120", ...), naming
// `block` when the part is one.
void read_part(ByteSource& source, std::span<std::uint8_t> bytes, const std::string& part,
               std::optional<std::uint32_t> block = std::nullopt);

}  // namespace ostrevan::container
