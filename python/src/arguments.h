// The Python API's counts and per-channel arguments.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrevan::python {

namespace py = pybind11;

// A count given as a Python integer (or anything with __index__), as the
// checked calls take it; one beyond the range of int is clamped to it, which
// leaves it out of range. TypeError when it is no integer.
int count_argument(py::handle count, const char* name);

// CodecError with the codec's text, unless both counts are in 1..32767.
void require_counts_in_range(int channel_count, int frame_count);

// CodecError (stream_too_short) when the stream cannot hold the codes of
// these counts, which take a code byte for every two at least: such a stream
// is refused before a result is allocated for its counts (with out= the
// codec finds it and zeroes out). Counts in range.
void require_code_bytes(std::size_t stream_size, int channel_count, int frame_count);

// K offsets from an int16 array or any array-like of integers in the int16
// range; none (so every offset is 0) for None.
std::vector<std::int16_t> channel_offsets(py::handle offsets, std::size_t channel_count);

// K scales from any array-like of numbers, rounded to single precision as the
// codec takes them; K ones for None.
std::vector<float> channel_scales(py::handle scales, std::size_t channel_count);

}  // namespace ostrevan::python
