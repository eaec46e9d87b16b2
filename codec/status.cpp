/*
 * Turns a status into a fixed English phrase; the texts are string literals, so nobody frees them.
 */
#include "codec/packed_stream.h"

namespace ostrevan {

const char* status_text(Status status) noexcept {
  switch (status) {
    case Status::ok:
      return "ok";
    case Status::stream_too_short:
      return "the stream ends before the codes of these counts do";
    case Status::count_out_of_range:
      return "a channel or frame count is outside 1..32767";
    case Status::buffer_too_small:
      return "a buffer is shorter than these counts need";
    case Status::null_pointer:
      return "a pointer that must point at data is null";
    case Status::bad_layout:
      return "the strides put two samples in one element";
  }
  // Reached only by a value that matches no case above, such as an integer cast to Status.
  return "unknown status";
}

}  // namespace ostrevan
