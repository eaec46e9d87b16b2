// The extent scan: finding where a stream's codes end, without decoding them,
// for measure_stream and the checked decoder. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/instruction_sets.h"
#include "codec/packed_stream.h"

namespace ostrevan::detail {

// How far a scan has come: whole code bytes only, so `codes` is even.
struct ScanPosition {
  std::size_t codes;
  std::size_t bytes;
};

// The extent of the `codes` codes of the stream at `in`, of which `size`
// bytes may be read; stream_too_short when they do not fit.
using ExtentScanFunction = StreamExtent(const std::uint8_t* in, std::size_t size, std::size_t codes) noexcept;

// Code byte after code byte, every read checked against `size`, on from
// `from`: the whole scan on the portable row, the end of a vector one.
StreamExtent finish_extent_scan(const std::uint8_t* in, std::size_t size, std::size_t codes,
                                ScanPosition from) noexcept;

ExtentScanFunction scan_extent_portable;
#if OSTREVAN_X86
// Windows of positions while both the bytes and the codes left leave room for
// one, then finish_extent_scan.
ExtentScanFunction scan_extent_avx2;
#endif

}  // namespace ostrevan::detail
