// ostrevan.File: a recording file read block by block (or all at once), or
// written as the samples come, on the container library. One File is used
// by one call at a time (a lock inside sees to that); the GIL is released
// while it reads, checks, packs and unpacks.
#pragma once

#include <pybind11/pybind11.h>

namespace ostrevan::python {

namespace py = pybind11;

// Adds File to the module.
void add_recording_file(py::module_& module);

}  // namespace ostrevan::python
