// EDF+ annotations: the time-stamped annotation lists (TALs) that the
// "EDF Annotations" signals hold in each data record. A record's first TAL
// in the first annotation signal keeps time: its onset is the record's.
//
//     +onset [0x15 duration] 0x14 text 0x14 [text 0x14 ...] 0x00
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostrevan::container {

struct EdfAnnotation {
  double onset = 0;  // seconds from the header's start time
  std::optional<double> duration;
  std::string text;  // the bytes as written (UTF-8 in EDF+)
};

struct EdfRecordAnnotations {
  std::optional<double> record_onset;      // of the time-keeping TAL, if the bytes have one
  std::vector<EdfAnnotation> annotations;  // every other text, in order
};

// Parses one annotation signal's bytes of one record. A TAL that cannot be
// read is left out, as EDF readers leave it: its bytes stay in the file.
// `keeps_time` says whether the first TAL is the record's time-keeping one.
void parse_annotation_bytes(std::span<const std::uint8_t> bytes, bool keeps_time, EdfRecordAnnotations& into);

// "+12.5\x14\x14\0" and zeros up to `size` bytes: a time-keeping TAL alone.
std::vector<std::uint8_t> time_keeping_bytes(double onset, std::size_t size);

// One annotation signal's bytes of one record with the onset of every TAL
// `shift` seconds earlier, written with as many decimals as before, in as
// many bytes; nullopt when they no longer fit or a TAL cannot be read.
std::optional<std::vector<std::uint8_t>> shifted_annotation_bytes(std::span<const std::uint8_t> bytes,
                                                                  double shift);

// The bytes a time-keeping TAL of this onset takes, its end included.
std::size_t time_keeping_size(double onset);

}  // namespace ostrevan::container
