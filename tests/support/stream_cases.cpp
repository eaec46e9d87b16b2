// Reads the test vectors out of docs/FORMAT.md: the tables between its
// <!-- NAME-vectors:begin --> and <!-- NAME-vectors:end --> markers, one case
// per row after the header and the rule.
#include "support/stream_cases.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace ostrevan::test {
namespace {

// Stops the whole test program, so a damaged document cannot pass as a shorter list of cases.
// Being noreturn, it also lets table end without a return value.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", OSTREVAN_FORMAT_DOCUMENT, why.c_str());
  std::abort();
}

using Row = std::vector<std::string>;

// Strips spaces only; a tab stays in the cell. A cell of nothing but spaces becomes empty.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The cells of the rows of one table, `columns` to a row.
std::vector<Row> table(const std::string& name, std::size_t columns) {
  std::ifstream document(OSTREVAN_FORMAT_DOCUMENT);
  if (!document) fail("cannot be read");
  const std::string begin = "<!-- " + name + "-vectors:begin -->";
  const std::string end = "<!-- " + name + "-vectors:end -->";
  std::vector<Row> rows;
  bool inside = false;
  int lines_in_table = 0;
  for (std::string line; std::getline(document, line);) {
    // A marker must be the entire line, so indentation or a trailing space hides it.
    if (line == begin) inside = true;
    if (line == end) return rows;
    if (!inside || line.empty() || line[0] != '|') continue;
    // Counts only lines that start with a bar, so blank lines and prose between the markers do not
    // shift the two skipped lines.
    if (++lines_in_table <= 2) continue;  // the header and the rule
    Row row;
    // Dropping the leading bar avoids an empty first cell, and getline yields nothing after the
    // closing one: "| a | b |" gives two cells. A bar inside a cell would split it.
    std::stringstream cells(line.substr(1));
    for (std::string cell; std::getline(cells, cell, '|');) row.push_back(trimmed(cell));
    if (row.size() != columns)
      fail("a row of the " + name + " vectors has not " + std::to_string(columns) + " cells: " + line);
    rows.push_back(std::move(row));
  }
  // Reached only when the end marker was never found.
  fail("no table of " + name + " vectors between " + begin + " and " + end);
}

template <class Number>
Number number(const std::string& text) {
  Number value{};
  // from_chars takes no leading space or plus sign and reports overflow, so 40000 fails as a
  // 16-bit number; the end check rejects trailing characters, as in "12x".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) fail("not a number: \"" + text + "\"");
  return value;
}

// Splits on whitespace, so an empty cell gives an empty list and no error.
template <class Number>
std::vector<Number> numbers(const std::string& list) {
  std::vector<Number> values;
  std::stringstream items(list);
  // The NaN is made by negation so that its sign bit is set, which a comparison of bit patterns
  // can see.
  for (std::string item; items >> item;)
    values.push_back(item == "-nan" ? -std::numeric_limits<Number>::quiet_NaN() : number<Number>(item));
  return values;
}

Bytes bytes(const std::string& hex) {
  Bytes stream;
  std::stringstream items(hex);
  for (std::string item; items >> item;) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value, 16);
    // Exactly two digits are required, which keeps the value within a byte and refuses "7" where
    // "07" is meant.
    if (error != std::errc() || end != item.data() + item.size() || item.size() != 2)
      fail("not a byte: " + item);
    stream.push_back(static_cast<std::uint8_t>(value));
  }
  return stream;
}

}  // namespace

std::vector<EncoderCase> encoder_cases() {
  std::vector<EncoderCase> cases;
  // Cells are taken by position: name, two counts, two number lists and the stream. Reordering the
  // document's columns means reordering these too.
  for (const Row& row : table("encoder", 6))
    cases.push_back({row[0], number<std::int16_t>(row[1]), number<std::int16_t>(row[2]),
                     numbers<std::int16_t>(row[3]), numbers<std::int16_t>(row[4]), bytes(row[5])});
  return cases;
}

std::vector<DecoderCase> decoder_cases() {
  std::vector<DecoderCase> cases;
  // Scales are parsed directly as float, so each is rounded once from its decimal text and not
  // through a double.
  for (const Row& row : table("decoder", 7))
    cases.push_back({row[0], number<std::int16_t>(row[1]), number<std::int16_t>(row[2]), bytes(row[3]),
                     numbers<float>(row[4]), numbers<double>(row[5]), numbers<double>(row[6])});
  return cases;
}

std::vector<ReaderOnlyCase> reader_only_cases() {
  std::vector<ReaderOnlyCase> cases;
  // These rows have no name or counts, just a stream and the doubles listed for it.
  for (const Row& row : table("reader-only", 2)) cases.push_back({bytes(row[0]), numbers<double>(row[1])});
  return cases;
}

}  // namespace ostrevan::test
