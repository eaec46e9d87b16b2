// ostrevan._codec.EdfRecording and pack_edf: an EDF or EDF+ file packed into
// a recording file, and such a recording read in parts (its header, signals,
// annotations, chosen signals over a time range) and written back as EDF.
#pragma once

#include <pybind11/pybind11.h>

namespace ostrevan::python {

namespace py = pybind11;

// Adds EdfRecording, pack_edf and EdfError to the module.
void add_edf_recording(py::module_& module);

}  // namespace ostrevan::python
