// What both narrow parsers' chains of units share, written once over a
// vector of 16-bit lanes (vector_int16.h): where the running values go, the
// running value carried in every lane, the codes taken, and a unit with a
// longer extension taken by the scalar reader. Each parser's chain adds how
// it takes its units from its scratch. Included by a parser's file inside its
// target region (target_region.h), after decoder_blocks.h, parser_narrow.h
// and vector_int16.h. Internal to the codec.
#pragma once

namespace ostrevan::detail {
namespace {

template <class Lanes>
class UnitChainBase {
 public:
  UnitChainBase(std::int16_t running_value, std::int16_t* running) noexcept
      : running_(running), carried_(Lanes::broadcast(running_value)) {}

  // A unit with a longer extension, by the scalar reader, within the
  // `bytes_left` bytes from `at`. Returns its length, or 0 (taking nothing)
  // when it runs past them.
  std::size_t read_unit(const std::uint8_t* at, std::size_t bytes_left) noexcept {
    std::int16_t value = last_value();
    const std::uint8_t* end = decode_codes(at, kUnitCodes, bytes_left, value, running_ + codes_);
    if (end == nullptr) return 0;
    carried_ = Lanes::broadcast(value);
    codes_ += kUnitCodes;
    return static_cast<std::size_t>(end - at);
  }

  std::size_t codes() const noexcept { return codes_; }
  std::int16_t last_value() const noexcept { return Lanes::first_lane(carried_); }

  // The window parsed up to `position`, the running value carried on.
  NarrowWindow result(std::int16_t& running_value, std::size_t position, bool given_up) const noexcept {
    running_value = last_value();
    return {{codes_, position}, given_up};
  }

 protected:
  std::int16_t* running_;
  typename Lanes::Vector carried_;  // the last running value, in every lane
  std::size_t codes_ = 0;
};

}  // namespace
}  // namespace ostrevan::detail
