// The one dispatch table: for each instruction set that has code of its own,
// the encoder's kernels, the decoder and the extent scan. compress,
// decompress and measure_stream take the chosen row on every call; the tests
// take each row in turn. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/encoder_kernels.h"
#include "codec/extent_scan.h"
#include "codec/instruction_sets.h"
#include "codec/packed_stream.h"

namespace ostrevan::detail {

using DecodeFunction = void(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                            double* values, const float* channel_scales) noexcept;

// The checked decoder's two outputs, for a stream of `packed.size()` bytes
// that may end before its codes do, counts and buffers already checked; on
// success the extent is the bytes the codes occupied, found by the decoding
// itself. stream_too_short leaves the output partly written, for the caller
// to clear.
using ValuesDecodeFunction = StreamExtent(std::span<const std::uint8_t> packed, std::size_t channel_count,
                                          std::size_t frame_count, const float* channel_scales,
                                          double* values, MagnitudeRow magnitude_row) noexcept;
using SamplesDecodeFunction = StreamExtent(std::span<const std::uint8_t> packed, std::size_t channel_count,
                                           std::size_t frame_count, const std::int16_t* channel_offsets,
                                           std::int16_t* samples, SampleLayout layout) noexcept;

// A row of the table. Each instruction set's file makes its one row with
// coding_path<Decoder>() (codec/coding_path_template.h); where a row runs
// another set's code for a part, its file names that code.
struct CodingPath {
  InstructionSet set;
  const char* name;
  const EncoderKernels* encoder;
  DecodeFunction* decode;
  ValuesDecodeFunction* decode_values;
  SamplesDecodeFunction* decode_samples;
  ExtentScanFunction* scan_extent;
};

// The rows this processor can run, portable first, richest last.
std::span<const CodingPath* const> coding_paths() noexcept;
// Every row this build has, in the same order; the first of them are the
// ones this processor can run.
std::span<const CodingPath* const> built_coding_paths() noexcept;
// The row that compress, decompress and measure_stream take: the last of them.
// In test-support builds (OSTREVAN_TEST_SUPPORT) the environment variable
// OSTREVAN_FORCE_PATH, when set, names the row instead; a name that is no
// row this processor can run ends the process with a message on stderr, so
// that a path is never run where its instructions are missing.
const CodingPath& chosen_coding_path() noexcept;

// compress, decompress and measure_stream on a given row; same contracts and the
// same results on every row. compress_using takes its samples in any layout
// whose strides put no two samples in one element; a null `channel_offsets`
// means every offset is 0 (the checked API's empty span).
std::size_t compress_using(const CodingPath& path, std::int16_t channel_count, std::int16_t frame_count,
                           const std::int16_t* samples, SampleLayout layout,
                           const std::int16_t* channel_offsets, std::uint8_t* packed) noexcept;
inline void decompress_using(const CodingPath& path, const std::uint8_t* packed, std::int16_t frame_count,
                             std::int16_t channel_count, double* values,
                             const float* channel_scales) noexcept {
  path.decode(packed, frame_count, channel_count, values, channel_scales);
}
StreamExtent measure_stream_using(const CodingPath& path, int channel_count, int frame_count,
                                  std::span<const std::uint8_t> stream) noexcept;

// The rows, each made in its instruction set's file.
extern const CodingPath kPortablePath;
#if OSTREVAN_X86
extern const CodingPath kSse2Path;
extern const CodingPath kSsse3Path;
extern const CodingPath kAvx2Path;
extern const CodingPath kAvx512Path;
#endif
#if OSTREVAN_VBMI_ROW
extern const CodingPath kAvx512VbmiPath;
#endif

}  // namespace ostrevan::detail
