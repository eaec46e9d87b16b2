// Finding where a stream's codes end without decoding them, for the checked
// decoder. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrevan::detail {

struct SkippedCodes {
  std::size_t codes;  // even: whole code bytes only
  std::size_t bytes;
};

// Steps over a prefix of the `codes` codes of the stream at `in`, of which
// `size` bytes may be read, in windows while both the bytes and the codes
// leave room for a window; the caller finishes the rest with bounds checks.
// Needs AVX2.
#if defined(__x86_64__) || defined(__i386__)
SkippedCodes skip_codes_avx2(const std::uint8_t* in, std::size_t size, std::size_t codes) noexcept;
#endif

}  // namespace ostrevan::detail
