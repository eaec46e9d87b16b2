// The header's capacity macro, which C hosts size the encoder's buffer with,
// agrees with the codec's own bound wherever the counts can go, including the
// largest block, whose size does not fit 31 bits.
#include <gtest/gtest.h>

#include <cstdint>

#include "codec/packed_stream.h"
#include "ostrevan.h"
#include "support/count_slots.h"
#include "support/guarded_buffer.h"
#include "support/loaded_library.h"
#include "support/random_blocks.h"

namespace {

using namespace ostrevan::test;

TEST(PackedCapacity, MatchesTheCodecsBound) {
  const struct {
    int channel_count;
    int frame_count;
  } counts[] = {{1, 1},     {1, 2},         {3, 5}, {2, 3}, {64, 160}, {7, 32767},
                {32767, 1}, {32767, 32767}, {0, 5}, {5, 0}, {-1, 5},   {5, -32768}};
  for (const auto& c : counts) {
    const auto expected = ostrevan::compress_capacity(static_cast<std::int16_t>(c.channel_count),
                                                      static_cast<std::int16_t>(c.frame_count));
    EXPECT_EQ(OSTREVAN_COMPRESS_CAPACITY(c.channel_count, c.frame_count), expected)
        << c.channel_count << " x " << c.frame_count;
  }
}

// A host sizes the buffer with the macro from the int it then passes; the
// function reads only the low 16 bits of that int. A buffer of exactly the
// macro's size, against a page that faults, takes what the function writes.
TEST(PackedCapacity, NarrowsEachCountAsTheFunctionsDo) {
  LoadedLibrary library;
  std::mt19937 random(11);
  for (const CountSlots& slots : kCountSlots) {
    const int channel_count = static_cast<int>(slots.channel_slot);
    const int frame_count = static_cast<int>(slots.frame_slot);
    SCOPED_TRACE(testing::Message() << "counts " << channel_count << " x " << frame_count);
    const unsigned long capacity = OSTREVAN_COMPRESS_CAPACITY(channel_count, frame_count);
    EXPECT_EQ(capacity, ostrevan::compress_capacity(slots.channel_count, slots.frame_count));
    // Counts that are not positive read no sample.
    const Block block = ostrevan::code_count(slots.channel_count, slots.frame_count) == 0
                            ? Block{}
                            : random_block(random, slots.channel_count, slots.frame_count);
    GuardedBuffer packed(capacity);
    std::int32_t length = -1;
    library.compress(slots.channel_slot, slots.frame_slot, &length, block.offsets.data(),
                     block.samples.data(), packed.data());
    EXPECT_LE(static_cast<unsigned long>(length), capacity);
  }
}

}  // namespace
