/*
 * Turns Python objects into spans the codec can read or write, and what it wrote back into Python
 * objects. On the input side, BorrowedBuffer takes the view and tests contiguity when it is built,
 * so its spans can walk the memory as one block. On the output side, result_array picks or makes
 * the array, while GrowingBytes goes from construction through room to a single cut_to, which
 * empties it.
 */
#include "buffers.h"

#include <string>
#include <vector>

namespace ostrevan::python {
namespace {

std::string type_name(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

// Buffer formats name int16 as 'h', with an optional byte-order prefix that
// says native; '<' is native on the little-endian machines the codec runs on.
bool is_native_int16(const char* format) {
  if (format == nullptr) return false;
  // At most one prefix is skipped: "<h" and "h" pass, ">h" stops at its prefix and "hh" at the
  // second letter.
  if (*format == '@' || *format == '=' || *format == '<') ++format;
  return format[0] == 'h' && format[1] == '\0';
}

// Written as Python prints a tuple, for messages: {3} gives "(3,)" and {2, 3} gives "(2, 3)".
std::string shape_text(std::initializer_list<py::ssize_t> shape) {
  std::string text = "(";
  for (const py::ssize_t extent : shape) text += (text.size() > 1 ? ", " : "") + std::to_string(extent);
  return text + (shape.size() == 1 ? ",)" : ")");
}

std::string shape_text(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < array.ndim(); ++d) text += (d > 0 ? ", " : "") + std::to_string(array.shape(d));
  return text + (array.ndim() == 1 ? ",)" : ")");
}

}  // namespace

BorrowedBuffer::BorrowedBuffer(py::handle object, const char* name) : name_(name) {
  // Asks for strides and format but not for write access, so read-only objects pass, and a strided
  // array gets as far as the contiguity test with its own message.
  if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();
    throw py::type_error(
        std::string(name) +
        " must support the buffer protocol (bytes, bytearray, memoryview, numpy array), not " +
        type_name(object));
  }
  if (!PyBuffer_IsContiguous(&view_, 'C')) {
    // The destructor does not run when the constructor throws, so the view is given back here.
    PyBuffer_Release(&view_);
    throw py::value_error(std::string(name) +
                          " must be C-contiguous (numpy.ascontiguousarray makes a copy that is)");
  }
}

BorrowedBuffer::~BorrowedBuffer() { PyBuffer_Release(&view_); }

std::span<const std::uint8_t> BorrowedBuffer::bytes() const noexcept {
  return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
}

std::span<const std::int16_t> BorrowedBuffer::int16_items(int dimensions, const char* shape) const {
  if (!is_native_int16(view_.format) || view_.itemsize != sizeof(std::int16_t))
    throw py::type_error(std::string(name_) + " must hold int16 items, not items of format '" +
                         (view_.format ? view_.format : "B") + "'");
  if (view_.ndim != dimensions)
    throw py::value_error(std::string(name_) + " must have shape " + shape + ", not " +
                          std::to_string(view_.ndim) + " dimension" + (view_.ndim == 1 ? "" : "s"));
  return {static_cast<const std::int16_t*>(view_.buf),
          static_cast<std::size_t>(view_.len) / sizeof(std::int16_t)};
}

template <typename Item>
py::array_t<Item> result_array(py::handle out, std::initializer_list<py::ssize_t> shape, OutLayout layout) {
  if (out.is_none()) return py::array_t<Item>(std::vector<py::ssize_t>(shape));
  if (!py::isinstance<py::array>(out))
    throw py::type_error("out must be a numpy.ndarray, not " + type_name(out));
  auto array = py::reinterpret_borrow<py::array>(out);
  if (!array.dtype().equal(py::dtype::of<Item>()))
    throw py::type_error("out must have dtype " + std::string(py::str(py::dtype::of<Item>())) + ", not " +
                         std::string(py::str(array.dtype())));
  if (!array.writeable()) throw py::value_error("out must be writable");
  if (layout == OutLayout::c_contiguous && !(array.flags() & py::array::c_style))
    throw py::value_error("out must be C-contiguous");
  bool same_shape = array.ndim() == static_cast<py::ssize_t>(shape.size());
  // Unequal dimension counts end the loop before it starts, so shape(d) is not asked for an axis
  // that the array lacks.
  for (std::size_t d = 0; same_shape && d < shape.size(); ++d)
    same_shape = array.shape(d) == shape.begin()[d];
  if (!same_shape)
    throw py::value_error("out must have shape " + shape_text(shape) + ", not " + shape_text(array));
  // Borrowed without conversion, which the checks above permit, so that writes land in the
  // caller's own memory.
  return py::reinterpret_borrow<py::array_t<Item>>(out);
}

// The template's body is in this file, so an item type needs an instantiation here to be usable
// elsewhere.
template py::array_t<double> result_array<double>(py::handle, std::initializer_list<py::ssize_t>, OutLayout);
template py::array_t<std::int16_t> result_array<std::int16_t>(py::handle, std::initializer_list<py::ssize_t>,
                                                              OutLayout);

GrowingBytes::GrowingBytes(std::size_t capacity)
    : bytes_(py::reinterpret_steal<py::object>(
          PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(capacity)))) {
  if (!bytes_) throw py::error_already_set();
}

std::span<std::uint8_t> GrowingBytes::room() noexcept {
  return {reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes_.ptr())),
          static_cast<std::size_t>(PyBytes_GET_SIZE(bytes_.ptr()))};
}

py::bytes GrowingBytes::cut_to(std::size_t size) && {
  // _PyBytes_Resize may move the object, and on failure frees it and nulls the pointer, so bytes_
  // gives up its reference first. It also needs that reference to be the sole one.
  PyObject* bytes = bytes_.release().ptr();
  if (_PyBytes_Resize(&bytes, static_cast<py::ssize_t>(size)) != 0) throw py::error_already_set();
  return py::reinterpret_steal<py::bytes>(bytes);
}

}  // namespace ostrevan::python
