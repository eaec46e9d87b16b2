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
#include "sample_array.h"

namespace ostrevan::python {
namespace {

using py::literals::operator""_a;

// Takes both counts from the array's shape, reserves the size stream_bound gives for them, lets
// the codec pack into that room and then cuts the bytes to the size the codec reports. The counts
// do not travel with the result, so the caller has to keep them for the two decompress functions.
py::bytes compress_block(py::handle samples, py::handle offsets, int channel_axis) {
  // Comes first because the axis serves as an index below: extent(channel_axis) and extent(1 -
  // channel_axis) name the array's two axes only when it is 0 or 1.
  channel_axis_argument(channel_axis);
  const SampleArray block(samples, "samples", SampleArray::Access::read);
  const int channel_count = count_argument(py::int_(block.extent(channel_axis)), "channels");
  const int frame_count = count_argument(py::int_(block.extent(1 - channel_axis)), "frames");
  // Has to precede stream_bound, whose arguments are narrowed to 16 bits: a count of 40000 would
  // become -25536 there, while 1..32767 fits.
  require_counts_in_range(channel_count, frame_count);
  const std::vector<std::int16_t> channel_offsets_ =
      channel_offsets(offsets, static_cast<std::size_t>(channel_count));
  GrowingBytes packed(
      stream_bound(static_cast<std::int16_t>(channel_count), static_cast<std::int16_t>(frame_count)));
  PackResult result;
  {
    // Up to the closing brace the thread does not hold the GIL, not even while the call's
    // arguments are evaluated, so nothing in here may create, release or raise a Python object.
    // The buffers are declared outside the scope, so they outlive the call and are destroyed with
    // the GIL held again.
    py::gil_scoped_release unlocked;
    result = compress_checked(channel_count, frame_count, block.samples(), block.layout(channel_axis),
                              channel_offsets_, packed.room());
  }
  // Stands after the unlocked scope because raising CodecError needs the GIL, and before
  // result.size is used, so that a failed call ends in an exception and not in a bytes object.
  check(result.status);
  return std::move(packed).cut_to(result.size);
}

// Unpacks into a single array with one row per channel and, with `magnitude`, one more row at the
// end. Arguments are checked and the array obtained while the GIL is held; the codec then sees
// only plain spans.
py::object decompress_block(py::handle stream, py::handle channels, py::handle frames, py::handle scales,
                            bool magnitude, py::handle out) {
  const BorrowedBuffer packed(stream, "stream");
  const int channel_count = count_argument(channels, "channels");
  const int frame_count = count_argument(frames, "frames");
  require_counts_in_range(channel_count, frame_count);
  // Without `out` the array's size follows from the caller's counts alone: 32767 channels and
  // frames with the magnitude row ask for 32768 x 32767 doubles, about 8.6 GB. The stream's length
  // is therefore held against the counts before anything is allocated. With `out` this step is
  // skipped, and a short stream is left to the codec, whose status check() turns into the
  // exception.
  if (out.is_none()) require_code_bytes(packed.bytes().size(), channel_count, frame_count);
  const std::vector<float> channel_scales_ = channel_scales(scales, static_cast<std::size_t>(channel_count));
  // The row count here, the MagnitudeRow passed to the codec and the split into views below all
  // depend on `magnitude` and have to change together.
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
  // The magnitude row starts right after the channel rows: with 3 channels of 4 frames the array
  // is 4 x 4 and the row begins at element 12. The int product cannot overflow, as 32767 * 32767
  // is 1073676289. Passing `values` as the base makes pybind11 build a view instead of a copy and
  // keeps the memory alive as long as either view exists.
  py::array_t<double> magnitude_row({py::ssize_t{frame_count}}, values.data() + channel_count * frame_count,
                                    values);
  return py::make_tuple(channel_rows, magnitude_row);
}

// The reverse of compress_block, with the counts given by the caller instead of read from a shape.
// The result may be laid out either way round, whatever axis the samples had when they were
// packed.
py::array_t<std::int16_t> decompress_block_samples(py::handle stream, py::handle channels, py::handle frames,
                                                   py::handle offsets, py::handle out, int channel_axis) {
  channel_axis_argument(channel_axis);
  const BorrowedBuffer packed(stream, "stream");
  const int channel_count = count_argument(channels, "channels");
  const int frame_count = count_argument(frames, "frames");
  require_counts_in_range(channel_count, frame_count);
  // The same guard as in decompress_block, ahead of an allocation that can reach 32767 x 32767
  // samples of two bytes, about 2.1 GB.
  if (out.is_none()) require_code_bytes(packed.bytes().size(), channel_count, frame_count);
  const std::vector<std::int16_t> channel_offsets_ =
      channel_offsets(offsets, static_cast<std::size_t>(channel_count));
  const py::ssize_t channels_first = channel_axis == 0;
  // For 8 channels of 1000 frames the shape is (8, 1000) with channel_axis 0 and (1000, 8) with
  // channel_axis 1; a given `out` is held to the same shape.
  py::array_t<std::int16_t> samples = result_array<std::int16_t>(
      out, {channels_first ? channel_count : frame_count, channels_first ? frame_count : channel_count},
      OutLayout::any);
  // Since `out` may have gaps or Fortran order, the codec gets a pointer together with a layout
  // rather than a contiguous span as in decompress_block. A new array takes the same path.
  const SampleArray target(samples, "out", SampleArray::Access::write);
  Status status;
  {
    py::gil_scoped_release unlocked;
    status = ostrevan::decompress_samples(channel_count, frame_count, packed.bytes(), channel_offsets_,
                                          target.samples(), target.layout(channel_axis));
  }
  check(status);
  return samples;
}

// Python takes the first line, up to the "--" line, as the text signature and leaves it out of
// __doc__. It must begin with the function's registered name, and its defaults are written by
// hand, so they have to be kept in step with the module.def call below; the same goes for the two
// docstrings that follow.
constexpr const char* kCompressDoc = R"doc(compress(samples, offsets=None, channel_axis=1)
--

Packs a block of samples into a stream.

Parameters
----------
samples : int16 array of shape (frames, channels) or (channels, frames)
    The samples: (frames, channels) as an amplifier interleaves them, row f
    holding frame f, or (channels, frames) as MNE holds them, with
    channel_axis=0. Any two-dimensional buffer of native int16 items will do
    (a numpy array in C or Fortran order or with gaps, a memoryview cast to
    'h' with a shape), with strides of whole samples, not negative, that put
    no two samples in one element; it is read where it lies, not copied, and
    the stream is the same bytes whatever the layout. Both counts must be in
    1..32767.
offsets : array-like of channels integers, optional
    Subtracted, modulo 65536, from every sample of its channel before coding;
    zeros when not given. The same offsets give the samples back in
    decompress_samples.
channel_axis : int, default 1
    The axis of samples that runs over channels: 1 or 0.

Returns
-------
bytes
    Exactly the stream. It holds no counts: keep the channel and frame counts
    with it.

Raises
------
TypeError
    samples is no buffer or does not hold int16 items in native byte order.
ValueError
    samples is not two-dimensional or has negative strides or strides that
    are no whole number of samples, offsets do not hold one int16 value per
    channel, or channel_axis is neither 0 nor 1.
CodecError
    (a ValueError) a count is outside 1..32767 (status count_out_of_range),
    or the strides put two samples in one element, as a broadcast array's do
    (status bad_layout).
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
    R"doc(decompress_samples(stream, channels, frames, offsets=None, out=None, channel_axis=1)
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
    Written instead of a new array, in any layout that compress takes (C or
    Fortran order, gaps, a slice of a larger array), and writable; of shape
    (channels, frames) with channel_axis=0. Only its samples are written.
channel_axis : int, default 1
    The axis of the result that runs over channels: 1, (frames, channels),
    or 0, (channels, frames).

Returns
-------
int16 array of shape (frames, channels), or (channels, frames)
    The samples, bit for bit; out when given.

Raises
------
TypeError, ValueError, CodecError
    As for decompress; on a stream that ends early, out holds zeros.
)doc";

}  // namespace

// Runs once, when Python imports the module. The name given here becomes part of the exported init
// function, so it must match the extension's file name.
PYBIND11_MODULE(_codec, module) {
  // The docstrings carry the signatures, in the form inspect.signature reads.
  py::options options;
  // Holds for functions defined while `options` lives, including those the add_ functions define,
  // so it must precede them. Otherwise pybind11 would put its own signature line ahead of the
  // handwritten one, and Python would no longer find the latter at the start of the docstring.
  options.disable_function_signatures();
  module.doc() = "The compiled part of ostrevan: the codec's checked calls.";
  module.attr("__version__") = OSTREVAN_VERSION;
  module.attr("LARGEST_COUNT") = kLargestCount;
  add_errors(module);
  add_recording_file(module);
  add_chunks(module);
  add_edf_recording(module);
  // Parameters declared as py::handle accept any object, so a wrong type is reported by the checks
  // inside the function. channel_axis is a C++ int, so pybind11 itself refuses a float with
  // TypeError before compress_block is entered.
  module.def("compress", &compress_block, kCompressDoc, "samples"_a, "offsets"_a = py::none(),
             "channel_axis"_a = 1);
  // The names are matched to the C++ parameters by position, not by spelling, so their order must
  // follow the function's own; they are also the keywords that Python callers use.
  module.def("decompress", &decompress_block, kDecompressDoc, "stream"_a, "channels"_a, "frames"_a,
             "scales"_a = py::none(), "magnitude"_a = true, "out"_a = py::none());
  module.def("decompress_samples", &decompress_block_samples, kDecompressSamplesDoc, "stream"_a, "channels"_a,
             "frames"_a, "offsets"_a = py::none(), "out"_a = py::none(), "channel_axis"_a = 1);
}

}  // namespace ostrevan::python
