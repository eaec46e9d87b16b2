// The checked C interface: each function turns its pointers and lengths into
// spans, refusing a null pointer where data is needed, and hands over to the
// codec's checked API, whose status it returns as an int. The codec sets the
// floating-point environment it decodes in. Defined against the
// public header so that declarations and definitions cannot drift apart.
#include <span>
#include <type_traits>

#include "codec/checked_arguments.h"
#include "codec/packed_stream.h"
#include "entry_attributes.h"
#include "ostrevan.h"

namespace {

using ostrevan::Status;

// The header's numbers are the codec's statuses.
static_assert(static_cast<int>(Status::ok) == OSTREVAN_OK &&
              static_cast<int>(Status::stream_too_short) == OSTREVAN_STREAM_TOO_SHORT &&
              static_cast<int>(Status::count_out_of_range) == OSTREVAN_COUNT_OUT_OF_RANGE &&
              static_cast<int>(Status::buffer_too_small) == OSTREVAN_BUFFER_TOO_SMALL &&
              static_cast<int>(Status::null_pointer) == OSTREVAN_NULL_POINTER);

int status_number(Status status) noexcept { return static_cast<int>(status); }

// A buffer that must hold data.
template <class T>
bool missing(const T* data) noexcept {
  return data == nullptr;
}

// Offsets may be left out (count 0, pointer ignored); a null pointer with a
// count is a mistake.
bool offsets_missing(const short* channel_offsets, std::size_t offset_count) noexcept {
  return channel_offsets == nullptr && offset_count > 0;
}

std::span<const std::int16_t> offsets_span(const short* channel_offsets, std::size_t offset_count) noexcept {
  if (offset_count == 0) return {};
  return {channel_offsets, offset_count};
}

// The spans are the codec's types.
static_assert(std::is_same_v<short, std::int16_t>);

}  // namespace

extern "C" OSTREVAN_ENTRY const char* OSTREVAN_CALL ostrevan_status_text(int status) OSTREVAN_NOEXCEPT {
  // Every int is a value of the enumeration, named or not.
  return ostrevan::status_text(static_cast<Status>(status));
}

extern "C" OSTREVAN_ENTRY const char* OSTREVAN_CALL ostrevan_version(void) OSTREVAN_NOEXCEPT {
  return OSTREVAN_VERSION_STRING;
}

extern "C" OSTREVAN_ENTRY int OSTREVAN_CALL ostrevan_version_number(void) OSTREVAN_NOEXCEPT {
  return OSTREVAN_VERSION_NUMBER;
}

extern "C" OSTREVAN_ENTRY size_t OSTREVAN_CALL ostrevan_max_packed_size(int channel_count,
                                                                        int frame_count) OSTREVAN_NOEXCEPT {
  using namespace ostrevan::detail;
  if (!counts_in_range(channel_count, frame_count)) return 0;
  return ostrevan::max_packed_size(narrow_count(channel_count), narrow_count(frame_count));
}

extern "C" OSTREVAN_ENTRY int OSTREVAN_CALL ostrevan_compress_checked(
    int channel_count, int frame_count, const short* channel_offsets, size_t offset_count,
    const short* samples, size_t sample_count, unsigned char* packed, size_t packed_capacity,
    size_t* stream_size) OSTREVAN_NOEXCEPT {
  if (stream_size != nullptr) *stream_size = 0;
  if (missing(stream_size) || offsets_missing(channel_offsets, offset_count) || missing(samples) ||
      missing(packed))
    return status_number(Status::null_pointer);
  const ostrevan::PackResult result =
      ostrevan::compress_checked(channel_count, frame_count, offsets_span(channel_offsets, offset_count),
                                 {samples, sample_count}, {packed, packed_capacity});
  if (result.status == Status::ok) *stream_size = result.size;
  return status_number(result.status);
}

extern "C" OSTREVAN_ENTRY int OSTREVAN_CALL ostrevan_packed_size(const unsigned char* packed,
                                                                 size_t packed_length, int channel_count,
                                                                 int frame_count,
                                                                 size_t* stream_size) OSTREVAN_NOEXCEPT {
  if (stream_size != nullptr) *stream_size = 0;
  if (missing(packed) || missing(stream_size)) return status_number(Status::null_pointer);
  const ostrevan::StreamExtent extent =
      ostrevan::packed_size({packed, packed_length}, channel_count, frame_count);
  if (extent.status == Status::ok) *stream_size = extent.size;
  return status_number(extent.status);
}

extern "C" OSTREVAN_ENTRY int OSTREVAN_CALL
ostrevan_decompress_values(const unsigned char* packed, size_t packed_length, int channel_count,
                           int frame_count, const float* channel_scales, size_t scale_count, double* values,
                           size_t value_count, int magnitude_row) OSTREVAN_NOEXCEPT {
  if (missing(packed) || missing(channel_scales) || missing(values))
    return status_number(Status::null_pointer);
  return status_number(ostrevan::decompress_values(
      {packed, packed_length}, channel_count, frame_count, {channel_scales, scale_count},
      {values, value_count},
      magnitude_row != 0 ? ostrevan::MagnitudeRow::included : ostrevan::MagnitudeRow::omitted));
}

extern "C" OSTREVAN_ENTRY int OSTREVAN_CALL
ostrevan_decompress_samples(const unsigned char* packed, size_t packed_length, int channel_count,
                            int frame_count, const short* channel_offsets, size_t offset_count,
                            short* samples, size_t sample_count) OSTREVAN_NOEXCEPT {
  if (missing(packed) || offsets_missing(channel_offsets, offset_count) || missing(samples))
    return status_number(Status::null_pointer);
  return status_number(ostrevan::decompress_samples({packed, packed_length}, channel_count, frame_count,
                                                    offsets_span(channel_offsets, offset_count),
                                                    {samples, sample_count}));
}
