// Samples between an EDF record's order (each signal's samples in a run,
// 16-bit little-endian) and a block's (frame after frame, a group's channels
// side by side). Whole tiles of 8 signals x 8 samples go through a small
// array that compilers keep in vector registers and transpose with shuffles;
// what is left over goes one sample at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ostrevan::container {

inline std::int16_t load_edf_sample(const std::uint8_t* at) {
  return static_cast<std::int16_t>(at[0] | at[1] << 8);
}

inline void store_edf_sample(std::uint8_t* at, std::int16_t sample) {
  at[0] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample));
  at[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8);
}

// frames[j * channels + k] = sample j of signals[k], for j < samples.
inline void interleave_signals(const std::uint8_t* const* signals, std::size_t channels, std::size_t samples,
                               std::int16_t* frames) {
  constexpr std::size_t kTile = 8;
  std::size_t k0 = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; k0 + kTile <= channels; k0 += kTile) {
      std::size_t j0 = 0;
      for (; j0 + kTile <= samples; j0 += kTile) {
        std::int16_t tile[kTile][kTile];
        for (std::size_t i = 0; i < kTile; ++i)
          std::memcpy(tile[i], signals[k0 + i] + 2 * j0, sizeof tile[i]);
        for (std::size_t t = 0; t < kTile; ++t) {
          std::int16_t frame[kTile];
          for (std::size_t i = 0; i < kTile; ++i) frame[i] = tile[i][t];
          std::memcpy(frames + (j0 + t) * channels + k0, frame, sizeof frame);
        }
      }
      for (; j0 < samples; ++j0)
        for (std::size_t i = 0; i < kTile; ++i)
          frames[j0 * channels + k0 + i] = load_edf_sample(signals[k0 + i] + 2 * j0);
    }
  }
  for (; k0 < channels; ++k0)
    for (std::size_t j = 0; j < samples; ++j)
      frames[j * channels + k0] = load_edf_sample(signals[k0] + 2 * j);
}

// Sample j of signals[k] = frames[j * channels + k], for j < samples.
inline void deinterleave_signals(const std::int16_t* frames, std::size_t channels, std::size_t samples,
                                 std::uint8_t* const* signals) {
  constexpr std::size_t kTile = 8;
  std::size_t k0 = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; k0 + kTile <= channels; k0 += kTile) {
      std::size_t j0 = 0;
      for (; j0 + kTile <= samples; j0 += kTile) {
        std::int16_t tile[kTile][kTile];
        for (std::size_t t = 0; t < kTile; ++t)
          std::memcpy(tile[t], frames + (j0 + t) * channels + k0, sizeof tile[t]);
        for (std::size_t i = 0; i < kTile; ++i) {
          std::int16_t signal[kTile];
          for (std::size_t t = 0; t < kTile; ++t) signal[t] = tile[t][i];
          std::memcpy(signals[k0 + i] + 2 * j0, signal, sizeof signal);
        }
      }
      for (; j0 < samples; ++j0)
        for (std::size_t i = 0; i < kTile; ++i)
          store_edf_sample(signals[k0 + i] + 2 * j0, frames[j0 * channels + k0 + i]);
    }
  }
  for (; k0 < channels; ++k0)
    for (std::size_t j = 0; j < samples; ++j)
      store_edf_sample(signals[k0] + 2 * j, frames[j * channels + k0]);
}

}  // namespace ostrevan::container
