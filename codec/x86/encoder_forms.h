// Differences sorted into their code forms, a vector of 16-bit lanes at a
// time (vector_int16.h), for every vector path of the encoder. Included by a
// path's file inside its target region (target_region.h), after
// packed_stream.h and vector_int16.h. Internal to the codec.
#pragma once

namespace ostrevan::detail::x86 {
namespace {

template <class Lanes>
struct Forms {
  using Vector = typename Lanes::Vector;
  Vector nibbles;         // the nibble code of each difference, or the escape
  Vector escaped;         // all ones where that is the escape
  Vector lengths;         // extension bytes: 0 (nibble), 1, 2 or 3
  Vector fits_one_byte;   // all ones where the one-byte form (or a nibble) fits
  Vector fits_two_bytes;  // all ones where the two-byte form (or shorter) fits
};

// All ones where `value` lies in low..high: value - low, read unsigned, is at
// most high - low; the subtraction wraps like the running value.
template <class Lanes>
[[gnu::always_inline]] inline typename Lanes::Vector within(typename Lanes::Vector value, int low,
                                                            int high) noexcept {
  const auto above =
      Lanes::subtract_held(Lanes::subtract(value, Lanes::broadcast(low)), Lanes::broadcast(high - low));
  return Lanes::equal(above, Lanes::zero());
}

template <class Lanes>
[[gnu::always_inline]] inline Forms<Lanes> classify(typename Lanes::Vector differences) noexcept {
  const auto escape = Lanes::broadcast(kEscape);
  // min(biased, 15) unsigned: a nibble's code, or the escape.
  const auto nibbles = Lanes::unsigned_min(Lanes::add(differences, Lanes::broadcast(kNibbleBias)), escape);
  const auto escaped = Lanes::equal(nibbles, escape);
  const auto fits_one_byte = within<Lanes>(differences, -kLargestOneByteStep, kLargestOneByteStep);
  const auto fits_two_bytes = within<Lanes>(differences, kSmallestTwoByteStep, kLargestTwoByteStep);
  // The forms nest, so the length is 3 less one for each form that fits (a
  // nibble fits where the code is no escape).
  const auto fitting = Lanes::subtract(Lanes::add(fits_one_byte, fits_two_bytes), escaped);
  return {nibbles, escaped, Lanes::add(Lanes::broadcast(kLongestExtension - 1), fitting), fits_one_byte,
          fits_two_bytes};
}

// Each difference's extension word for the quad shuffles: d, or for the
// two-byte form d + (d & ~0x7F), which is d & 0x7F in the low byte and d >> 7
// in the high one.
template <class Lanes>
[[gnu::always_inline]] inline typename Lanes::Vector extension_words(
    typename Lanes::Vector differences, typename Lanes::Vector two_byte_form) noexcept {
  const auto high_bits = Lanes::bits_and(differences, Lanes::broadcast(~0x7F));
  return Lanes::add(differences, Lanes::bits_and(two_byte_form, high_bits));
}

// The two-byte form alone: the forms nest.
template <class Lanes>
[[gnu::always_inline]] inline typename Lanes::Vector two_byte_form(const Forms<Lanes>& forms) noexcept {
  return Lanes::bits_xor(forms.fits_two_bytes, forms.fits_one_byte);
}

// What the quad shuffles (encoder_quad_shuffles.h) take of a batch: the
// extension words, the code bytes (one 32-bit lane per pair), and the keys,
// two bits a code (escaped and not of the two-byte form; fitting one byte),
// the first code's lowest.
template <class Lanes>
struct QuadInputs {
  typename Lanes::Vector words;
  typename Lanes::Vector code_bytes;
  std::uint32_t keys;
};

template <class Lanes>
[[gnu::always_inline]] inline QuadInputs<Lanes> quad_inputs(typename Lanes::Vector differences) noexcept {
  const Forms<Lanes> forms = classify<Lanes>(differences);
  const auto two_byte = two_byte_form(forms);
  // Each lane's low byte from the key's low bit, its high byte from the high bit.
  const auto key_bits =
      Lanes::low_and_high_bytes(Lanes::bits_xor(forms.escaped, two_byte), forms.fits_one_byte);
  return {extension_words<Lanes>(differences, two_byte), Lanes::pairs_to_code_bytes(forms.nibbles),
          Lanes::byte_signs(key_bits)};
}

}  // namespace
}  // namespace ostrevan::detail::x86
