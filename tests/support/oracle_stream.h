// The plain oracle's stream for a block: exactly its bytes, without the one
// byte more that the reported length counts.
#pragma once

#include <cstdint>

#include "codec/packed_stream.h"
#include "oracle/plain_codec.h"
#include "support/bytes.h"
#include "support/random_blocks.h"

namespace ostrevan::test {

inline Bytes oracle_stream(std::int16_t channel_count, std::int16_t frame_count, const std::int16_t* offsets,
                           const std::int16_t* samples) {
  Bytes stream(compress_capacity(channel_count, frame_count));
  const std::int32_t length = plain::compress(channel_count, frame_count, offsets, samples, stream.data());
  stream.resize(static_cast<std::size_t>(length - 1));
  return stream;
}

inline Bytes oracle_stream(const Block& block) {
  return oracle_stream(block.channel_count, block.frame_count, block.offsets.data(), block.samples.data());
}

}  // namespace ostrevan::test
