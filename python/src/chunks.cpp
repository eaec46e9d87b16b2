/*
 * Packs a two-dimensional int16 array into one chunk of bytes and back, and registers both calls
 * with their exception. Both directions first do the work that touches Python objects (argument
 * checks, borrowing the array, allocating the result), then release the GIL for the codec alone,
 * and take it back before the result is handed over. The axis that runs over channels travels as
 * the chunk's orientation, so decoding restores the axis order without being told it.
 */
#include "chunks.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "buffers.h"
#include "chunk/chunk.h"
#include "errors.h"
#include "hdf5/filter_id.h"
#include "sample_array.h"

namespace ostrevan::python {
namespace {

using py::literals::operator""_a;

// Reverses the choice encode_chunk makes for the orientation; the axis of frames is then 1 minus
// this one.
int channel_axis_of(const chunk::ChunkShape& shape) {
  return shape.orientation == chunk::Orientation::frames_by_channels ? 1 : 0;
}

py::bytes encode_chunk(py::handle samples, int channel_axis, std::optional<int> compact_level) {
  // Comes first because the axis is used below as an index, both itself and as 1 - channel_axis.
  channel_axis_argument(channel_axis);
  if (compact_level &&
      (*compact_level < container::kLeastCompactLevel || *compact_level > container::kMostCompactLevel))
    throw py::value_error("compact_level must be in " + std::to_string(container::kLeastCompactLevel) + ".." +
                          std::to_string(container::kMostCompactLevel) + ", not " +
                          std::to_string(*compact_level));
  // A level that cannot be honoured is an error here, so the caller does not get a plain chunk
  // unawares.
  if (compact_level && !container::compact_stage_available())
    throw py::value_error("this build has no compact stage (it was built without libzstd)");
  const SampleArray array(samples, "chunk", SampleArray::Access::read);
  const std::size_t channels = array.extent(channel_axis);
  const std::size_t frames = array.extent(1 - channel_axis);
  // Tested while both are still size_t: the narrowing casts below keep their values only within
  // these limits. An array of shape (1000, 64) with channel_axis 1 has 64 channels and 1000
  // frames; a zero extent on either axis is refused.
  if (channels < 1 || channels > static_cast<std::size_t>(kLargestCount) || frames < 1 || frames > UINT32_MAX)
    throw chunk::ChunkError("a chunk holds 1..32767 channels and at least one frame, not " +
                            std::to_string(channels) + " channels x " + std::to_string(frames) + " frames");
  const chunk::ChunkShape shape{
      static_cast<int>(channels), static_cast<std::uint32_t>(frames),
      channel_axis == 1 ? chunk::Orientation::frames_by_channels : chunk::Orientation::channels_by_frames};
  GrowingBytes encoded(chunk::chunk_bound(shape));
  std::size_t size = 0;
  {
    // The inner scope ends the release before cut_to calls into CPython. When write_chunk throws,
    // the GIL is likewise back before the error is translated.
    py::gil_scoped_release unlocked;
    size =
        chunk::write_chunk(shape, array.samples(), array.layout(channel_axis), encoded.room(), compact_level);
  }
  return std::move(encoded).cut_to(size);
}

// `out` as an array of the chunk's shape: itself when it has that shape (in
// any layout), else a view of it when it is C-contiguous and of that size.
py::array target_of(py::handle out, const chunk::ChunkShape& shape,
                    const std::vector<py::ssize_t>& dimensions) {
  if (!py::isinstance<py::array>(out)) throw py::type_error("out must be a numpy.ndarray");
  auto array = py::reinterpret_borrow<py::array>(out);
  if (array.ndim() == 2 && array.shape(0) == dimensions[0] && array.shape(1) == dimensions[1]) return array;
  // Widened before multiplying, as 32767 channels of many frames pass the range of int.
  const auto samples = static_cast<py::ssize_t>(shape.channel_count) * shape.frame_count;
  if (array.size() != samples || !(array.flags() & py::array::c_style))
    throw py::value_error("out must be an int16 array of shape (" + std::to_string(dimensions[0]) + ", " +
                          std::to_string(dimensions[1]) + "), or a C-contiguous one of " +
                          std::to_string(samples) + " items");
  // A C-contiguous array reshapes to a view, so decoding into it fills the caller's memory: 64000
  // items in one row become (1000, 64) without a copy.
  return array.attr("reshape")(py::make_tuple(dimensions[0], dimensions[1]));
}

py::object decode_chunk(py::handle encoded, py::handle out) {
  const BorrowedBuffer bytes(encoded, "chunk");
  // Checked before out is looked at or a result allocated, so a damaged chunk leaves out as it
  // was.
  const chunk::CheckedChunk checked = chunk::check_chunk(bytes.bytes());
  const chunk::ChunkShape& shape = checked.shape();
  const int channel_axis = channel_axis_of(shape);
  std::vector<py::ssize_t> dimensions(2);
  dimensions[static_cast<std::size_t>(channel_axis)] = shape.channel_count;
  dimensions[static_cast<std::size_t>(1 - channel_axis)] = static_cast<py::ssize_t>(shape.frame_count);
  py::array target =
      out.is_none() ? py::array_t<std::int16_t>(dimensions) : target_of(out, shape, dimensions);
  const SampleArray array(target, "out", SampleArray::Access::write);
  {
    py::gil_scoped_release unlocked;
    chunk::read_chunk(checked, array.samples(), array.layout(channel_axis));
  }
  // Gives back the caller's own object and not the reshaped view, so a flat out stays flat.
  return out.is_none() ? py::object(target) : py::reinterpret_borrow<py::object>(out);
}

constexpr const char* kEncodeChunkDoc = R"doc(encode_chunk(chunk, channel_axis=1, compact_level=None)
--

Packs a two-dimensional int16 array into a self-checking chunk: a header
with the counts and the orientation, the streams, and a checksum of it all
(docs/file-format.md). The array is read where it lies, in any layout of
whole-sample strides; channel_axis says which axis runs over channels (1:
(frames, channels), 0: (channels, frames)). The bytes do not depend on the
array's memory layout, only on its samples and orientation. With
compact_level (zstd's level, 1..19), the chunk is compact wherever zstd over
its streams makes it smaller; decode_chunk reads it with nothing more.
)doc";

constexpr const char* kDecodeChunkDoc = R"doc(decode_chunk(chunk, out=None)
--

Unpacks a chunk that encode_chunk wrote into an int16 array of the shape it
was written from, after checking its header and checksum: ChunkError (a
ValueError) names what is wrong with a damaged, truncated or foreign chunk,
or one from a later version. out, when given, is written and returned: an
array of that shape in any layout, or a C-contiguous one of as many items.
)doc";

}  // namespace

void add_chunks(py::module_& module) {
  module.attr("HDF5_FILTER_ID") = hdf5::kFilterId;
  add_error(module, "ChunkError", "ostrevan.ChunkError",
            "A chunk that is damaged, truncated, not an ostrevan chunk, or written by a\n"
            "later version; or an array that no chunk can be written for. Its message\n"
            "names the fault. A ValueError.");
  // Local to this extension module. Exceptions other than ChunkError leave the lambda again, and
  // pybind11 offers them to the next translator.
  py::register_local_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const chunk::ChunkError& error) {
      // Looked up when raised, which relies on add_error having put the type in the module.
      PyErr_SetString(py::module_::import("ostrevan._codec").attr("ChunkError").ptr(), error.what());
    }
  });
  module.def("encode_chunk", &encode_chunk, kEncodeChunkDoc, "chunk"_a, "channel_axis"_a = 1,
             "compact_level"_a = py::none());
  module.def("decode_chunk", &decode_chunk, kDecodeChunkDoc, "chunk"_a, "out"_a = py::none());
}

}  // namespace ostrevan::python
