// Running values from differences with the carry off the critical path,
// written once over a vector of 16-bit lanes (vector_int16.h): each vector's
// prefix sums, and the totals of the vectors before it, worked out from the
// differences alone, so that the running value carried on costs one addition
// (per four vectors, or per vector).
// Included by a path's file inside its target region (target_region.h),
// after vector_int16.h. Internal to the codec.
#pragma once

namespace ostrevan::detail {
namespace {

// Stores the running values of the 4 x Lanes::kLanes differences at `out`,
// on from the running value in every lane of `carried`, which then holds the
// last of them.
template <class Lanes>
[[gnu::always_inline]] inline void store_running_values_of_four(
    const typename Lanes::Vector (&differences)[4], typename Lanes::Vector& carried,
    std::int16_t* out) noexcept {
  using Vector = typename Lanes::Vector;
  constexpr std::size_t kLanes = Lanes::kLanes;
  Vector sums[4];
  for (int k = 0; k < 4; ++k) sums[k] = Lanes::prefix_sums(differences[k]);
  // The totals of the vectors before each, in every lane.
  const Vector before_1 = Lanes::last_in_every_lane(sums[0]);
  const Vector before_2 = Lanes::add(before_1, Lanes::last_in_every_lane(sums[1]));
  const Vector before_3 = Lanes::add(before_2, Lanes::last_in_every_lane(sums[2]));
  const Vector total = Lanes::add(before_3, Lanes::last_in_every_lane(sums[3]));
  Lanes::store(out, Lanes::add(sums[0], carried));
  Lanes::store(out + kLanes, Lanes::add(Lanes::add(sums[1], before_1), carried));
  Lanes::store(out + 2 * kLanes, Lanes::add(Lanes::add(sums[2], before_2), carried));
  Lanes::store(out + 3 * kLanes, Lanes::add(Lanes::add(sums[3], before_3), carried));
  carried = Lanes::add(carried, total);
}

// Stores the running values of a step of the run reader (NibbleSums, in
// vector_int16.h: sums of Lanes::kVectorsPerSum vectors of differences each)
// at `out`, on from the running value in every lane of `carried`, which then
// holds the last of them. Each sum's offset, the totals of those before it,
// comes from the sums alone.
template <class Lanes>
[[gnu::always_inline]] inline void store_running_values_of_sums(const typename Lanes::Vector (&sums)[4],
                                                                typename Lanes::Vector& carried,
                                                                std::int16_t* out) noexcept {
  using Vector = typename Lanes::Vector;
  constexpr std::size_t kLanes = Lanes::kLanes;
  constexpr std::size_t kPerSum = Lanes::kVectorsPerSum;
  Vector before = Lanes::zero();  // the totals of the sums before this one
  for (std::size_t k = 0; k < 4; ++k) {
    if (k % kPerSum == 0 && k > 0) before = Lanes::add(before, Lanes::last_in_every_lane(sums[k - 1]));
    Lanes::store(out + k * kLanes, Lanes::add(k < kPerSum ? sums[k] : Lanes::add(sums[k], before), carried));
  }
  carried = Lanes::add(carried, Lanes::add(before, Lanes::last_in_every_lane(sums[3])));
}

// The running values of one vector of differences, on from the running value
// in every lane of `carried`, which then gains their total: the carry costs
// one addition, the total coming from the differences alone.
template <class Lanes>
[[gnu::always_inline]] inline typename Lanes::Vector running_values_carried_by_total(
    typename Lanes::Vector differences, typename Lanes::Vector& carried) noexcept {
  const auto sums = Lanes::prefix_sums(differences);
  const auto running = Lanes::add(sums, carried);
  carried = Lanes::add(carried, Lanes::last_in_every_lane(sums));
  return running;
}

}  // namespace
}  // namespace ostrevan::detail
