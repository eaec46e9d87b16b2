// libh5ostrevan.so: Ostrevan as an HDF5 filter plugin, which HDF5 loads from
// HDF5_PLUGIN_PATH. It takes two-dimensional datasets of little-endian int16
// in chunks of at most 32,767 along each axis, and stores each chunk as the
// self-checking chunk of chunk/chunk.h, so that a damaged chunk is an error
// that HDF5 reports rather than other samples.
//
// cd_values as a dataset is given them: [0] the axis of the chunk that runs
// over channels (1 when not given: chunks of (frames, channels)), [1] zstd's
// level for compact chunks (when not given or 0: plain chunks). set_local
// stores [0] the axis, [1], [2] the chunk's extents, which the filter needs
// to write a chunk, and [3] the level.
#include <H5PLextern.h>
#include <hdf5.h>

#include <array>
#include <exception>
#include <optional>
#include <string>

#include "chunk/chunk.h"
#include "codec/packed_stream.h"
#include "hdf5/filter_id.h"

namespace ostrevan::hdf5 {
namespace {

constexpr std::size_t kStoredValueCount = 4;
// Stored by a version that wrote plain chunks only.
constexpr std::size_t kPlainStoredValueCount = 3;

void report(hid_t minor, const std::string& message) {
  H5Epush2(H5E_DEFAULT, __FILE__, "ostrevan filter", __LINE__, H5E_ERR_CLS, H5E_PLINE, minor, "%s",
           ("ostrevan filter: " + message).c_str());
}

// The option a dataset was given, or the default; -1 (reported) when it is
// neither axis.
int channel_axis_option(hid_t dcpl_id, unsigned* flags, std::array<unsigned, kStoredValueCount>& values,
                        std::size_t* value_count) {
  *value_count = values.size();
  if (H5Pget_filter_by_id2(dcpl_id, kFilterId, flags, value_count, values.data(), 0, nullptr, nullptr) < 0)
    return -1;
  const unsigned axis = *value_count > 0 ? values[0] : kFramesByChannels;
  if (axis != kFramesByChannels && axis != kChannelsByFrames) {
    report(H5E_BADVALUE,
           "its option is the axis of a chunk that runs over channels, 0 or 1, not " + std::to_string(axis));
    return -1;
  }
  return static_cast<int>(axis);
}

htri_t can_apply(hid_t dcpl_id, hid_t type_id, hid_t) {
  if (H5Tget_class(type_id) != H5T_INTEGER || H5Tget_size(type_id) != 2 ||
      H5Tget_sign(type_id) != H5T_SGN_2 || H5Tget_order(type_id) != H5T_ORDER_LE) {
    report(H5E_CANAPPLY, "it takes datasets of little-endian int16 only");
    return -1;
  }
  std::array<hsize_t, 3> extents{};
  const int rank = H5Pget_chunk(dcpl_id, static_cast<int>(extents.size()), extents.data());
  if (rank != 2) {
    report(H5E_CANAPPLY, "it takes two-dimensional chunks, (frames, channels) or (channels, frames), not " +
                             std::to_string(rank) + "-dimensional ones");
    return -1;
  }
  for (int axis = 0; axis < 2; ++axis)
    if (extents[axis] > static_cast<hsize_t>(kLargestCount)) {
      report(H5E_CANAPPLY, "a chunk of " + std::to_string(extents[0]) + " x " + std::to_string(extents[1]) +
                               " is longer than 32767 along axis " + std::to_string(axis) +
                               "; it takes at most 32767 frames and 32767 channels per chunk");
      return -1;
    }
  return 1;
}

herr_t set_local(hid_t dcpl_id, hid_t, hid_t) {
  unsigned flags = 0;
  std::array<unsigned, kStoredValueCount> values{};
  std::size_t value_count = 0;
  const int axis = channel_axis_option(dcpl_id, &flags, values, &value_count);
  if (axis < 0) return -1;
  // A dataset's own two options, or the four that set_local stored before.
  const unsigned level = value_count == 2 ? values[1] : value_count == kStoredValueCount ? values[3] : 0;
  if (level != 0 && (level < static_cast<unsigned>(container::kLeastCompactLevel) ||
                     level > static_cast<unsigned>(container::kMostCompactLevel))) {
    report(H5E_BADVALUE, "its second option is zstd's level for compact chunks, " +
                             std::to_string(container::kLeastCompactLevel) + " to " +
                             std::to_string(container::kMostCompactLevel) + " (0: plain chunks), not " +
                             std::to_string(level));
    return -1;
  }
  if (level != 0 && !container::compact_stage_available()) {
    report(H5E_BADVALUE, "this build has no compact stage (it was built without libzstd)");
    return -1;
  }
  std::array<hsize_t, 2> extents{};
  if (H5Pget_chunk(dcpl_id, 2, extents.data()) != 2) return -1;
  const std::array<unsigned, kStoredValueCount> stored = {static_cast<unsigned>(axis),
                                                          static_cast<unsigned>(extents[0]),
                                                          static_cast<unsigned>(extents[1]), level};
  return H5Pmodify_filter(dcpl_id, kFilterId, flags, stored.size(), stored.data());
}

chunk::ChunkShape shape_of(const unsigned cd_values[]) {
  const bool channels_last = cd_values[0] == kFramesByChannels;
  const unsigned channels = channels_last ? cd_values[2] : cd_values[1];
  const unsigned frames = channels_last ? cd_values[1] : cd_values[2];
  return {static_cast<int>(channels), frames,
          channels_last ? chunk::Orientation::frames_by_channels : chunk::Orientation::channels_by_frames};
}

std::size_t sample_count(const chunk::ChunkShape& shape) {
  return static_cast<std::size_t>(shape.channel_count) * shape.frame_count;
}

// Replaces HDF5's buffer by `bytes` of ours.
void hand_over(void** buf, std::size_t* buf_size, void* bytes, std::size_t size) {
  H5free_memory(*buf);
  *buf = bytes;
  *buf_size = size;
}

std::size_t write(const chunk::ChunkShape& shape, std::optional<int> compact_level, std::size_t nbytes,
                  std::size_t* buf_size, void** buf) {
  if (nbytes != sample_count(shape) * sizeof(std::int16_t))
    throw chunk::ChunkError("HDF5 gave a chunk of " + std::to_string(nbytes) + " bytes for " +
                            std::to_string(sample_count(shape)) + " samples");
  const std::size_t bound = chunk::chunk_bound(shape);
  auto* written = static_cast<std::uint8_t*>(H5allocate_memory(bound, false));
  if (written == nullptr) throw std::bad_alloc();
  try {
    const std::size_t size =
        chunk::write_chunk(shape, {static_cast<const std::int16_t*>(*buf), sample_count(shape)},
                           chunk::c_order_layout(shape), {written, bound}, compact_level);
    hand_over(buf, buf_size, written, bound);
    return size;
  } catch (...) {
    H5free_memory(written);
    throw;
  }
}

std::size_t read(const chunk::ChunkShape& expected, std::size_t nbytes, std::size_t* buf_size, void** buf) {
  const std::span<const std::uint8_t> stored(static_cast<const std::uint8_t*>(*buf), nbytes);
  const chunk::CheckedChunk checked = chunk::check_chunk(stored);
  const chunk::ChunkShape& shape = checked.shape();
  if (shape.channel_count != expected.channel_count || shape.frame_count != expected.frame_count ||
      shape.orientation != expected.orientation)
    throw chunk::ChunkError("the chunk holds " + std::to_string(shape.channel_count) + " channels x " +
                            std::to_string(shape.frame_count) + " frames, not the dataset's chunk of " +
                            std::to_string(expected.channel_count) + " x " +
                            std::to_string(expected.frame_count));
  const std::size_t size = sample_count(shape) * sizeof(std::int16_t);
  auto* samples = static_cast<std::int16_t*>(H5allocate_memory(size, false));
  if (samples == nullptr) throw std::bad_alloc();
  try {
    chunk::read_chunk(checked, {samples, sample_count(shape)}, chunk::c_order_layout(shape));
    hand_over(buf, buf_size, samples, size);
    return size;
  } catch (...) {
    H5free_memory(samples);
    throw;
  }
}

// HDF5 takes 0 for a failure, with the reason on its error stack.
std::size_t filter(unsigned flags, std::size_t cd_nelmts, const unsigned cd_values[], std::size_t nbytes,
                   std::size_t* buf_size, void** buf) {
  if (cd_nelmts < kPlainStoredValueCount) {
    report(H5E_BADVALUE, "the dataset's filter values lack the chunk's extents");
    return 0;
  }
  try {
    const chunk::ChunkShape shape = shape_of(cd_values);
    const unsigned level = cd_nelmts >= kStoredValueCount ? cd_values[3] : 0;
    return (flags & H5Z_FLAG_REVERSE)
               ? read(shape, nbytes, buf_size, buf)
               : write(shape, level == 0 ? std::nullopt : std::optional(static_cast<int>(level)), nbytes,
                       buf_size, buf);
  } catch (const std::exception& error) {
    report(H5E_CALLBACK, error.what());
    return 0;
  }
}

const H5Z_class2_t kFilterClass = {
    H5Z_CLASS_T_VERS,
    static_cast<H5Z_filter_t>(kFilterId),
    1,
    1,
    "ostrevan: lossless int16 biosignal chunks",
    can_apply,
    set_local,
    filter,
};

}  // namespace
}  // namespace ostrevan::hdf5

H5PL_type_t H5PLget_plugin_type(void) { return H5PL_TYPE_FILTER; }
const void* H5PLget_plugin_info(void) { return &ostrevan::hdf5::kFilterClass; }
