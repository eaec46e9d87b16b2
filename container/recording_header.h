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

// Fills `bytes` from `source` or throws RecordingError saying that the file
// ends within `part` ("the header", "block 3 at byte 120", ...), naming
// `block` when the part is one.
void read_part(ByteSource& source, std::span<std::uint8_t> bytes, const std::string& part,
               std::optional<std::uint32_t> block = std::nullopt);

}  // namespace ostrevan::container
