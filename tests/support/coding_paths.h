// The rows of the codec's dispatch table that the tests force.
#pragma once

#include <algorithm>
#include <vector>

#include "codec/coding_paths.h"

namespace ostrevan::test {

// The rows this processor can run that have code of their own for one part
// (&CodingPath::decode, ::encoder or ::scan_extent): a row that shares an
// earlier row's code for that part is left out, so nothing is tested twice.
template <class Part>
std::vector<const detail::CodingPath*> rows_with_own(Part detail::CodingPath::*part) {
  std::vector<const detail::CodingPath*> rows;
  for (const detail::CodingPath* path : detail::coding_paths())
    if (std::none_of(rows.begin(), rows.end(),
                     [&](const detail::CodingPath* row) { return row->*part == path->*part; }))
      rows.push_back(path);
  return rows;
}

}  // namespace ostrevan::test
