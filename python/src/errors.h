// The package's own exceptions, both ValueErrors: CodecError for what the
// codec refuses, RecordingError for a damaged recording file.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "codec/packed_stream.h"

namespace ostrevan::python {

namespace py = pybind11;

// Adds CodecError and RecordingError to the module.
void add_errors(py::module_& module);

// Adds a ValueError subclass `name` to the module.
void add_error(py::module_& module, const char* name, const char* qualified_name, const char* doc);

// Sets the Python error to the module's exception `type_name` with `message`
// and `value` in its attribute `attribute`.
void set_error(const char* type_name, const std::string& message, const char* attribute,
               const py::object& value);

// Raises CodecError with the codec's text for `status` and the status's name
// in its `status` attribute; does nothing for Status::ok.
void check(Status status);

}  // namespace ostrevan::python
