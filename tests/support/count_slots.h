// Counts as hosts pass them: each in a 32-bit slot, of which the library
// reads only the low 16 bits, as a signed number.
#pragma once

#include <cstdint>

namespace ostrevan::test {

// A count slot and the count it stands for.
struct CountSlots {
  std::uint32_t channel_slot;
  std::uint32_t frame_slot;
  std::int16_t channel_count;
  std::int16_t frame_count;
};

inline constexpr CountSlots kCountSlots[] = {
    {0x00010003, 0x00000002, 3, 2},
    {0xABCD0002, 0x7FFF0005, 2, 5},
    {0x0000FFFF, 0x00000004, -1, 4},
    {0xABCDFFFF, 0x00000004, -1, 4},
    {0x00000003, 0xFFFFFFFF, 3, -1},
    {0x00010000, 0x00000004, 0, 4},
    {0x00000004, 0x12340000, 4, 0},
    {0xFFFEFFFE, 0xFFFDFFFD, -2, -3},
    {0x00008000, 0x00008000, -32768, -32768},
    {0xFFFF0003, 0x00000005, 3, 5},      // a negative int (-65533) whose low half is a positive count
    {0xFFFF0101, 0x00010100, 257, 256},  // 65,792 codes: the product is not narrowed to 16 bits
};

}  // namespace ostrevan::test
