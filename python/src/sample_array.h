// A two-dimensional int16 array as the codec reads or writes it: borrowed
// through the buffer protocol where it lies, in C or Fortran order or with
// gaps, never copied. Its strides must be whole samples and not negative.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "ostrevan/codec.h"

namespace ostrevan::python {

namespace py = pybind11;

class SampleArray {
 public:
  enum class Access { read, write };
  // TypeError when `object` has no buffer or its items are not native int16;
  // ValueError when it is not two-dimensional, is read-only where it is to be
  // written, or has strides that are not whole samples or are negative.
  // `name` is the argument's, for the message.
  SampleArray(py::handle object, const char* name, Access access);
  ~SampleArray();
  SampleArray(const SampleArray&) = delete;
  SampleArray& operator=(const SampleArray&) = delete;

  std::size_t extent(int axis) const noexcept { return static_cast<std::size_t>(view_.shape[axis]); }
  // In samples.
  std::size_t stride(int axis) const noexcept { return strides_[axis]; }
  // The samples from the first element to the last that the strides reach.
  std::span<std::int16_t> samples() const noexcept;
  // Where the codec finds the samples when axis `channel_axis` (0 or 1) runs
  // over channels.
  SampleLayout layout(int channel_axis) const noexcept {
    return {stride(channel_axis), stride(1 - channel_axis)};
  }

 private:
  Py_buffer view_{};
  // In samples; 0 along an axis of one element, whose stride means nothing.
  std::size_t strides_[2] = {};
};

// The axis of a two-dimensional array that runs over channels: 1 for (frames,
// channels), 0 for (channels, frames); ValueError for another.
int channel_axis_argument(int channel_axis);

}  // namespace ostrevan::python
