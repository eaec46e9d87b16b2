// The self-checking chunk for Python (ostrevan._codec.encode_chunk,
// decode_chunk), which the numcodecs codec stores, and the HDF5 filter's ID.
#pragma once

#include <pybind11/pybind11.h>

namespace ostrevan::python {

namespace py = pybind11;

// Adds encode_chunk, decode_chunk, ChunkError and HDF5_FILTER_ID to the module.
void add_chunks(py::module_& module);

}  // namespace ostrevan::python
