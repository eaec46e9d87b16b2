// The ways a run of the command fails. main prints the message on stderr
// and exits with the status that belongs to the kind of failure.
#pragma once

#include <stdexcept>

namespace ostrevan::tool {

inline constexpr int kExitBadInput = 1;  // a file is missing, unreadable, unwritable or wrong for its counts
inline constexpr int kExitBadCommand = 2;  // the command line itself is wrong
inline constexpr int kExitCodecFault = 3;  // the codec did not give back what it was given: a bug

// A file that cannot be read or written, or whose contents do not fit the counts.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The codec's own output that does not hold up: a stream that does not
// measure as long as compress reported, or samples that do not come back.
// Never the input's fault, so never reported as bad input.
class CodecFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line that the parser accepts but that cannot be right, such as a
// list of offsets whose length is not the channel count.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ostrevan::tool
