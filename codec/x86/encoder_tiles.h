// How the x86 paths of the encoder turn a band into rows of
// differences: tile after tile of frames, the last tile overlapping the one
// before it. A path supplies its tile as
//
//     struct Tiles {
//       static constexpr std::size_t kFrames;  // frames per tile
//       template <std::size_t kWidth, bool kEveryRow>
//       static void tile(const ChannelBand&, std::size_t frame, std::int16_t* rows);
//     };
//
// (encoder_difference_tiles.h, compiled for the path's set). The width, and whether the
// band's every row is wanted, are constants of each tile, so that a whole
// band's tile stays in registers. Everything here is inlined into the path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/encoder_kernels.h"

namespace ostrevan::detail::x86 {

template <class Tiles, std::size_t kWidth, bool kEveryRow>
[[gnu::always_inline]] inline void difference_tiles(const ChannelBand& band, std::int16_t* rows) noexcept {
  const std::size_t frame_count = band.frame_count;
  for (std::size_t frame = 1; frame + Tiles::kFrames <= frame_count; frame += Tiles::kFrames)
    Tiles::template tile<kWidth, kEveryRow>(band, frame, rows);
  if ((frame_count - 1) % Tiles::kFrames != 0)
    Tiles::template tile<kWidth, kEveryRow>(band, frame_count - Tiles::kFrames, rows);
}

// The rows `band` asks for, for a block of more than Tiles::kFrames frames.
template <class Tiles>
[[gnu::always_inline]] inline void difference_rows_in_tiles(const ChannelBand& band,
                                                            const std::int16_t* first_differences,
                                                            std::int16_t* rows) noexcept {
  for (std::size_t r = 0; r < band.row_count; ++r) rows[r * band.frame_count] = first_differences[r];
  if (band.width == kWideBand)
    difference_tiles<Tiles, kWideBand, true>(band, rows);
  else if (band.row_count == kNarrowBand)
    difference_tiles<Tiles, kNarrowBand, true>(band, rows);
  else
    difference_tiles<Tiles, kNarrowBand, false>(band, rows);
}

// The rows `band` asks for: in tiles, or by `shorter` for a block of no
// more frames than a tile.
template <class Tiles, auto shorter>
[[gnu::always_inline]] inline void difference_rows(const ChannelBand& band,
                                                   const std::int16_t* first_differences,
                                                   std::int16_t* rows) noexcept {
  if (band.frame_count <= Tiles::kFrames)
    shorter(band, first_differences, rows);
  else
    difference_rows_in_tiles<Tiles>(band, first_differences, rows);
}

}  // namespace ostrevan::detail::x86
