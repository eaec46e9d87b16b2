// EDF and EDF+ files through the container library: packed and unpacked to
// the same bytes in every shape the tests make, malformed files refused with
// the field or record and its byte offset, signals chosen by label, and
// parts of a recording read through the index, block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>

#include "container/edf_access.h"
#include "container/edf_annotations.h"
#include "container/edf_recording.h"
#include "container/edf_selection.h"
#include "container/recording_error.h"
#include "support/bytes.h"

namespace ostrevan::container {
namespace {

using test::Bytes;

// Builds small EDF files in memory from a description of their signals and records, then runs them
// through the container library and checks the bytes, values or error text that come back.
// SignalShape and EdfShape hold the header fields as text, so a shape can carry unusual spelling
// or padding, and make_edf turns a shape into bytes. Most tests pass those bytes through pack,
// whose result goes to unpack or to an EdfAccess; the header tests parse them directly. The
// generator starts from a fixed seed, so equal shapes give equal files within a run and a test can
// compare against the file it made.
struct SignalShape {
  std::string label;
  int samples_per_record;
  std::string physical_min = "-3200", physical_max = "3200", digital_min = "-32768", digital_max = "32767";
  std::string unit = "uV";
};

// Pads with spaces on the right and cuts text longer than the width, so each field takes exactly
// its width and the offsets of later fields hold.
std::string field(const std::string& text, std::size_t width) {
  std::string padded = text;
  padded.resize(width, ' ');
  return padded;
}

// The defaults describe three one-second records of a continuous EDF+ file. An empty reserved text
// leaves that field blank, as in plain EDF. The number of records written is always `records`,
// whatever record_count_field says.
struct EdfShape {
  std::vector<SignalShape> signals = {};
  int records = 3;
  std::string reserved = "EDF+C";
  std::string record_count_field = "";  // as written, when not the count itself
  std::string duration = "1";
  std::string patient = "X X X X";
};

// An EDF file of the shape: samples from a seeded generator, annotation
// signals with a time-keeping TAL and now and then an annotation.
Bytes make_edf(const EdfShape& shape, std::uint32_t seed = 1) {
  // The fixed part adds up to 256 bytes: 8 + 80 + 80 + 8 + 8 + 8 + 44 + 8 + 8 + 4. Each signal
  // adds 256 more, hence the header size of 256 x (signals + 1).
  std::string header =
      field("0", 8) + field(shape.patient, 80) + field("Startdate 01-JAN-2027 X X X", 80) + "01.01.27" +
      "03.00.00" + field(std::to_string(256 * (shape.signals.size() + 1)), 8) + field(shape.reserved, 44) +
      field(shape.record_count_field.empty() ? std::to_string(shape.records) : shape.record_count_field, 8) +
      field(shape.duration, 8) + field(std::to_string(shape.signals.size()), 4);
  // EDF stores signal headers by field, not by signal: all labels, then all electrode texts, and
  // so on. The order and widths of the calls below therefore fix every offset. With n signals, a
  // field starts at 256 + n x (the widths before it) and signal s lies s widths further.
  const auto each = [&](const std::function<std::string(const SignalShape&)>& text, std::size_t width) {
    for (const SignalShape& s : shape.signals) header += field(text(s), width);
  };
  each([](const SignalShape& s) { return s.label; }, 16);
  each([](const SignalShape&) { return "AgAgCl electrode"; }, 80);
  each([](const SignalShape& s) { return s.unit; }, 8);
  each([](const SignalShape& s) { return s.physical_min; }, 8);
  each([](const SignalShape& s) { return s.physical_max; }, 8);
  each([](const SignalShape& s) { return s.digital_min; }, 8);
  each([](const SignalShape& s) { return s.digital_max; }, 8);
  each([](const SignalShape&) { return "HP:0.1Hz"; }, 80);
  each([](const SignalShape& s) { return std::to_string(s.samples_per_record); }, 8);
  each([](const SignalShape&) { return ""; }, 32);
  Bytes file(header.begin(), header.end());
  std::mt19937 random(seed);
  const double duration = std::stod(shape.duration);
  for (int r = 0; r < shape.records; ++r) {
    for (const SignalShape& s : shape.signals) {
      // Each sample takes two bytes, so an annotation signal of 30 samples has 60 bytes for its
      // text.
      const auto bytes = static_cast<std::size_t>(2 * s.samples_per_record);
      if (s.label == std::string(kEdfAnnotationLabel)) {
        // EDF+D records with a gap of a second after each.
        const double onset = shape.reserved == "EDF+D" ? r * (duration + 1) : r * duration;
        Bytes tal = time_keeping_bytes(onset, 0);
        // Odd records get a second TAL after the time-keeping one. In record 1 it reads onset
        // +1.5, duration 0.25, text "stimulus 1". The literal is split after \x15 because the 0
        // that follows would otherwise be read as part of the hex escape.
        if (r % 2 == 1) {
          char text_bytes[64];
          std::snprintf(text_bytes, sizeof text_bytes,
                        "+%d.5\x15"
                        "0.25\x14stimulus %d\x14",
                        r, r);
          const std::string text = text_bytes;
          tal.insert(tal.end(), text.begin(), text.end());
          // A zero byte ends the TAL.
          tal.push_back(0);
        }
        // Zeros fill the rest of the signal's share, so that every record keeps the same length.
        // Longer text would be cut here, so a shape must give its annotation signal enough
        // samples.
        tal.resize(bytes, 0);
        file.insert(file.end(), tal.begin(), tal.end());
      } else {
        // Samples are a random walk with steps of at most 200, starting again from 0 for each
        // signal in each record. Should a long walk leave the 16-bit range, the cast wraps it.
        std::int16_t value = 0;
        for (std::size_t i = 0; i < bytes / 2; ++i) {
          value = static_cast<std::int16_t>(value + std::uniform_int_distribution(-200, 200)(random));
          // Low byte first, as EDF stores samples: -2 is 0xFFFE and is written as FE FF.
          file.push_back(static_cast<std::uint8_t>(value));
          file.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
        }
      }
    }
  }
  return file;
}

// The label is what sends make_edf into its annotation branch. The 30 samples are 60 bytes, enough
// for the time-keeping TAL and one stimulus.
const SignalShape kAnnotations{std::string(kEdfAnnotationLabel), 30, "-1", "1"};

// With size_known false the packer gets no total size, as when it reads from a pipe, and can find
// a short file only when the data runs out.
Bytes pack(const Bytes& edf, bool size_known = true) {
  MemorySource source(edf, false);
  MemorySink sink;
  pack_edf(source, sink, size_known ? std::optional<std::uint64_t>(edf.size()) : std::nullopt);
  return sink.bytes();
}

Bytes unpack(const Bytes& osr) {
  MemorySource source(osr, false);
  GroupedReader reader(source);
  MemorySink sink;
  unpack_edf(reader, sink);
  return sink.bytes();
}

// Tests also fetch single shapes by name. A misspelled name would not fail at the lookup:
// operator[] on the map adds a default shape without signals.
std::map<std::string, EdfShape> shapes() {
  std::map<std::string, EdfShape> found;
  found["EDF+ with annotations"] = {.signals = {{"Fp1.", 160}, {"Cz..", 160}, kAnnotations}, .records = 4};
  found["EDF without annotations"] = {.signals = {{"Fp1", 100}, {"Fp2", 100}}, .reserved = ""};
  // With the gap after each one-second record, the five onsets are 0, 2, 4, 6 and 8.
  found["EDF+D"] = {.signals = {{"C3", 64}, kAnnotations}, .records = 5, .reserved = "EDF+D"};
  found["one record"] = {.signals = {{"O1", 256}, kAnnotations}, .records = 1};
  // The file is the header alone, 768 bytes.
  found["no records"] = {.signals = {{"O1", 256}, kAnnotations}, .records = 0};
  found["three rates"] = {.signals = {{"EEG", 200}, {"Resp", 10}, {"EEG2", 200}, {"Pulse", 1}, kAnnotations}};
  found["gains other than 1"] = {.signals = {{"ECG", 50, "-5.5", "12.25", "-2048", "2047", "mV"},
                                             {"Temp", 1, "30", "42", "0", "1200", "degC"}},
                                 .records = 2,
                                 .reserved = ""};
  found["Latin-1 header bytes"] = {.signals = {{"F\xFC"
                                                "hler",
                                                8, "-100", "100", "-32768", "32767", "\xB5V"},
                                               kAnnotations},
                                   .records = 2,
                                   .patient = "M\xFCller X X X"};
  found["records of half a second"] = {
      .signals = {{"EEG", 128}, kAnnotations}, .records = 6, .duration = "0.5"};
  // The signal numbers are seven characters, so padding leaves spaces on both sides. They must
  // parse as numbers and still come back exactly as written.
  found["number fields right-aligned"] = {
      .signals = {{"EEG", 16, "  -3200", "   3200", " -32768", "  32767"}},
      .records = 2,
      .reserved = "",
      .record_count_field = "       2"};
  // The header says -1 while three records of 32 bytes follow, so the count has to come from the
  // data.
  found["record count not given"] = {.signals = {{"EEG", 16}}, .reserved = "", .record_count_field = "-1"};
  std::vector<SignalShape> many;
  // The samples per record run 4, 5, 6 in turn, so signals of one rate are never adjacent. The
  // header takes 256 x 301 = 77056 bytes.
  for (int i = 0; i < 300; ++i) many.push_back({std::string(1, 'S').append(std::to_string(i)), 4 + i % 3});
  found["many signals"] = {.signals = many, .records = 2, .reserved = ""};
  return found;
}

TEST(EdfFile, PacksAndUnpacksEveryShapeToTheSameBytes) {
  for (const auto& [name, shape] : shapes()) {
    SCOPED_TRACE(name);
    const Bytes edf = make_edf(shape);
    const Bytes osr = pack(edf);
    EXPECT_EQ(osr, pack(edf, false));  // the same from a pipe
    EXPECT_TRUE(unpack(osr) == edf);
    // Bytes after the last record are kept.
    Bytes with_tail = edf;
    with_tail.insert(with_tail.end(), {'t', 'a', 'i', 'l', 0});
    // With a count of -1 nothing in the header says where the records end, so the five extra bytes
    // could not be told from the start of another record.
    if (shape.record_count_field != "-1") {
      EXPECT_TRUE(unpack(pack(with_tail)) == with_tail);
    }
  }
}

TEST(EdfFile, GroupsSignalsBySamplesPerRecord) {
  const Bytes edf = make_edf(shapes()["three rates"]);
  // 256 bytes of fixed header and 256 for each of the five signals.
  const EdfHeader header = parse_edf_header(std::span(edf).first(256 * 6));
  const EdfLayout layout = edf_layout(header);
  ASSERT_EQ(layout.groups.size(), 3u);
  // Signals 0 and 2 share a group though signal 1 lies between them. The annotation signal belongs
  // to no group and is counted in bytes, 2 x 30 = 60.
  EXPECT_EQ(layout.groups[0].signals, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(layout.groups[1].signals, (std::vector<std::size_t>{1}));
  EXPECT_EQ(layout.groups[2].signals, (std::vector<std::size_t>{3}));
  EXPECT_EQ(layout.annotation_signals, (std::vector<std::size_t>{4}));
  EXPECT_EQ(layout.annotation_bytes_per_record, 60u);
}

TEST(EdfFile, PhysicalValuesAreThoseOfTheMinimaAndMaxima) {
  const Bytes edf = make_edf(shapes()["gains other than 1"]);
  const EdfHeader header = parse_edf_header(std::span(edf).first(256 * 3));
  const EdfSignal& ecg = header.signals[0];
  // physical = (digital - dmin) x (pmax - pmin) / (dmax - dmin) + pmin
  for (const int digital : {-2048, -1, 0, 1, 2047}) {
    // For digital 0 this is 2048 x 17.75 / 4095 - 5.5, about 3.377 mV.
    const double expected = (digital + 2048.0) * (12.25 + 5.5) / 4095.0 - 5.5;
    EXPECT_NEAR(digital * ecg.gain() + ecg.offset(), expected, 1e-12);
  }
  // An exact comparison, unlike the tolerance above: the digital minimum must give the physical
  // minimum without rounding error.
  EXPECT_EQ(-2048 * ecg.gain() + ecg.offset(), -5.5);
  // The parsed field keeps its padding to eight characters.
  EXPECT_EQ(header.signals[1].physical_dimension, "degC    ");
}

// `change` damages a valid file in place, and `message` is a part of the error text that must then
// appear.
struct Malformed {
  const char* what;
  std::function<void(Bytes&)> change;
  const char* message;
};

// Overwrites without moving later bytes. Nothing is padded, so callers pass text of the field's
// full width, and it must lie within the file.
void put(Bytes& file, std::size_t offset, const std::string& text) {
  std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

TEST(EdfFile, RefusesMalformedFilesNamingTheFieldOrRecordAndItsOffset) {
  // Two signals of 160 and an annotation signal of 30: the header takes
  // 1024 bytes, each record 700.
  const EdfShape shape{.signals = {{"Fp1.", 160}, {"Cz..", 160}, kAnnotations}, .records = 4};
  // Offsets into the signal headers follow the field order of make_edf. The physical minimum comes
  // after 16 + 80 + 8 = 104 bytes per signal, so signal 1 of three has it at 256 + 3 x 104 + 8 =
  // 576.
  const Malformed cases[] = {
      {"BDF",
       [](Bytes& f) {
         f[0] = 0xFF;
         put(f, 1, "BIOSEMI");
       },
       "this is a BDF file"},
      {"BDF says 24-bit",
       [](Bytes& f) {
         f[0] = 0xFF;
         put(f, 1, "BIOSEMI");
       },
       "24-bit"},
      {"another version", [](Bytes& f) { put(f, 0, "1       "); }, "the version field at byte 0"},
      {"a signal count that is not a number", [](Bytes& f) { put(f, 252, "3x  "); },
       "the number of signals field at byte 252 is '3x  ': not a whole number"},
      {"a header size that disagrees", [](Bytes& f) { put(f, 184, "1280    "); },
       "the header size field at byte 184 is '1280    ': the header of 3 signals takes 1024 bytes"},
      {"a record count that is not a number", [](Bytes& f) { put(f, 236, "four    "); },
       "the number of data records field at byte 236"},
      {"a duration that is not a number", [](Bytes& f) { put(f, 244, "1s      "); },
       "the duration of a data record field at byte 244"},
      {"a physical minimum that is not a number", [](Bytes& f) { put(f, 256 + 3 * 104 + 8, "-32OO   "); },
       "the physical minimum of signal 1 field at byte 576"},
      {"equal physical minimum and maximum", [](Bytes& f) { put(f, 256 + 3 * 112, "-3200   "); },
       "the physical maximum of signal 0 field at byte 592"},
      {"a digital maximum below the minimum", [](Bytes& f) { put(f, 256 + 3 * 128, "-40000  "); },
       "the digital maximum of signal 0 field at byte 640 is '-40000  ': outside -32768..32767"},
      {"zero samples per record", [](Bytes& f) { put(f, 256 + 3 * 216 + 8, "0       "); },
       "the samples per record of signal 1 field at byte 912 is '0       ': outside 1.."},
      {"a header cut short", [](Bytes& f) { f.erase(f.begin() + 700, f.end()); },
       "the file ends at byte 700, within the header"},
      {"a file shorter than its records", [](Bytes& f) { f.erase(f.end() - 700, f.end()); },
       "the number of data records at byte 236 gives 4 records of 700 bytes, 3824 bytes in all, but the file "
       "has "
       "3124: it ends within record 3 at byte 3124"},
      {"a truncated last record", [](Bytes& f) { f.pop_back(); }, "it ends within record 3 at byte 3124"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh valid file, so its one change is the only cause of the
    // refusal.
    Bytes file = make_edf(shape);
    c.change(file);
    try {
      pack(file);
      ADD_FAILURE() << "accepted";
    } catch (const EdfError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  // From a pipe the size is not known before: the record cut short is named.
  Bytes cut = make_edf(shape);
  // The file now has 3823 bytes, but the error names byte 3124, where the incomplete record
  // starts: 1024 + 3 x 700, with records counted from 0.
  cut.pop_back();
  try {
    pack(cut, false);
    ADD_FAILURE() << "accepted";
  } catch (const EdfError& error) {
    EXPECT_NE(std::string(error.what()).find("within record 3 at byte 3124"), std::string::npos)
        << error.what();
  }
}

TEST(EdfSelection, MatchesLabelsAsUsersTypeThem) {
  const EdfShape shape{
      .signals = {{"Fp1.", 4}, {"Cz..", 4}, {" C3 ", 4}, {"Fc1.", 4}, {"FC1", 4}, kAnnotations},
      .records = 1};
  const Bytes edf = make_edf(shape);
  const EdfHeader header = parse_edf_header(std::span(edf).first(256 * 7));
  // Case, surrounding spaces and trailing dots do not count, in the label or in the name typed:
  // "c3." finds " C3 ".
  EXPECT_EQ(select_signals(header, {"fp1", "CZ", "c3."}), (std::vector<std::size_t>{0, 1, 2}));
  // No names means every ordinary signal; the annotation signal, index 5, is left out.
  EXPECT_EQ(select_signals(header, {}), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  // Gives the error text, or "accepted" when nothing was thrown, so that a missing refusal shows
  // up as a failed comparison.
  const auto refusal = [&](const std::vector<std::string>& names) {
    try {
      select_signals(header, names);
    } catch (const SelectionError& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  // The list shows labels without their outer spaces but with their dots, and omits the annotation
  // signal.
  EXPECT_EQ(refusal({"Pz"}), "no signal is labelled 'Pz'; the signals are Fp1., Cz.., C3, Fc1., FC1");
  // "Fc1." and "FC1" are equal once case and dots are ignored, so the name is refused rather than
  // settled by order.
  EXPECT_EQ(refusal({"fc1"}), "'fc1' matches several signals: 3 'Fc1.', 4 'FC1'");
  EXPECT_EQ(refusal({"EDF Annotations"}).find("no signal"), 0u);
  // Names are trimmed and empty parts between commas dropped.
  EXPECT_EQ(split_names(" Fp1 ,Cz,,"), (std::vector<std::string>{"Fp1", "Cz"}));
}

TEST(EdfSelection, ChoosesTheRecordsThatOverlapTheRange) {
  const std::vector<double> onsets{0, 1, 2, 3, 4};
  // The arguments are onsets, record duration, start and length. From 1.5 for 2 seconds reaches
  // 3.5, which touches records 1, 2 and 3; `end` is one past the last, so 4.
  EXPECT_EQ(records_in_time(onsets, 1, 1.5, 2).first, 1u);
  EXPECT_EQ(records_in_time(onsets, 1, 1.5, 2).end, 4u);
  // The range 2 to 3 only meets record 3 at its onset, which is not an overlap.
  EXPECT_EQ(records_in_time(onsets, 1, 2, 1).end, 3u);
  // Without a length the range runs to the last record.
  EXPECT_EQ(records_in_time(onsets, 1, 3, std::nullopt).end, 5u);
  const std::vector<double> gaps{0, 10, 20};  // EDF+D
  // The range 5 to 15 misses record 0, which ends at 1, and record 2, which starts at 20.
  EXPECT_EQ(records_in_time(gaps, 1, 5, 10).first, 1u);
  EXPECT_EQ(records_in_time(gaps, 1, 5, 10).end, 2u);
  // The range 2 to 5 lies wholly in the gap between records 0 and 1; a choice of no records is an
  // error, not an empty range.
  EXPECT_THROW(records_in_time(gaps, 1, 2, 3), SelectionError);
  EXPECT_THROW(records_in_time(onsets, 1, 9, std::nullopt), SelectionError);
}

TEST(EdfAccess, ReadsOnlyTheBlocksOfTheChosenSignalsAndRecords) {
  const EdfShape shape{.signals = {{"EEG", 200}, {"Resp", 10}, kAnnotations}, .records = 20};
  const Bytes edf = make_edf(shape);
  const Bytes osr = pack(edf);
  MemorySource source(osr);
  EdfAccess access(source);
  ASSERT_EQ(access.record_count(), 20u);
  // The block count checked below relies on this: with one record per block, three records of one
  // signal group are three blocks.
  ASSERT_EQ(access.layout().records_per_block, 1);
  std::vector<std::vector<std::int16_t>> samples;
  // Signal 1 and the half-open record range 5 to 8.
  access.read_records({1}, {5, 8}, samples, nullptr);
  EXPECT_EQ(access.reader().blocks_read(), 3u);  // Resp's blocks of records 5, 6 and 7
  // The same samples as in the file: record r's Resp follows its 200 EEG samples.
  const std::size_t header = 256 * 4, record = 2 * (200 + 10 + 30);
  ASSERT_EQ(samples[0].size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    // Sample i = 12 is sample 2 of record 6, at byte 1024 + 6 x 480 + 400 + 4 = 4308.
    const std::size_t at = header + (5 + i / 10) * record + 400 + 2 * (i % 10);
    EXPECT_EQ(samples[0][i], static_cast<std::int16_t>(edf[at] | edf[at + 1] << 8));
  }
  // The annotations: every odd record has one, half a second in.
  const std::vector<EdfAnnotation>& annotations = access.annotations();
  // Records 1, 3, up to 19 give ten; the time-keeping TALs are not reported as annotations.
  ASSERT_EQ(annotations.size(), 10u);
  EXPECT_EQ(annotations[0].onset, 1.5);
  EXPECT_EQ(annotations[0].duration, 0.25);
  EXPECT_EQ(annotations[0].text, "stimulus 1");
}

TEST(EdfAccess, SelectionsAreEdfFilesOfTheChosenSignalsAndRecords) {
  const EdfShape shape{.signals = {{"EEG", 20}, {"Resp", 10}, kAnnotations}, .records = 6};
  const Bytes osr = pack(make_edf(shape));
  MemorySource source(osr);
  EdfAccess access(source);
  MemorySink sink;
  // Takes records 2 and 3 of Resp alone. The annotation signal is not asked for, yet it must come
  // along as the second signal of the result.
  write_selected_edf(access, {1}, {2, 4}, sink);
  // Packed again, the selection holds two records of Resp and their annotations.
  MemorySource again_source(sink.bytes());
  MemorySink again;
  const EdfPackSummary summary = pack_edf(again_source, again, sink.bytes().size());
  EXPECT_EQ(summary.records, 2u);
  ASSERT_EQ(summary.header.signals.size(), 2u);
  EXPECT_EQ(summary.header.signals[0].label, field("Resp", 16));
  EXPECT_TRUE(summary.header.signals[1].annotation);
  EXPECT_EQ(summary.header.reserved.substr(0, 5), "EDF+C");
}

}  // namespace
}  // namespace ostrevan::container
