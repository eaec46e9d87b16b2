// The header's capacity macro, which C hosts size the encoder's buffer with,
// agrees with the codec's own bound wherever the counts can go, including the
// largest block, whose size does not fit 31 bits.
#include <gtest/gtest.h>

#include <cstdint>

#include "codec/packed_stream.h"
#include "ostrevan.h"

namespace {

TEST(PackedCapacity, MatchesTheCodecsBound) {
  const struct {
    int channel_count;
    int frame_count;
  } counts[] = {{1, 1},     {1, 2},         {3, 5}, {2, 3}, {64, 160}, {7, 32767},
                {32767, 1}, {32767, 32767}, {0, 5}, {5, 0}, {-1, 5},   {5, -32768}};
  for (const auto& c : counts) {
    const auto expected = ostrevan::packed_capacity(static_cast<std::int16_t>(c.channel_count),
                                                    static_cast<std::int16_t>(c.frame_count));
    EXPECT_EQ(OSTREVAN_PACKED_CAPACITY(c.channel_count, c.frame_count), expected)
        << c.channel_count << " x " << c.frame_count;
  }
}

}  // namespace
