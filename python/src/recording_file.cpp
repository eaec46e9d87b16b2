#include "recording_file.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arguments.h"
#include "buffers.h"
#include "container/block_record.h"
#include "container/compact_recording_writer.h"
#include "container/compact_stage.h"
#include "container/file_io.h"
#include "container/grouped_header.h"
#include "container/grouped_reader.h"
#include "container/grouped_writer.h"
#include "container/recording_error.h"
#include "container/recording_header.h"
#include "container/recording_reader.h"
#include "container/recording_writer.h"
#include "errors.h"

namespace ostrevan::python {
namespace {

using py::literals::operator""_a;

// The path as the system takes it. A NUL would end the name early, so that
// another file than the one named were read or replaced.
std::string file_system_path(py::handle path) {
  const auto bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte in the path");
  return bytes;
}

// The format version of the file `source` starts with; the source is left
// at its start.
std::uint8_t version_of(container::FileSource& source) {
  std::vector<std::uint8_t> start(container::kMagic.size() + 1);
  start.resize(source.read(start));
  source.seek(0);
  return container::recording_version(start);
}

// The file open for reading: its header, and its index read at once, so
// that any block can be reached and the counts are known. A file of format
// version 2 (compact=True writes one) is read when it has one group.
// With `salvage`, every block is walked and checked up to the first that is
// not whole or not right, and those before it are the file's blocks.
struct Reading {
  Reading(const std::string& path, bool salvage) : source(path) {
    // The index is at the end: a pipe or a device cannot give it.
    if (!source.size()) throw container::FileError("read", source.name(), "not a regular file", ESPIPE);
    if (version_of(source) == container::kGroupedVersion) {
      container::GroupedReader& reader = grouped.emplace(source);
      if (reader.header().groups.size() != 1)
        throw container::RecordingError("the file holds " + std::to_string(reader.header().groups.size()) +
                                        " signal groups; File reads a file of one");
      if (salvage) fault = reader.salvage();
      const container::GroupedIndex& index = reader.read_index();
      header = reader.header().groups[0];
      block_count = static_cast<std::uint32_t>(index.group_blocks[0].size());
      frame_count = index.group_frames[0];
      return;
    }
    container::RecordingReader& reader = plain.emplace(source);
    if (salvage) fault = reader.salvage();
    const container::RecordingIndex& index = reader.read_index();
    header = reader.header();
    block_count = static_cast<std::uint32_t>(index.block_offsets.size());
    frame_count = index.frame_count;
  }

  // Block `b`, read and its framing checked; valid until the next read.
  const container::BlockRecord& read_block(std::uint32_t b) {
    if (grouped) {
      grouped->read_block(0, b, record);
      return record.block;
    }
    plain->read_block(b, record.block);
    return record.block;
  }

  container::FileSource source;
  std::optional<container::RecordingReader> plain;
  std::optional<container::GroupedReader> grouped;
  std::optional<container::RecordingError> fault;  // where a salvage stopped
  container::RecordingHeader header;
  std::uint32_t block_count = 0;
  std::uint64_t frame_count = 0;
  container::GroupedRecord record;  // kept between reads, so that reading allocates once
};

// The file open for writing: the header written, then every block of F
// frames as soon as it is whole; fewer frames wait for the next append or,
// as the last block, for close. The file appears under its name only when
// close() has written all of it; until then a file of that name stays as it
// was.
// With a compact level, the blocks are packed compact into a file of format
// version 2 of one group, which close() writes anew as the plain version 1
// file where that is no larger (compact_recording_writer.h).
struct Writing {
  Writing(const std::string& path, container::RecordingHeader header, std::optional<int> compact_level)
      : file(path) {
    if (compact_level)
      compact.emplace(file, std::move(header), *compact_level);
    else
      plain.emplace(file, std::move(header));
  }

  const container::RecordingHeader& header() const {
    return compact ? compact->groups().groups[0] : plain->header();
  }
  std::uint32_t block_count() const {
    return compact ? static_cast<std::uint32_t>(compact->block_count()) : plain->block_count();
  }
  std::uint64_t frame_count() const { return compact ? compact->frame_count() : plain->frame_count(); }
  void append_samples(std::span<const std::int16_t> samples) {
    if (compact)
      compact->append_samples(samples);
    else
      plain->append_samples(samples);
  }
  // Writes the index and puts the file in place.
  void finish_and_commit() {
    if (plain)
      plain->finish();
    else
      compact->finish();
    if (!compact || !compact->plain_smaller()) {
      file.commit();
      return;
    }
    file.flush();
    container::FileSource written(file.temporary_path());
    container::ReplacingFile plain_copy(file.path());
    container::write_plain_copy(written, plain_copy);
    plain_copy.commit();
  }

  // Runs `write` unless a write failed before; a failure is kept, so that
  // every later append and close raises it too, and nothing after a gap is
  // written.
  template <typename Write>
  void unless_failed(Write&& write) {
    if (failure) std::rethrow_exception(failure);
    try {
      write();
    } catch (...) {
      failure = std::current_exception();
      throw;
    }
  }

  container::ReplacingFile file;
  std::optional<container::RecordingWriter> plain;
  std::optional<container::CompactRecordingWriter> compact;
  std::vector<std::int16_t> waiting;  // fewer than F frames
  std::exception_ptr failure;
};

class File {
  // Runs `work` with the GIL released and this file's lock held. Every use
  // of the state takes the lock this way, the GIL released first, so that no
  // thread holding the GIL ever waits for the lock; `work` touches no Python
  // object.
  template <typename Work>
  auto locked(Work&& work) const {
    // These two are destroyed in reverse order, also when work throws: the mutex is let go before
    // the thread waits for the GIL again.
    py::gil_scoped_release unlocked;
    const std::lock_guard lock(mutex_);
    return work();
  }

 public:
  File(py::handle path, const std::string& mode, py::handle channels, py::handle frames_per_block,
       py::handle offsets, py::handle scales, std::optional<double> sample_rate,
       std::optional<std::vector<std::string>> channel_names, bool salvage, bool compact,
       std::optional<int> compact_level)
      : path_(file_system_path(path)), name_(py::str(path)) {
    if (salvage && mode != "r") throw py::value_error("only a file opened for reading can be salvaged");
    if ((compact || compact_level) && mode != "w")
      throw py::value_error("compact and compact_level are for a file opened for writing");
    if (compact_level && !compact) throw py::value_error("compact_level needs compact=True");
    if (compact_level &&
        (*compact_level < container::kLeastCompactLevel || *compact_level > container::kMostCompactLevel))
      throw py::value_error("compact_level must be in " + std::to_string(container::kLeastCompactLevel) +
                            ".." + std::to_string(container::kMostCompactLevel) + ", not " +
                            std::to_string(*compact_level));
    if (compact && !container::compact_stage_available())
      throw py::value_error("this build has no compact stage (it was built without libzstd)");
    if (mode == "r") {
      if (!channels.is_none() || !frames_per_block.is_none() || !offsets.is_none() || !scales.is_none() ||
          sample_rate || channel_names)
        throw py::value_error(
            "a file opened for reading takes its counts, offsets, scales, rate and names "
            "from its header");
      py::gil_scoped_release unlocked;
      reading_.emplace(path_, salvage);
    } else if (mode == "w") {
      if (channels.is_none() || frames_per_block.is_none())
        throw py::type_error("a file opened for writing needs channels and frames_per_block");
      container::RecordingHeader header;
      header.channel_count = count_argument(channels, "channels");
      header.frames_per_block = count_argument(frames_per_block, "frames_per_block");
      require_counts_in_range(header.channel_count, header.frames_per_block);
      const auto channel_count = static_cast<std::size_t>(header.channel_count);
      header.channel_offsets = channel_offsets(offsets, channel_count);
      if (header.channel_offsets.empty()) header.channel_offsets.assign(channel_count, 0);
      header.channel_scales = channel_scales(scales, channel_count);
      header.sample_rate = sample_rate;
      header.channel_names = channel_names.value_or(std::vector<std::string>{});
      if (const auto problem = container::header_problem(header)) throw py::value_error(*problem);
      writing_.emplace(
          path_, std::move(header),
          compact ? std::optional(compact_level.value_or(container::kDefaultCompactLevel)) : std::nullopt);
    } else {
      throw py::value_error("mode must be 'r' or 'w', not '" + mode + "'");
    }
  }

  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Closes a file nobody closed, which also tries to write the waiting frames and the index. An
  // exception leaving a destructor would end the process.
  ~File() {
    try {
      close();
    } catch (...) {
      // A destructor cannot report; close() or a with block does.
    }
  }

  std::string name() const { return name_; }
  std::optional<std::string> fault() const {
    return locked([&]() -> std::optional<std::string> {
      if (!reading_ || !reading_->fault) return std::nullopt;
      return std::string(reading_->fault->what());
    });
  }
  std::string mode() const {
    return locked([&] { return writing_ ? "w" : "r"; });
  }
  bool closed() const {
    return locked([&] { return !reading_ && !writing_; });
  }
  container::RecordingHeader header() const {
    return locked([&] { return open_header(); });
  }

  std::uint32_t block_count() const {
    return locked([&] {
      open_header();
      return reading_ ? reading_->block_count : writing_->block_count();
    });
  }

  std::uint64_t frame_count() const {
    return locked([&] {
      const auto channels = static_cast<std::size_t>(open_header().channel_count);
      return reading_ ? reading_->frame_count : writing_->frame_count() + writing_->waiting.size() / channels;
    });
  }

  // The block's samples (f, K), or the whole recording's (frames, K).
  py::array_t<std::int16_t> read_samples(std::optional<std::int64_t> block) {
    const Extent extent = locked([&] { return extent_of(block); });
    py::array_t<std::int16_t> samples(
        {static_cast<py::ssize_t>(extent.frames), static_cast<py::ssize_t>(extent.channels)});
    std::int16_t* next = samples.mutable_data();
    locked([&] {
      Reading& reading = reading_or_raise();
      for (std::uint32_t b = extent.first; b < extent.end; ++b) {
        const container::BlockRecord& record = reading.read_block(b);
        const std::size_t count = static_cast<std::size_t>(record.frame_count) * extent.channels;
        container::unpack_samples(reading.header, record, std::span(next, count));
        next += count;
      }
    });
    return samples;
  }

  // The block's values (K, f), or the whole recording's (K, frames); with the
  // magnitude row, a tuple of both.
  py::object read_values(std::optional<std::int64_t> block, bool magnitude) {
    const Extent extent = locked([&] { return extent_of(block); });
    const std::size_t rows = extent.channels + (magnitude ? 1 : 0);
    py::array_t<double> values({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(extent.frames)});
    double* all = values.mutable_data();
    locked([&] {
      Reading& reading = reading_or_raise();
      // A block's rows are its own frames long and the recording's rows all
      // the frames, so each block goes through an array of its own size.
      std::vector<double> block_values;
      std::size_t frame = 0;
      for (std::uint32_t b = extent.first; b < extent.end; ++b) {
        const container::BlockRecord& record = reading.read_block(b);
        const auto block_frames = static_cast<std::size_t>(record.frame_count);
        block_values.resize(rows * block_frames);
        container::unpack_values(reading.header, record, block_values,
                                 magnitude ? MagnitudeRow::included : MagnitudeRow::omitted);
        for (std::size_t row = 0; row < rows; ++row)
          std::copy_n(block_values.data() + row * block_frames, block_frames,
                      all + row * extent.frames + frame);
        frame += block_frames;
      }
    });
    if (!magnitude) return values;
    const auto channels = static_cast<py::ssize_t>(extent.channels);
    const auto frames = static_cast<py::ssize_t>(extent.frames);
    py::array_t<double> channel_rows({channels, frames}, values.data(), values);
    py::array_t<double> magnitude_row({frames}, values.data() + channels * frames, values);
    return py::make_tuple(channel_rows, magnitude_row);
  }

  // Appends (n, K) samples: every whole block of F frames is written at once,
  // the frames left over wait for the next append or close.
  void append(py::handle samples) {
    const BorrowedBuffer block(samples, "samples");
    const std::span<const std::int16_t> items = block.int16_items(2, "(frames, channels)");
    locked([&] {
      Writing& writing = writing_or_raise();
      const container::RecordingHeader& header = writing.header();
      const auto channels = static_cast<std::size_t>(header.channel_count);
      if (block.extent(1) != channels)
        throw py::value_error("samples must have " + std::to_string(channels) + " channels, not " +
                              std::to_string(block.extent(1)));
      const std::size_t block_size = channels * static_cast<std::size_t>(header.frames_per_block);
      writing.unless_failed([&] {
        std::span<const std::int16_t> left = items;
        if (!writing.waiting.empty()) {
          const std::size_t taken = std::min(left.size(), block_size - writing.waiting.size());
          writing.waiting.insert(writing.waiting.end(), left.begin(),
                                 left.begin() + static_cast<std::ptrdiff_t>(taken));
          left = left.subspan(taken);
          if (writing.waiting.size() < block_size) return;
          writing.append_samples(writing.waiting);
          writing.waiting.clear();
        }
        for (; left.size() >= block_size; left = left.subspan(block_size))
          writing.append_samples(left.first(block_size));
        writing.waiting.assign(left.begin(), left.end());
      });
    });
  }

  // Writes what waits as the last block, then the index and trailer.
  void close() {
    locked([&] {
      reading_.reset();
      if (!writing_) return;
      // The file counts as closed whatever happens below: a failed close is
      // reported once, not retried, and the temporary file is removed.
      struct Forget {
        std::optional<Writing>& writing;
        ~Forget() { writing.reset(); }
      } forget{writing_};
      Writing& writing = *writing_;
      writing.unless_failed([&] {
        if (!writing.waiting.empty()) writing.append_samples(writing.waiting);
        writing.finish_and_commit();
      });
    });
  }

 private:
  // Which blocks a read covers, [first, end), and the shape of its result.
  struct Extent {
    std::uint32_t first, end;
    std::size_t frames, channels;
  };

  const container::RecordingHeader& open_header() const {
    if (reading_) return reading_->header;
    if (writing_) return writing_->header();
    throw py::value_error("the file " + name_ + " is closed");
  }
  Reading& reading_or_raise() {
    if (reading_) return *reading_;
    throw py::value_error("the file " + name_ + (writing_ ? " is open for writing" : " is closed"));
  }
  Writing& writing_or_raise() {
    if (writing_) return *writing_;
    throw py::value_error("the file " + name_ + (reading_ ? " is open for reading" : " is closed"));
  }

  // One block (negative: from the end, as Python counts), or all of them.
  Extent extent_of(std::optional<std::int64_t> block) {
    const Reading& reading = reading_or_raise();
    const auto count = static_cast<std::int64_t>(reading.block_count);
    std::int64_t first = 0, end = count;
    if (block) {
      first = *block < 0 ? *block + count : *block;
      end = first + 1;
      if (first < 0 || first >= count)
        throw py::index_error("block " + std::to_string(*block) + " of a file of " + std::to_string(count) +
                              " blocks");
    }
    // F frames in every block but the file's last.
    const auto per_block = static_cast<std::uint64_t>(reading.header.frames_per_block);
    const std::uint64_t end_frame =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(end) * per_block, reading.frame_count);
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end),
            static_cast<std::size_t>(end_frame - static_cast<std::uint64_t>(first) * per_block),
            static_cast<std::size_t>(reading.header.channel_count)};
  }

  // Holds the bytes for fopen, while name_ is the text for messages; both are C++ strings, so they
  // can be used without the GIL.
  std::string path_;
  std::string name_;
  // Mutable because const methods lock it as well.
  mutable std::mutex mutex_;
  // At most one of these two is set, and neither after close.
  std::optional<Reading> reading_;
  std::optional<Writing> writing_;
};

// Iterating a File: each block's samples in turn.
struct BlockIterator {
  // Holding the Python object keeps the File alive while the iterator is in use. The position
  // belongs to the iterator, so two loops over one file do not disturb each other.
  py::object file;
  std::uint32_t next = 0;
};

void translate_file_errors(std::exception_ptr raised) {
  try {
    if (raised) std::rethrow_exception(raised);
  } catch (const container::FileError& failure) {
    const py::object path = py::module_::import("os").attr("fsdecode")(py::bytes(failure.path()));
    const py::object error =
        py::module_::import("builtins").attr("OSError")(failure.error_number(), failure.why(), path);
    PyErr_SetObject(PyExc_OSError, error.ptr());
  } catch (const container::RecordingError& fault) {
    set_error("RecordingError", fault.what(), "block",
              fault.block() ? py::object(py::int_(*fault.block())) : py::object(py::none()));
  }
}

constexpr const char* kFileDoc =
    R"doc(File(path, mode='r', *, channels=None, frames_per_block=None, offsets=None, scales=None, sample_rate=None, channel_names=None, salvage=False, compact=False, compact_level=None)
--

A recording file (.osr): a header, blocks of packed streams with their counts
and checksums, and an index (docs/file-format.md describes it byte by byte).

Reading (mode 'r'): the header gives channels, frames_per_block, offsets,
scales, sample_rate and channel_names; len(file) is its number of blocks and
frame_count its frames. Iterating gives each block's samples, int16 of shape
(frames, channels); read_samples(i) and read_values(i) go straight to block i,
and without i read the whole recording. Every block is checked (checksum,
counts, stream) as it is read; a damaged file raises RecordingError.

Salvage (mode 'r', salvage=True): a recording cut off while it was written
(a killed writer, a full disk: no index) or damaged is read up to its first
fault: every block is checked at opening, the whole ones before the fault are
the file's blocks (frame_count says how many frames they recovered), and
fault says where the file stops and why (None for a whole file).

Writing (mode 'w'): channels and frames_per_block are required, the rest
optional (offsets default to zeros, scales to ones). append(samples) takes any
number of frames as they come; each whole block of frames_per_block frames
is written at once, and close() writes the frames left over as the last,
shorter block, then the index. Use it in a with block, so that the file is
closed, and so readable, however the block ends. With compact=True each
block's packed stream is coded once more with zstd where that makes it
smaller (a file of format version 2, as ostrevan pack --compact writes);
where that would not make the whole file smaller, close() writes the plain
file (version 1) instead. Reading either needs nothing more.

Parameters
----------
path : str or os.PathLike
mode : 'r' or 'w'
channels, frames_per_block : int, each in 1..32767
offsets : array-like of channels integers, optional
    Subtracted from the samples before packing, added back when reading
    samples.
scales : array-like of channels numbers, optional
    What read_values multiplies each channel's values by (in single precision),
    e.g. volts per count.
sample_rate : float, optional
    Frames per second.
channel_names : list of str, optional
    One name per channel, each at most 255 bytes of UTF-8.
salvage : bool
    Read what can be read of a cut-off or damaged file (see above).
compact : bool
    Write compact blocks (mode 'w').
compact_level : int, optional
    zstd's level for compact=True, 1..19 (default 1).
)doc";

}  // namespace

void add_recording_file(py::module_& module) {
  py::register_local_exception_translator(&translate_file_errors);

  py::class_<BlockIterator>(module, "_BlockIterator")
      .def("__iter__", [](BlockIterator& blocks) -> BlockIterator& { return blocks; })
      .def("__next__", [](BlockIterator& blocks) {
        File& file = blocks.file.cast<File&>();
        if (blocks.next >= file.block_count()) throw py::stop_iteration();
        return file.read_samples(blocks.next++);
      });

  py::class_<File>(module, "File", kFileDoc)
      .def(py::init<py::handle, const std::string&, py::handle, py::handle, py::handle, py::handle,
                    std::optional<double>, std::optional<std::vector<std::string>>, bool, bool,
                    std::optional<int>>(),
           "path"_a, "mode"_a = "r", py::kw_only(), "channels"_a = py::none(),
           "frames_per_block"_a = py::none(), "offsets"_a = py::none(), "scales"_a = py::none(),
           "sample_rate"_a = py::none(), "channel_names"_a = py::none(), "salvage"_a = false,
           "compact"_a = false, "compact_level"_a = py::none())
      .def_property_readonly("name", &File::name, "The path the file was opened with.")
      .def_property_readonly("mode", &File::mode, "'r' or 'w'.")
      .def_property_readonly("closed", &File::closed, "Whether close() has been called.")
      .def_property_readonly("fault", &File::fault,
                             "Where and why a salvage stopped (str); None when the file is whole or was not\n"
                             "salvaged.")
      .def_property_readonly(
          "channels", [](const File& file) { return file.header().channel_count; }, "K, the channel count.")
      .def_property_readonly(
          "frames_per_block", [](const File& file) { return file.header().frames_per_block; },
          "F: every block has F frames but the last, which has 1 to F.")
      .def_property_readonly(
          "offsets",
          [](const File& file) { return py::array_t<std::int16_t>(py::cast(file.header().channel_offsets)); },
          "The channel offsets, int16 of shape (channels,).")
      .def_property_readonly(
          "scales",
          [](const File& file) { return py::array_t<float>(py::cast(file.header().channel_scales)); },
          "The channel scales, float32 of shape (channels,).")
      .def_property_readonly(
          "sample_rate", [](const File& file) { return file.header().sample_rate; },
          "Frames per second, or None when the file does not say.")
      .def_property_readonly(
          "channel_names", [](const File& file) { return file.header().channel_names; },
          "The channel names; empty when the file has none.")
      .def_property_readonly("frame_count", &File::frame_count,
                             "Frames in the file (reading), or appended so far (writing).")
      .def_property_readonly("block_count", &File::block_count, "Blocks in the file, or written so far.")
      .def("__len__", &File::block_count)
      .def("__repr__",
           [](const File& file) {
             const std::string state = file.closed() ? "closed" : "mode '" + file.mode() + "'";
             return "<ostrevan.File " + std::string(py::repr(py::str(file.name()))) + ", " + state + ">";
           })
      .def("read_samples", &File::read_samples, "block"_a = py::none(),
           R"doc(read_samples(block=None)
--

Block `block`'s samples, int16 of shape (frames, channels), bit for bit as
they were appended; the whole recording's, (frame_count, channels), without
a block. A negative block counts from the end.)doc")
      .def("read_values", &File::read_values, "block"_a = py::none(), "magnitude"_a = false,
           R"doc(read_values(block=None, magnitude=False)
--

Block `block`'s values, float64 of shape (channels, frames): each channel's
samples less its offset times its scale, as decompress gives them; the whole
recording's, (channels, frame_count), without a block. With magnitude True,
(values, magnitude_row) as decompress returns them.)doc")
      .def("__iter__", [](py::object file) { return BlockIterator{std::move(file)}; })
      .def("append", &File::append, "samples"_a,
           R"doc(append(samples)
--

Appends samples, int16 of shape (frames, channels), any number of frames:
each whole block is packed and written at once, frames left over wait for
the next append or for close.)doc")
      .def("close", &File::close,
           "close()\n--\n\n"
           "Writes the frames still waiting as the last block, then the index and\n"
           "trailer, and closes the file. Closing a closed file does nothing.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](File& file, py::args) { file.close(); });
}

}  // namespace ostrevan::python
