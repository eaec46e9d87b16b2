// Whether a code is written the way the encoder writes its difference.
#pragma once

#include <optional>
#include <string>

#include "stream_walk.h"

namespace ostrevan::tool {

// Nothing for a code in the encoder's own form; otherwise a note that says
// what the encoder writes for the same difference, such as
// "non-canonical: the encoder writes nibble 7".
std::optional<std::string> non_canonical_note(const Code& code);

}  // namespace ostrevan::tool
