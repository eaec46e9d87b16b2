// The caller's buffers as the codec sees them: borrowed through the buffer
// protocol, never copied, checked for what each argument must be.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrevan::python {

namespace py = pybind11;

// A C-contiguous buffer held for as long as this object lives, so that the
// codec may work on it with the GIL released: while it is held, a bytearray
// cannot be resized and a numpy array's memory stays where it is.
class BorrowedBuffer {
 public:
  // TypeError when `object` has no buffer, ValueError when it is not
  // C-contiguous; `name` is the argument's, for the message.
  BorrowedBuffer(py::handle object, const char* name);
  ~BorrowedBuffer();
  BorrowedBuffer(const BorrowedBuffer&) = delete;
  BorrowedBuffer& operator=(const BorrowedBuffer&) = delete;

  std::span<const std::uint8_t> bytes() const noexcept;

  // The buffer as int16 items in `dimensions` dimensions: TypeError for
  // another item type, ValueError for another number of dimensions.
  std::span<const std::int16_t> int16_items(int dimensions, const char* shape_text) const;
  std::size_t extent(int dimension) const noexcept {
    return static_cast<std::size_t>(view_.shape[dimension]);
  }

 private:
  Py_buffer view_{};
  const char* name_;
};

// Whether a result array must be C-contiguous, or may lie in any layout
// (which the call checks).
enum class OutLayout { c_contiguous, any };

// The array a call writes its result to: a new one of `shape` (C order), or
// the caller's `out=`, which must be an ndarray of `Item` (else TypeError),
// writable, of `shape` and, unless `layout` is any, C-contiguous (else
// ValueError).
template <typename Item>
py::array_t<Item> result_array(py::handle out, std::initializer_list<py::ssize_t> shape,
                               OutLayout layout = OutLayout::c_contiguous);

// A bytes object of `capacity` bytes to write into, then cut to the bytes
// written: the codec writes into the object it returns, so no stream is
// copied. (CPython shrinks the allocation in place.)
class GrowingBytes {
 public:
  explicit GrowingBytes(std::size_t capacity);
  std::span<std::uint8_t> room() noexcept;
  py::bytes cut_to(std::size_t size) &&;

 private:
  py::object bytes_;
};

}  // namespace ostrevan::python
