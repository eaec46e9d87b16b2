// ostrevan._codec: the codec's checked calls for Python. Buffers in, numpy
// arrays and bytes out; nothing is copied on the way, and the GIL is released
// while the codec runs, so that threads pack and unpack side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "arguments.h"
#include "buffers.h"
#include "chunks.h"
#include "codec/packed_stream.h"
#include "edf_recording.h"
#include "errors.h"
#include "recording_file.h"

namespace ostrevan::python {
namespace {

using py::literals::operator""_a;

py::bytes compress_block(py::handle samples, py::handle offsets) {
  const BorrowedBuffer block(samples, "samples");
  const std::span<const std::int16_t> items = block.int16_items(2, "(frames, channels)");
  const int frame_count = count_argument(py::int_(block.extent(0)), "frames");
  const int channel_count = count_argument(py::int_(block.extent(1)), "channels");
  require_counts_in_range(channel_count, frame_count);
  const std::vector<std::int16_t> channel_offsets_ =
      channel_offsets(offsets, static_cast<std::size_t>(channel_count));
  GrowingBytes packed(
      stream_bound(static_cast<std::int16_t>(channel_count), static_cast<std::int16_t>(frame_count)));
  PackResult result;
  {
    py::gil_scoped_release unlocked;
    result = compress_checked(channel_count, frame_count, items, SampleLayout::interleaved(channel_count),
                              channel_offsets_, packed.room());
  }
  check(result.status);
  return std::move(packed).cut_to(result.size);
}

py::object decompress_block(py::handle stream, py::handle channels, py::handle frames, py::handle scales,
                            bool magnitude, py::handle out) {
  const BorrowedBuffer packed(stream, "stream");
  const int channel_count = count_argument(channels, "channels");
  const int frame_count = count_argument(frames, "frames");
  require_counts_in_range(channel_count, frame_count);
  if (out.is_none()) require_code_bytes(packed.bytes().size(), channel_count, frame_count);
  const std::vector<float> channel_scales_ = channel_scales(scales, static_cast<std::size_t>(channel_count));
  py::array_t<double> values = result_array<double>(out, {channel_count + (magnitude ? 1 : 0), frame_count});
  const std::span<double> value_span(values.mutable_data(), static_cast<std::size_t>(values.size()));
  Status status;
  {
    py::gil_scoped_release unlocked;
    status = decompress_values(channel_count, frame_count, packed.bytes(), channel_scales_, value_span,
                               magnitude ? MagnitudeRow::included : MagnitudeRow::omitted);
  }
  check(status);
  if (!magnitude) return values;
  // Views of the one array the codec wrote: the channel rows, then the row after them.
  py::array_t<double> channel_rows({py::ssize_t{channel_count}, py::ssize_t{frame_count}}, values.data(),
                                   values);
  py::array_t<double> magnitude_row({py::ssize_t{frame_count}}, values.data() + channel_count * frame_count,
                                    values);
  return py::make_tuple(channel_rows, magnitude_row);
}

py::array_t<std::int16_t> decompress_block_samples(py::handle stream, py::handle channels, py::handle frames,
                                                   py::handle offsets, py::handle out) {
  const BorrowedBuffer packed(stream, "stream");
  const int channel_count = count_argument(channels, "channels");
  const int frame_count = count_argument(frames, "frames");
  require_counts_in_range(channel_count, frame_count);
  if (out.is_none()) require_code_bytes(packed.bytes().size(), channel_count, frame_count);
  const std::vector<std::int16_t> channel_offsets_ =
      channel_offsets(offsets, static_cast<std::size_t>(channel_count));
  py::array_t<std::int16_t> samples = result_array<std::int16_t>(out, {frame_count, channel_count});
  const std::span<std::int16_t> sample_span(samples.mutable_data(), static_cast<std::size_t>(samples.size()));
  Status status;
  {
    py::gil_scoped_release unlocked;
    status = ostrevan::decompress_samples(channel_count, frame_count, packed.bytes(), channel_offsets_,
                                          sample_span, SampleLayout::interleaved(channel_count));
  }
  check(status);
  return samples;
}

constexpr const char* kCompressDoc = R"doc(compress(samples, offsets=None)
--

Packs a block of samples into a stream.

Parameters
----------
samples : int16 array of shape (frames, channels)
    The samples as an amplifier interleaves them: row f holds frame f, one
    sample per channel. Any C-contiguous buffer of int16 items in two
    dimensions will do (a numpy array, or a memoryview cast to 'h' with a
    shape); it is read where it lies, not copied. Both counts must be in
    1..32767.
offsets : array-like of channels integers, optional
    Subtracted, modulo 65536, from every sample of its channel before coding;
    zeros when not given. The same offsets give the samples back in
    decompress_samples.

Returns
-------
bytes
    Exactly the stream. It holds no counts: keep the channel and frame counts
    with it.

Raises
------
TypeError
    samples is no buffer or does not hold int16 items.
ValueError
    samples is not C-contiguous or not two-dimensional, or offsets do not
    hold one int16 value per channel.
CodecError
    (a ValueError) a count is outside 1..32767.
)doc";

constexpr const char* kDecompressDoc =
    R"doc(decompress(stream, channels, frames, scales=None, magnitude=True, out=None)
--

Unpacks a stream into scaled doubles, channel after channel.

Parameters
----------
stream : bytes-like
    A whole stream written for these counts: bytes, bytearray, memoryview,
    a numpy array or any other C-contiguous buffer, read where it lies.
    Bytes after the stream's end are allowed and ignored.
channels, frames : int
    The counts the stream was written with, each in 1..32767.
scales : array-like of channels numbers, optional
    Every value of a channel is multiplied by its scale, which the codec
    takes in single precision (float64 scales are rounded to float32 first);
    ones when not given.
magnitude : bool, default True
    Whether to compute the magnitude row: for each frame, the square root of
    the sum over the channels of the squared scaled values.
out : float64 numpy array, optional
    Written instead of a new array: shape (channels + 1, frames) with the
    magnitude row, (channels, frames) without. C-contiguous and writable.

Returns
-------
values : float64 array of shape (channels, frames)
    Row k holds channel k's values (its samples less their offsets) times
    its scale. Returned alone when magnitude is False.
magnitude_row : float64 array of shape (frames,)
    With magnitude True, (values, magnitude_row) is returned; both are views
    of one (channels + 1, frames) array (out, when given).

Raises
------
TypeError
    stream is no buffer, out is no float64 numpy array, scales are no numbers.
ValueError
    a buffer is not C-contiguous, out has the wrong shape or is read-only,
    scales do not hold one value per channel.
CodecError
    (a ValueError) a count is outside 1..32767, or the stream ends before the
    codes of these counts do; then out, when given, holds zeros.
)doc";

constexpr const char* kDecompressSamplesDoc =
    R"doc(decompress_samples(stream, channels, frames, offsets=None, out=None)
--

Unpacks a stream into the samples that were packed, bit for bit.

Parameters
----------
stream : bytes-like
    A whole stream written for these counts, as for decompress.
channels, frames : int
    The counts the stream was written with, each in 1..32767.
offsets : array-like of channels integers, optional
    The offsets the stream was written with, added back modulo 65536; zeros
    when not given.
out : int16 numpy array of shape (frames, channels), optional
    Written instead of a new array; C-contiguous and writable.

Returns
-------
int16 array of shape (frames, channels)
    The samples, interleaved as compress took them.

Raises
------
TypeError, ValueError, CodecError
    As for decompress; on a stream that ends early, out holds zeros.
)doc";

}  // namespace

PYBIND11_MODULE(_codec, module) {
  // The docstrings carry the signatures, in the form inspect.signature reads.
  py::options options;
  options.disable_function_signatures();
  module.doc() = "The compiled part of ostrevan: the codec's checked calls.";
  module.attr("__version__") = OSTREVAN_VERSION;
  module.attr("LARGEST_COUNT") = kLargestCount;
  add_errors(module);
  add_recording_file(module);
  add_chunks(module);
  add_edf_recording(module);
  module.def("compress", &compress_block, kCompressDoc, "samples"_a, "offsets"_a = py::none());
  module.def("decompress", &decompress_block, kDecompressDoc, "stream"_a, "channels"_a, "frames"_a,
             "scales"_a = py::none(), "magnitude"_a = true, "out"_a = py::none());
  module.def("decompress_samples", &decompress_block_samples, kDecompressSamplesDoc, "stream"_a, "channels"_a,
             "frames"_a, "offsets"_a = py::none(), "out"_a = py::none());
}

}  // namespace ostrevan::python
