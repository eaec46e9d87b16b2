// The checked C interface: each function turns its pointers and lengths into
// spans and its strides into a layout, refusing a null pointer where data is
// needed, and hands over to the codec's checked API, whose status it returns
// as the header's enumeration. The codec sets the
// floating-point environment it decodes in. Defined against the
// public header so that declarations and definitions cannot drift apart.
#include <span>
#include <type_traits>

#include "entry_attributes.h"
#include "ostrevan.h"
#include "ostrevan/codec.h"

namespace {

using ostrevan::Status;

// The header's numbers are the codec's statuses.
static_assert(static_cast<int>(Status::ok) == OSTREVAN_OK &&
              static_cast<int>(Status::stream_too_short) == OSTREVAN_STREAM_TOO_SHORT &&
              static_cast<int>(Status::count_out_of_range) == OSTREVAN_COUNT_OUT_OF_RANGE &&
              static_cast<int>(Status::buffer_too_small) == OSTREVAN_BUFFER_TOO_SMALL &&
              static_cast<int>(Status::null_pointer) == OSTREVAN_NULL_POINTER &&
              static_cast<int>(Status::bad_layout) == OSTREVAN_BAD_LAYOUT);

ostrevan_status c_status(Status status) noexcept { return static_cast<ostrevan_status>(status); }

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

// The bytes of a function's arguments on the stack, each rounded up to a
// 4-byte slot: what a 32-bit stdcall name's decoration states.
template <class Function>
struct ArgumentBytes;
template <class Result, class... Arguments>
struct ArgumentBytes<Result OSTREVAN_CALL(Arguments...) noexcept> {
  static constexpr std::size_t value = (0 + ... + ((sizeof(Arguments) + 3) / 4 * 4));
};
template <auto& function>
constexpr std::size_t argument_bytes = ArgumentBytes<std::remove_reference_t<decltype(function)>>::value;

// The decorations of libostrevan-1.def: a changed argument there is a changed
// name here.
#if defined(_WIN32) && !defined(_WIN64)
static_assert(argument_bytes<ostrevan_status_text> == 4 && argument_bytes<ostrevan_version> == 0 &&
              argument_bytes<ostrevan_version_number> == 0 && argument_bytes<ostrevan_stream_bound> == 8 &&
              argument_bytes<ostrevan_compress_checked> == 44 &&
              argument_bytes<ostrevan_measure_stream> == 20 &&
              argument_bytes<ostrevan_decompress_values> == 36 &&
              argument_bytes<ostrevan_decompress_samples> == 40);
#endif

}  // namespace

extern "C" OSTREVAN_ENTRY const char* OSTREVAN_CALL ostrevan_status_text(enum ostrevan_status status)
    OSTREVAN_NOEXCEPT {
  // Every value of the enumeration's type, named or not.
  return ostrevan::status_text(static_cast<Status>(status));
}

extern "C" OSTREVAN_ENTRY const char* OSTREVAN_CALL ostrevan_version(void) OSTREVAN_NOEXCEPT {
  return OSTREVAN_VERSION_STRING;
}

extern "C" OSTREVAN_ENTRY int OSTREVAN_CALL ostrevan_version_number(void) OSTREVAN_NOEXCEPT {
  return OSTREVAN_VERSION_NUMBER;
}

extern "C" OSTREVAN_ENTRY size_t OSTREVAN_CALL ostrevan_stream_bound(int channel_count,
                                                                     int frame_count) OSTREVAN_NOEXCEPT {
  return ostrevan::stream_bound(channel_count, frame_count);
}

extern "C" OSTREVAN_ENTRY ostrevan_status OSTREVAN_CALL ostrevan_compress_checked(
    int channel_count, int frame_count, const short* samples, size_t sample_count, size_t channel_stride,
    size_t frame_stride, const short* channel_offsets, size_t offset_count, unsigned char* stream,
    size_t stream_capacity, size_t* stream_size) OSTREVAN_NOEXCEPT {
  if (stream_size != nullptr) *stream_size = 0;
  if (missing(samples) || offsets_missing(channel_offsets, offset_count) || missing(stream) ||
      missing(stream_size))
    return c_status(Status::null_pointer);
  const ostrevan::PackResult result = ostrevan::compress_checked(
      channel_count, frame_count, {samples, sample_count}, {channel_stride, frame_stride},
      offsets_span(channel_offsets, offset_count), {stream, stream_capacity});
  if (result.status == Status::ok) *stream_size = result.size;
  return c_status(result.status);
}

extern "C" OSTREVAN_ENTRY ostrevan_status OSTREVAN_CALL
ostrevan_measure_stream(int channel_count, int frame_count, const unsigned char* stream, size_t stream_length,
                        size_t* stream_size) OSTREVAN_NOEXCEPT {
  if (stream_size != nullptr) *stream_size = 0;
  if (missing(stream) || missing(stream_size)) return c_status(Status::null_pointer);
  const ostrevan::StreamExtent extent =
      ostrevan::measure_stream(channel_count, frame_count, {stream, stream_length});
  if (extent.status == Status::ok) *stream_size = extent.size;
  return c_status(extent.status);
}

extern "C" OSTREVAN_ENTRY ostrevan_status OSTREVAN_CALL
ostrevan_decompress_values(int channel_count, int frame_count, const unsigned char* stream,
                           size_t stream_length, const float* channel_scales, size_t scale_count,
                           double* values, size_t value_count, int magnitude_row) OSTREVAN_NOEXCEPT {
  if (missing(stream) || missing(channel_scales) || missing(values)) return c_status(Status::null_pointer);
  return c_status(ostrevan::decompress_values(
      channel_count, frame_count, {stream, stream_length}, {channel_scales, scale_count},
      {values, value_count},
      magnitude_row != 0 ? ostrevan::MagnitudeRow::included : ostrevan::MagnitudeRow::omitted));
}

extern "C" OSTREVAN_ENTRY ostrevan_status OSTREVAN_CALL ostrevan_decompress_samples(
    int channel_count, int frame_count, const unsigned char* stream, size_t stream_length,
    const short* channel_offsets, size_t offset_count, short* samples, size_t sample_count,
    size_t channel_stride, size_t frame_stride) OSTREVAN_NOEXCEPT {
  if (missing(stream) || offsets_missing(channel_offsets, offset_count) || missing(samples))
    return c_status(Status::null_pointer);
  return c_status(ostrevan::decompress_samples(channel_count, frame_count, {stream, stream_length},
                                               offsets_span(channel_offsets, offset_count),
                                               {samples, sample_count}, {channel_stride, frame_stride}));
}
