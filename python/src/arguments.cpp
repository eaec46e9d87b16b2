/*
 * Turns loosely typed Python arguments into the plain ints and contiguous vectors that the codec
 * works with. Counts are converted first, then range-checked, and only then used to size the
 * per-channel arrays and the stream check. Type and shape mistakes raise Python exceptions here,
 * while count and length failures go through check with a codec status.
 */
#include "arguments.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <climits>
#include <string>

#include "codec/packed_stream.h"
#include "errors.h"

namespace ostrevan::python {
namespace {

std::string type_name(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

// A one-dimensional numpy array of `channel_count` values whose dtype kind
// is one of `kinds` ("iu" for integers, "fiu" for numbers).
py::array per_channel_array(py::handle values, std::size_t channel_count, const char* name, const char* kinds,
                            const char* kind_text) {
  // A failed conversion gives a null array, so it is tested before dtype is touched.
  py::array array = py::array::ensure(values);
  if (!array || std::string(kinds).find(array.dtype().kind()) == std::string::npos)
    throw py::type_error(std::string(name) + " must be " + kind_text + ", not " + type_name(values) +
                         (array ? " of dtype " + std::string(py::str(array.dtype())) : ""));
  if (array.ndim() != 1 || static_cast<std::size_t>(array.size()) != channel_count)
    throw py::value_error(std::string(name) + " must hold one value per channel: shape (" +
                          std::to_string(channel_count) + ",), not " +
                          std::string(py::str(array.attr("shape"))));
  return array;
}

}  // namespace

int count_argument(py::handle count, const char* name) {
  PyObject* index = PyNumber_Index(count.ptr());
  if (index == nullptr) {
    PyErr_Clear();
    throw py::type_error(std::string(name) + " must be an integer, not " + type_name(count));
  }
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  // Saturating keeps a huge count out of range: narrowing 2**32 + 1 to int would give 1, which
  // looks valid.
  if (overflow != 0) return overflow > 0 ? INT_MAX : INT_MIN;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

void require_counts_in_range(int channel_count, int frame_count) {
  const auto in_range = [](int count) { return count >= 1 && count <= kLargestCount; };
  if (!in_range(channel_count) || !in_range(frame_count)) check(Status::count_out_of_range);
}

// Needs counts already in range, as a negative one would become huge in size_t. This is only a
// lower bound, at two codes per byte: 3 x 5 = 15 codes need 8 bytes, before extensions.
void require_code_bytes(std::size_t stream_size, int channel_count, int frame_count) {
  const std::size_t codes = static_cast<std::size_t>(channel_count) * static_cast<std::size_t>(frame_count);
  if (stream_size < (codes + 1) / 2) check(Status::stream_too_short);
}

std::vector<std::int16_t> channel_offsets(py::handle offsets, std::size_t channel_count) {
  if (offsets.is_none()) return {};
  py::array array = per_channel_array(offsets, channel_count, "offsets", "iu", "integers");
  if (!array.dtype().equal(py::dtype::of<std::int16_t>())) {
    // The range is tested before the cast, since astype would wrap 40000 to -25536.
    const auto smallest = array.attr("min")().cast<py::int_>();
    const auto largest = array.attr("max")().cast<py::int_>();
    if (smallest < py::int_(INT16_MIN) || largest > py::int_(INT16_MAX))
      throw py::value_error("offsets must lie in -32768..32767");
    array = array.attr("astype")(py::dtype::of<std::int16_t>());
  }
  // The pointer range below needs contiguous elements, which a sliced array lacks.
  const auto values = py::array_t<std::int16_t, py::array::c_style>::ensure(array);
  return {values.data(), values.data() + channel_count};
}

std::vector<float> channel_scales(py::handle scales, std::size_t channel_count) {
  // Unlike offsets, scales can't be left empty: decompress_values wants at least K.
  if (scales.is_none()) return std::vector<float>(channel_count, 1.0f);
  const py::array array = per_channel_array(scales, channel_count, "scales", "fiu", "real numbers");
  // Without forcecast, float64 input would be refused instead of rounded to float.
  const auto values = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
  return {values.data(), values.data() + channel_count};
}

}  // namespace ostrevan::python
