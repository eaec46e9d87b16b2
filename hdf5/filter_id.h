// The HDF5 filter's ID, the one place it is written: docs/HDF5.md names it,
// and the Python package takes it from here. From the range 256..511 that
// HDF5 keeps for filters under test, until one is registered with the HDF5
// maintainers. No HDF5 header is needed to read it.
#pragma once

namespace ostrevan::hdf5 {

inline constexpr unsigned kFilterId = 313;

// The filter's one option, cd_values[0]: which axis of a chunk runs over
// channels. The filter stores the chunk's two extents after it.
inline constexpr unsigned kFramesByChannels = 1;  // channels on axis 1: (frames, channels), the default
inline constexpr unsigned kChannelsByFrames = 0;  // channels on axis 0: (channels, frames)

}  // namespace ostrevan::hdf5
