/*
 * Creates exception types for the module and raises CodecError for a failed Status. The types must
 * be added while the module is set up, because set_error later finds them by name in
 * ostrevan._codec. set_error only leaves the exception pending in the interpreter; its caller
 * throws error_already_set to carry it through C++, as check does.
 */
#include "errors.h"

namespace ostrevan::python {
namespace {

const char* status_name(Status status) {
  // Without a default label, a compiler can warn when an enumerator has no case; the return below
  // covers values outside the enum.
  switch (status) {
    case Status::ok:
      return "ok";
    case Status::stream_too_short:
      return "stream_too_short";
    case Status::count_out_of_range:
      return "count_out_of_range";
    case Status::buffer_too_small:
      return "buffer_too_small";
    case Status::null_pointer:
      return "null_pointer";
    case Status::bad_layout:
      return "bad_layout";
  }
  return "unknown";
}

}  // namespace

void add_error(py::module_& module, const char* name, const char* qualified_name, const char* doc) {
  PyObject* type = PyErr_NewExceptionWithDoc(qualified_name, doc, PyExc_ValueError, nullptr);
  if (type == nullptr) throw py::error_already_set();
  // PyErr_NewExceptionWithDoc gives a new reference, which steal takes over without counting it
  // twice.
  module.add_object(name, py::reinterpret_steal<py::object>(type));
}

void add_errors(py::module_& module) {
  add_error(module, "CodecError", "ostrevan.CodecError",
            "The codec refused a call: its message is the codec's own text, and its\n"
            "`status` attribute names the case: 'stream_too_short' (the stream ends\n"
            "before the codes of these counts do) or 'count_out_of_range' (a channel\n"
            "or frame count is outside 1..32767). A ValueError.");
  add_error(module, "RecordingError", "ostrevan.RecordingError",
            "A file that is not a recording file or is damaged. Its message says where\n"
            "(the header, a block at its byte offset, the index, the trailer); its\n"
            "`block` attribute names the block when one is to blame, else None. A\n"
            "ValueError.");
}

void set_error(const char* type_name, const std::string& message, const char* attribute,
               const py::object& value) {
  const py::object type = py::module_::import("ostrevan._codec").attr(type_name);
  // Made as an instance here, so that the attribute can be set on it before it is raised.
  py::object error = type(message);
  error.attr(attribute) = value;
  PyErr_SetObject(type.ptr(), error.ptr());
}

void check(Status status) {
  if (status == Status::ok) return;
  set_error("CodecError", status_text(status), "status", py::str(status_name(status)));
  throw py::error_already_set();
}

}  // namespace ostrevan::python
