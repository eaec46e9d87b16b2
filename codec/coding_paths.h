// The one dispatch table: for each instruction set that has code of its own,
// the encoder's kernels, the decoder and the extent scan. compress,
// decompress and packed_size take the row for the richest set this processor
// has, on every call; the tests force each row in turn. Internal to the codec.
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
// that may end before its codes do, counts and buffers already checked.
// stream_too_short leaves the output partly written, for the caller to clear.
using ValuesDecodeFunction = Status(std::span<const std::uint8_t> packed, std::size_t channel_count,
                                    std::size_t frame_count, const float* channel_scales, double* values,
                                    MagnitudeRow magnitude_row) noexcept;
using SamplesDecodeFunction = Status(std::span<const std::uint8_t> packed, std::size_t channel_count,
                                     std::size_t frame_count, const std::int16_t* channel_offsets,
                                     std::int16_t* samples) noexcept;

struct CodingPath {
  InstructionSet set;
  const char* name;
  const EncoderKernels* encoder;
  DecodeFunction* decode;
  ValuesDecodeFunction* decode_values;
  SamplesDecodeFunction* decode_samples;
  ExtentScanFunction* scan_extent;
  // Which parts run another row's code, and why; nullptr when none does.
  const char* shares;
};

// The rows this processor can run, portable first, richest last.
std::span<const CodingPath> coding_paths() noexcept;
// The last of them.
const CodingPath& best_coding_path() noexcept;

// compress, decompress and packed_size on a given row; same contracts and the
// same results on every row. A null `channel_offsets` means every offset is 0
// (the checked API's empty span).
std::size_t compress_using(const CodingPath& path, std::int16_t channel_count, std::int16_t frame_count,
                           const std::int16_t* channel_offsets, const std::int16_t* samples,
                           std::uint8_t* packed) noexcept;
inline void decompress_using(const CodingPath& path, const std::uint8_t* packed, std::int16_t frame_count,
                             std::int16_t channel_count, double* values,
                             const float* channel_scales) noexcept {
  path.decode(packed, frame_count, channel_count, values, channel_scales);
}
StreamExtent packed_size_using(const CodingPath& path, std::span<const std::uint8_t> packed,
                               int channel_count, int frame_count) noexcept;

// The rows' parts, each in its own file.
DecodeFunction decompress_portable;
ValuesDecodeFunction decode_values_portable;
SamplesDecodeFunction decode_samples_portable;
extern const EncoderKernels kPortableKernels;
#if OSTREVAN_X86
DecodeFunction decompress_sse2;
ValuesDecodeFunction decode_values_sse2;
SamplesDecodeFunction decode_samples_sse2;
DecodeFunction decompress_ssse3;
ValuesDecodeFunction decode_values_ssse3;
SamplesDecodeFunction decode_samples_ssse3;
DecodeFunction decompress_avx2;
ValuesDecodeFunction decode_values_avx2;
SamplesDecodeFunction decode_samples_avx2;
extern const EncoderKernels kSse2Kernels;
extern const EncoderKernels kSsse3Kernels;
extern const EncoderKernels kAvx2Kernels;
#endif

}  // namespace ostrevan::detail
