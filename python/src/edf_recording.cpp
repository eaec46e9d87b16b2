/*
 * Packs EDF files into recording files and reads parts of such recordings for Python. Input comes
 * through a ByteSource, over either a C file or a Python object, and output goes through
 * ReplacingSink, which needs commit as its last step. EdfRecording owns its source and the
 * EdfAccess over it; where a selection is asked for, choose turns labels and times into signal
 * indices and a record range. The GIL stays held throughout, since sources may call Python and
 * failures build Python exceptions.
 */
#include "edf_recording.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "container/edf_access.h"
#include "container/edf_recording.h"
#include "container/recording_error.h"
#include "errors.h"

namespace ostrevan::python {
namespace {

using py::literals::operator""_a;

// os.fsencode takes str, bytes and path objects and gives the bytes the C file calls need; another
// type raises TypeError there.
std::string file_system_path(py::handle path) {
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

[[noreturn]] void raise_os_error(const std::string& path) {
  // Read first, as the Python calls below may change errno.
  const int error_number = errno;
  // OSError picks its subclass from the number, so ENOENT reaches Python as FileNotFoundError.
  const py::object error =
      py::module_::import("builtins")
          .attr("OSError")(error_number, std::generic_category().message(error_number), path);
  PyErr_SetObject(PyExc_OSError, error.ptr());
  throw py::error_already_set();
}

// A file by its path, read where the reader seeks.
class PathSource final : public container::ByteSource {
 public:
  explicit PathSource(std::string path) : path_(std::move(path)), file_(std::fopen(path_.c_str(), "rb")) {
    if (!file_ || fseeko(file_.get(), 0, SEEK_END) != 0) raise_os_error(path_);
    size_ = static_cast<std::uint64_t>(ftello(file_.get()));
    seek(0);
  }
  std::size_t read(std::span<std::uint8_t> bytes) override {
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file_.get());
    // A short count is an error only when the stream's error flag is set; at the end of the file
    // it is returned as it is, down to 0.
    if (got < bytes.size() && std::ferror(file_.get())) raise_os_error(path_);
    return got;
  }
  std::optional<std::uint64_t> size() const override { return size_; }
  void seek(std::uint64_t offset) override {
    if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) raise_os_error(path_);
  }

 private:
  struct Closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };
  std::string path_;
  std::unique_ptr<std::FILE, Closer> file_;
  std::uint64_t size_ = 0;
};

// Any Python object with read(n) and seek(offset[, whence]) (io.BytesIO, an
// open file, ...), used with the GIL held.
class ObjectSource final : public container::ByteSource {
 public:
  explicit ObjectSource(py::object object) : object_(std::move(object)) {
    // Whence 2 seeks from the end, and the position that seek returns is taken as the size. An
    // object whose seek returns None fails in the cast.
    size_ = object_.attr("seek")(0, 2).cast<std::uint64_t>();
    seek(0);
  }
  std::size_t read(std::span<std::uint8_t> bytes) override {
    std::size_t got = 0;
    // read(n) may give fewer bytes than asked, so it is called until the span is full or a piece
    // is empty. For 10 bytes, a first piece of 6 leaves got at 6 and the next call asks for 4.
    while (got < bytes.size()) {
      const py::bytes piece = object_.attr("read")(bytes.size() - got);
      const std::string_view view = piece;
      if (view.empty()) break;
      if (view.size() > bytes.size() - got) throw py::value_error("read(n) gave more than n bytes");
      std::copy(view.begin(), view.end(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
      got += view.size();
    }
    return got;
  }
  std::optional<std::uint64_t> size() const override { return size_; }
  void seek(std::uint64_t offset) override { object_.attr("seek")(offset); }

 private:
  py::object object_;
  std::uint64_t size_ = 0;
};

std::unique_ptr<container::ByteSource> open_source(py::handle source) {
  // Both methods are needed to count as a file object; anything else is taken for a path.
  if (py::hasattr(source, "read") && py::hasattr(source, "seek"))
    return std::make_unique<ObjectSource>(py::reinterpret_borrow<py::object>(source));
  return std::make_unique<PathSource>(file_system_path(source));
}

// Bytes written to a temporary file beside the target, renamed over it only
// when all of them are written.
class ReplacingSink final : public container::ByteSink {
 public:
  // temporary_ is built from path_, not from the moved-from parameter, and so depends on path_
  // being declared first. Sharing the target's directory keeps the later rename within one file
  // system.
  explicit ReplacingSink(std::string path) : path_(std::move(path)), temporary_(path_ + ".partial") {
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (!file_) raise_os_error(temporary_);
  }
  ~ReplacingSink() override {
    // A non-null file_ means commit was not reached, so the partial file is closed and removed; an
    // exception in the middle of writing leaves an existing target untouched.
    if (file_) {
      std::fclose(file_);
      std::remove(temporary_.c_str());
    }
  }
  ReplacingSink(const ReplacingSink&) = delete;
  ReplacingSink& operator=(const ReplacingSink&) = delete;
  void write(std::span<const std::uint8_t> bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) raise_os_error(temporary_);
  }
  void commit() {
    std::FILE* file = file_;
    // From here on commit itself cleans up: with file_ null, the destructor neither closes the
    // file twice nor removes anything.
    file_ = nullptr;
    // fclose flushes what is still buffered, so a full disk may show only now; renaming before
    // this test could put a cut file in place of the target.
    if (std::fclose(file) != 0) {
      std::remove(temporary_.c_str());
      raise_os_error(temporary_);
    }
    std::error_code error;
    std::filesystem::rename(temporary_, path_, error);
    if (error) {
      std::remove(temporary_.c_str());
      // rename reports through error and not through errno, where raise_os_error looks. It is set
      // after the remove, which may change errno.
      errno = error.value();
      raise_os_error(path_);
    }
  }

 private:
  std::string path_, temporary_;
  std::FILE* file_ = nullptr;
};

std::string trimmed(const std::string& field) {
  // A field of spaces alone, or an empty one, gives an empty string. For "  EEG Fp1 ", first is 2
  // and the last non-space is 8, which makes 7 characters: "EEG Fp1".
  const std::size_t first = field.find_first_not_of(' ');
  return first == std::string::npos ? "" : field.substr(first, field.find_last_not_of(' ') - first + 1);
}

// A header field as Python text: its bytes as Latin-1, which maps every
// byte to one character, so that nothing is lost (EDF headers are ASCII, or
// Latin-1 where they are not).
py::str latin1(const std::string& bytes) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr));
}

class EdfRecording {
 public:
  // access_ works on *source_, so source_ must stay declared before it: it is built first and
  // destroyed last.
  explicit EdfRecording(py::handle source) : source_(open_source(source)), access_(*source_) {}

  py::dict header() const {
    const container::EdfHeader& header = access_.header();
    return py::dict(
        "version"_a = latin1(trimmed(header.version)), "patient"_a = latin1(trimmed(header.patient)),
        "recording"_a = latin1(trimmed(header.recording)),
        "start_date"_a = latin1(trimmed(header.start_date)),
        "start_time"_a = latin1(trimmed(header.start_time)), "reserved"_a = latin1(trimmed(header.reserved)),
        "record_count"_a = access_.record_count(), "record_duration"_a = header.record_duration,
        "plus"_a = header.plus(), "discontinuous"_a = header.discontinuous());
  }

  py::list signals() const {
    const container::EdfHeader& header = access_.header();
    py::list signals;
    for (const std::size_t s : container::select_signals(header, {})) {
      const container::EdfSignal& signal = header.signals[s];
      // sample_rate is in samples per second: 256 samples in records of 2 s give 128. A record
      // duration of 0 gives 0.0, which avoids the division.
      signals.append(py::dict(
          "label"_a = latin1(trimmed(signal.label)), "transducer"_a = latin1(trimmed(signal.transducer)),
          "unit"_a = latin1(trimmed(signal.physical_dimension)), "physical_min"_a = signal.physical_minimum,
          "physical_max"_a = signal.physical_maximum, "digital_min"_a = signal.digital_minimum,
          "digital_max"_a = signal.digital_maximum, "prefilter"_a = latin1(trimmed(signal.prefilter)),
          "samples_per_record"_a = signal.samples_per_record,
          "sample_rate"_a =
              header.record_duration > 0 ? signal.samples_per_record / header.record_duration : 0.0));
    }
    return signals;
  }

  py::list annotations() {
    py::list found;
    // Bytes that are not valid UTF-8 become replacement characters, so one bad text does not make
    // the whole list fail.
    for (const container::EdfAnnotation& annotation : access_.annotations())
      found.append(py::make_tuple(
          annotation.onset, annotation.duration,
          py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
              annotation.text.data(), static_cast<Py_ssize_t>(annotation.text.size()), "replace"))));
    return found;
  }

  py::array_t<double> record_onsets() { return py::array_t<double>(py::cast(access_.record_onsets())); }

  // The chosen signals' samples over the records of the range, one array
  // per signal; physical values in double precision when asked for.
  py::list read(std::optional<std::vector<std::string>> labels, std::optional<double> start,
                std::optional<double> duration, bool physical) {
    const auto chosen = choose(labels, start, duration);
    std::vector<std::vector<std::int16_t>> samples;
    access_.read_records(chosen.first, chosen.second, samples, nullptr);
    const container::EdfHeader& header = access_.header();
    py::list arrays;
    // samples runs parallel to chosen.first: entry i holds the samples of signal chosen.first[i],
    // not of signal i.
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (!physical) {
        arrays.append(
            py::array_t<std::int16_t>(static_cast<py::ssize_t>(samples[i].size()), samples[i].data()));
        continue;
      }
      const container::EdfSignal& signal = header.signals[chosen.first[i]];
      py::array_t<double> values(static_cast<py::ssize_t>(samples[i].size()));
      double* out = values.mutable_data();
      const double gain = signal.gain(), offset = signal.offset();
      // With a gain of 0.5 and an offset of 10, a stored 4 becomes 12.0.
      for (std::size_t j = 0; j < samples[i].size(); ++j) out[j] = samples[i][j] * gain + offset;
      arrays.append(values);
    }
    return arrays;
  }

  // The chosen signal indices' labels as the file has them.
  std::vector<std::string> labels(std::optional<std::vector<std::string>> labels) const {
    std::vector<std::string> found;
    for (const std::size_t s :
         container::select_signals(access_.header(), labels.value_or(std::vector<std::string>{})))
      found.push_back(trimmed(access_.header().signals[s].label));
    return found;
  }

  std::pair<std::uint64_t, std::uint64_t> records(std::optional<double> start,
                                                  std::optional<double> duration) {
    const container::RecordRange range = choose({}, start, duration).second;
    return {range.first, range.end};
  }

  void write_edf(py::handle target, std::optional<std::vector<std::string>> labels,
                 std::optional<double> start, std::optional<double> duration) {
    ReplacingSink sink(file_system_path(target));
    // An argument that is given, even an empty label list, takes the other branch.
    if (!labels && !start && !duration) {
      // The whole recording: the EDF it was packed from, byte for byte.
      source_->seek(0);
      container::GroupedReader reader(*source_);
      container::unpack_edf(reader, sink);
    } else {
      const auto chosen = choose(labels, start, duration);
      container::write_selected_edf(access_, chosen.first, chosen.second, sink);
    }
    sink.commit();
  }

  std::uint64_t blocks_read() const { return access_.reader().blocks_read(); }
  std::uint64_t block_count() const { return access_.block_count(); }

 private:
  std::pair<std::vector<std::size_t>, container::RecordRange> choose(
      std::optional<std::vector<std::string>> labels, std::optional<double> start,
      std::optional<double> duration) {
    // Without labels an empty list is passed, the same selection that signals() lists.
    std::vector<std::size_t> signals =
        container::select_signals(access_.header(), labels.value_or(std::vector<std::string>{}));
    // end is one past the last record: 60 records give 0 to 60. Onsets are fetched only when a
    // time is given; a missing start counts as 0, while a missing duration is passed on as
    // missing.
    container::RecordRange range{0, access_.record_count()};
    if (start || duration)
      range = container::records_in_time(access_.record_onsets(), access_.header().record_duration,
                                         start.value_or(0), duration);
    return {std::move(signals), range};
  }

  std::unique_ptr<container::ByteSource> source_;
  container::EdfAccess access_;
};

py::dict pack_edf(py::handle edf, py::handle target) {
  // Opened ahead of the sink, so a source that cannot be opened leaves no partial file behind.
  const std::unique_ptr<container::ByteSource> source = open_source(edf);
  ReplacingSink sink(file_system_path(target));
  const container::EdfPackSummary summary = container::pack_edf(*source, sink, source->size());
  // Reached only when pack_edf has returned, so a refused EDF file does not replace the target.
  sink.commit();
  return py::dict("records"_a = summary.records, "signals"_a = summary.header.signals.size(),
                  "bytes_after_records"_a = summary.tail_bytes);
}

void translate_edf_errors(std::exception_ptr raised) {
  try {
    if (raised) std::rethrow_exception(raised);
  } catch (const container::EdfError& fault) {
    const py::object type = py::module_::import("ostrevan._codec").attr("EdfError");
    PyErr_SetString(type.ptr(), fault.what());
  }
}

}  // namespace

void add_edf_recording(py::module_& module) {
  add_error(module, "EdfError", "ostrevan.EdfError",
            "An EDF file that cannot be packed: BDF (24-bit samples), or malformed. Its\n"
            "message names the field or the record and its byte offset. A ValueError.");
  py::register_local_exception_translator(&translate_edf_errors);
  module.def("pack_edf", &pack_edf, "edf"_a, "target"_a,
             "pack_edf(edf, target)\n--\n\n"
             "Packs the EDF or EDF+ file `edf` (a path, or an object with read and seek)\n"
             "into the recording file `target`, every byte of it kept. Raises EdfError.");
  // Each access to a property calls its method again, so header, signals and annotations give
  // newly built objects, and changes to one do not reach the recording. None for an optional
  // argument arrives as an empty std::optional.
  py::class_<EdfRecording>(module, "EdfRecording")
      .def(py::init<py::handle>(), "source"_a)
      .def_property_readonly("header", &EdfRecording::header)
      .def_property_readonly("signals", &EdfRecording::signals)
      .def_property_readonly("annotations", &EdfRecording::annotations)
      .def_property_readonly("record_onsets", &EdfRecording::record_onsets)
      .def_property_readonly("blocks_read", &EdfRecording::blocks_read)
      .def_property_readonly("block_count", &EdfRecording::block_count)
      .def("labels", &EdfRecording::labels, "signals"_a = py::none())
      .def("records", &EdfRecording::records, "start"_a = py::none(), "duration"_a = py::none())
      .def("read", &EdfRecording::read, "signals"_a = py::none(), "start"_a = py::none(),
           "duration"_a = py::none(), "physical"_a = false)
      .def("write_edf", &EdfRecording::write_edf, "target"_a, "signals"_a = py::none(),
           "start"_a = py::none(), "duration"_a = py::none());
}

}  // namespace ostrevan::python
