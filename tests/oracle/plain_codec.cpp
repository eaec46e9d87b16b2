/*
 * Packs interleaved 16-bit samples as differences in half-byte codes, and unpacks such a stream
 * into scaled doubles followed by one root of summed squares per frame. Both directions go channel
 * by channel and carry one running value across channel boundaries, so a stream can only be read
 * from its start and with the counts it was written with. Each code byte is filled high half
 * first, and a code that needs extension bytes puts them at the current end of the stream.
 */
#include "oracle/plain_codec.h"

#include <cmath>

namespace ostrevan::plain {
namespace {

// Reduces modulo 65536 to the signed range, so 40000 becomes -25536. The decoder wraps the same
// way, so a difference that overflows still restores the sample.
std::int16_t wrap(std::int32_t value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value)); }

void write_extension(std::uint8_t* packed, std::int32_t& p, std::int32_t d) {
  // Callers pass only differences of at least 8 in size, so this single byte never lands in -7 to
  // 7, the values that mark the longer forms.
  if (-128 < d && d < 128) {
    packed[p] = static_cast<std::uint8_t>(d);
    p += 1;
  } else if (-897 < d && d < 1024) {
    // The first byte is -7 to 7 and never 0, which is kept for the three-byte form: 204 gives 01
    // 4C, and -128 gives FF 00.
    packed[p] = static_cast<std::uint8_t>(d >> 7);
    packed[p + 1] = static_cast<std::uint8_t>(d - 128 * (d >> 7));
    p += 2;
  } else {
    packed[p] = 0x00;
    packed[p + 1] = static_cast<std::uint8_t>(d & 0xFF);
    packed[p + 2] = static_cast<std::uint8_t>((d >> 8) & 0xFF);
    p += 3;
  }
}

}  // namespace

std::int32_t compress(std::int16_t channel_count, std::int16_t frame_count,
                      const std::int16_t* channel_offsets, const std::int16_t* samples,
                      std::uint8_t* packed) {
  std::int16_t r = 0;
  std::int32_t p = 0;
  std::int32_t q = 0;
  bool high = true;
  const std::int32_t n = (channel_count > 0 && frame_count > 0) ? channel_count * frame_count : 0;
  for (std::int32_t k = 0; k < channel_count && n > 0; ++k) {
    const std::int16_t o = channel_offsets[k];
    for (std::int32_t i = k; i < n; i += channel_count) {
      const std::int16_t d = wrap(samples[i] - o - r);
      r = wrap(r + d);
      if (high) {
        // Remembered because extension bytes may move p on before the low half of this byte is
        // filled.
        q = p;
        p = p + 1;
        if (-8 < d && d < 8) {
          packed[q] = static_cast<std::uint8_t>((d + 7) * 16);
        } else {
          packed[q] = 0xF0;
          write_extension(packed, p, d);
        }
        high = false;
      } else {
        if (-8 < d && d < 8) {
          packed[q] = static_cast<std::uint8_t>(packed[q] + d + 7);
        } else {
          packed[q] = static_cast<std::uint8_t>(packed[q] + 15);
          write_extension(packed, p, d);
        }
        high = true;
      }
    }
  }
  // One more than the bytes written: a 7-byte stream reports 8, an empty block 1.
  return p + 1;
}

void decompress(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                double* values, const float* channel_scales) {
  if (channel_count < 0 || frame_count <= 0) return;
  std::int16_t r = 0;
  std::int64_t p = 0;
  std::int64_t j = 0;
  bool high = true;
  int held = 0;
  const std::int64_t n = static_cast<std::int64_t>(channel_count) * frame_count;
  for (std::int32_t k = 0; k < channel_count; ++k) {
    const double s = channel_scales[k];
    for (std::int32_t f = 0; f < frame_count; ++f) {
      int code;
      if (high) {
        code = packed[p] >> 4;
        held = packed[p] & 0x0F;
        p += 1;
        high = false;
      } else {
        code = held;
        high = true;
      }
      if (code < 15) {
        r = wrap(r + code - 7);
      } else {
        const auto b0 = static_cast<std::int8_t>(packed[p]);
        if (b0 == 0) {
          r = wrap(r + static_cast<std::int16_t>(packed[p + 1] | (packed[p + 2] << 8)));
          p += 3;
        } else if (-7 <= b0 && b0 <= 7) {
          // The second byte is signed here, although compress writes only 0 to 127 in it.
          r = wrap(r + 128 * b0 + static_cast<std::int8_t>(packed[p + 1]));
          p += 2;
        } else {
          r = wrap(r + b0);
          p += 1;
        }
      }
      values[j] = r * s;
      // Adds to what the row already holds, so the caller must zero it first to get plain
      // magnitudes.
      values[n + f] = values[j] * values[j] + values[n + f];
      j = j + 1;
    }
  }
  for (std::int32_t f = 0; f < frame_count; ++f) values[n + f] = std::sqrt(values[n + f]);
}

}  // namespace ostrevan::plain
