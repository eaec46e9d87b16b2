/*
 * Borrows a Python object's two-dimensional int16 buffer for the codec and gives it back on
 * destruction. The constructor takes the view first, then checks item format, dimensions and
 * strides in that order, so that the accessors can use the view without checking it again. A
 * refusal on the way must release the view itself, since the destructor does not run for an object
 * whose constructor threw. Strides are turned from bytes into samples once, and the span handed to
 * the codec is derived from them.
 */
#include "sample_array.h"

#include <string>

namespace ostrevan::python {
namespace {

std::string type_name(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

// Buffer formats name int16 as 'h', with an optional byte-order prefix that
// says native; '<' is native on the little-endian machines the codec runs on.
bool is_native_int16(const char* format) {
  // In the buffer protocol a null format stands for unsigned bytes, so it is refused.
  if (format == nullptr) return false;
  if (*format == '@' || *format == '=' || *format == '<') ++format;
  return format[0] == 'h' && format[1] == '\0';
}

}  // namespace

SampleArray::SampleArray(py::handle object, const char* name, Access access) {
  const int request = access == Access::write ? PyBUF_RECORDS : PyBUF_RECORDS_RO;
  if (PyObject_GetBuffer(object.ptr(), &view_, request) != 0) {
    // A second request, read-only this time, tells a buffer that cannot be written (ValueError)
    // from an object without a suitable buffer (TypeError).
    if (access == Access::write && PyObject_GetBuffer(object.ptr(), &view_, PyBUF_RECORDS_RO) == 0) {
      PyErr_Clear();
      PyBuffer_Release(&view_);
      throw py::value_error(std::string(name) + " must be writable");
    }
    PyErr_Clear();
    throw py::type_error(
        std::string(name) +
        " must support the buffer protocol (a numpy array, or a memoryview cast to 'h'), not " +
        type_name(object));
  }
  const auto refuse = [&](auto error) {
    PyBuffer_Release(&view_);
    throw error;
  };
  if (!is_native_int16(view_.format) || view_.itemsize != sizeof(std::int16_t))
    refuse(py::type_error(std::string(name) +
                          " must hold int16 items in native byte order, not items of format '" +
                          (view_.format ? view_.format : "B") + "' (astype('=i2') converts them, a copy)"));
  if (view_.ndim != 2)
    refuse(py::value_error(std::string(name) +
                           " must have two dimensions, (frames, channels) or (channels, frames), not " +
                           std::to_string(view_.ndim)));
  for (int axis = 0; axis < 2; ++axis) {
    const Py_ssize_t step = view_.strides[axis];
    // A step of 6 bytes passes and becomes 3 samples; 3 or -2 bytes are refused. Zero passes too.
    if (view_.shape[axis] > 1 && (step < 0 || step % static_cast<Py_ssize_t>(sizeof(std::int16_t)) != 0))
      refuse(py::value_error(std::string(name) + " has a stride of " + std::to_string(step) +
                             " bytes on axis " + std::to_string(axis) +
                             ": the codec takes strides of whole samples, not negative "
                             "(numpy.ascontiguousarray makes a copy that it takes)"));
    if (view_.shape[axis] > 1) strides_[axis] = static_cast<std::size_t>(step) / sizeof(std::int16_t);
  }
}

int channel_axis_argument(int channel_axis) {
  if (channel_axis != 0 && channel_axis != 1)
    throw py::value_error("channel_axis must be 0, (channels, frames), or 1, (frames, channels), not " +
                          std::to_string(channel_axis));
  return channel_axis;
}

SampleArray::~SampleArray() { PyBuffer_Release(&view_); }

std::span<std::int16_t> SampleArray::samples() const noexcept {
  // Without this, an extent of 0 less 1 would wrap to a huge index.
  if (extent(0) == 0 || extent(1) == 0) return {};
  // Three frames of two channels with strides 2 and 1 end at element 2 * 2 + 1 * 1 = 5, a span of
  // 6.
  const std::size_t last = (extent(0) - 1) * stride(0) + (extent(1) - 1) * stride(1);
  return {static_cast<std::int16_t*>(view_.buf), last + 1};
}

}  // namespace ostrevan::python
