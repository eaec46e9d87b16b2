// The test vectors of docs/file-format.md, read from the document itself so
// that the page and the code cannot drift apart.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrevan::test {

// The bytes of the hex block that follows "<!-- vector:NAME -->".
inline std::vector<std::uint8_t> format_document_vector(const std::string& name) {
  std::ifstream file(OSTREVAN_SOURCE_DIR "/docs/file-format.md");
  std::stringstream text;
  text << file.rdbuf();
  const std::string document = text.str();
  const std::size_t mark = document.find("<!-- vector:" + name + " -->");
  if (mark == std::string::npos) throw std::runtime_error("no vector " + name + " in the format document");
  const std::size_t start = document.find("```\n", mark) + 4;
  const std::size_t end = document.find("```", start);
  std::istringstream digits(document.substr(start, end - start));
  std::vector<std::uint8_t> bytes;
  std::string pair;
  while (digits >> pair) bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return bytes;
}

}  // namespace ostrevan::test
