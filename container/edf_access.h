// An EDF recording in a recording file, read in parts through the index: its
// header, its records' onsets and annotations, and the samples of chosen
// signals over a run of records, reading only the blocks that hold them.
// And an EDF+ file of just those signals and records.
#pragma once

#include <cstdint>
#include <vector>

#include "byte_io.h"
#include "edf_annotations.h"
#include "edf_header.h"
#include "edf_recording.h"
#include "edf_selection.h"
#include "grouped_reader.h"

namespace ostrevan::container {

class EdfAccess {
 public:
  // Reads the header, the index and the EDF header section of `source`,
  // which must seek. Throws RecordingError.
  explicit EdfAccess(ByteSource& source);

  const EdfHeader& header() const { return header_; }
  const EdfLayout& layout() const { return layout_; }
  const GroupedReader& reader() const { return reader_; }
  std::uint64_t record_count() const { return record_count_; }
  std::uint64_t block_count() const { return block_count_; }  // of every group

  // Each record's onset in seconds from the header's start time: as the
  // time-keeping annotations say in EDF+D, else each record after the last.
  const std::vector<double>& record_onsets();
  // Every annotation but the time-keeping ones, in file order.
  const std::vector<EdfAnnotation>& annotations();

  // The digital samples of `signals` in records range.first..end-1, one
  // vector per signal in the order given, and, when asked for, the
  // annotation signals' bytes of those records.
  void read_records(const std::vector<std::size_t>& signals, RecordRange range,
                    std::vector<std::vector<std::int16_t>>& samples,
                    std::vector<std::uint8_t>* annotation_bytes);

  // The raw annotation bytes of records range.first..end-1.
  std::vector<std::uint8_t> annotation_bytes(RecordRange range);

 private:
  void read_annotation_sections();
  std::uint32_t run_of(std::uint64_t record) const {
    return static_cast<std::uint32_t>(record / static_cast<std::uint64_t>(layout_.records_per_block));
  }

  GroupedReader reader_;
  EdfHeader header_;
  EdfLayout layout_;
  std::uint64_t record_count_ = 0;
  std::uint64_t block_count_ = 0;
  std::vector<std::uint32_t> annotation_entries_;           // the index's entries of the annotation sections
  std::vector<std::vector<std::uint8_t>> annotation_runs_;  // read when first needed
  std::vector<double> continuous_onsets_, annotation_onsets_;
  std::vector<EdfAnnotation> annotations_;
  bool annotations_read_ = false;
};

// Writes an EDF+ file of `signals` over records range.first..end-1: their
// header fields as they are, the annotation signals' bytes of those records
// (or, for a plain EDF, one annotation signal that keeps each record's
// time), and the reserved field EDF+C or EDF+D as the records' onsets allow.
void write_selected_edf(EdfAccess& access, const std::vector<std::size_t>& signals, RecordRange range,
                        ByteSink& sink);

}  // namespace ostrevan::container
