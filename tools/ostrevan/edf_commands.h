// The subcommands' work on EDF files and on recording files of several
// groups (version 2): pack an EDF, unpack it to the same bytes or to a
// selection of its signals and time, verify it, describe it.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace ostrevan::tool {

// What unpack and info read of a recording: signals by label, a time range.
struct Selection {
  std::string signals;                    // "Fp1,Cz"; all when empty
  std::optional<double> start, duration;  // seconds
  bool any() const { return !signals.empty() || start || duration; }
};

void add_selection_options(CLI::App& command, Selection& selection);

// --from auto (default), raw or edf: whether pack reads an EDF file. auto
// looks at the start of a regular file; a pipe is raw unless --from edf.
void add_from_option(CLI::App& command, std::string& from);
bool is_edf_input(const std::string& path, const std::string& from);
// Packs runs of records on `threads` threads, with a compact level into
// compact blocks where they are smaller; the file is the same for any number.
void pack_edf_file(const std::string& input_path, const std::string& output_path, unsigned threads,
                   std::optional<int> compact_level);

// The format version of the recording file at `path`: 1 for the standard
// input, which is read as version 1 unless --to edf says otherwise.
int recording_file_version(const std::string& path);

// Whether an output path names an EDF file (it ends in .edf, in any case).
bool names_edf_file(const std::string& path);

// unpack of a version 2 file, or of any file to EDF: `form` is edf, i16, f64
// or csv.
void unpack_grouped(const std::string& input_path, const std::string& output_path, const std::string& form,
                    const Selection& selection, unsigned threads);
// unpack --salvage of a version 2 file: a whole file is unpacked as
// unpack_grouped unpacks it; one cut off while it was written (or damaged)
// gives the raw samples of each group's whole blocks before the fault, since
// an EDF of it would lack the records that the cut took from some signals.
void salvage_grouped(const std::string& input_path, const std::string& output_path, const std::string& form,
                     unsigned threads);
void verify_grouped(const std::string& input_path);
void info_grouped(const std::string& input_path, const Selection& selection);

}  // namespace ostrevan::tool
