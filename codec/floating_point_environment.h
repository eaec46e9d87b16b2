// The floating-point environment in which the decoder computes, so that its
// doubles are the same bits whatever the caller has set. Every entry point of
// the codec that computes in floating point holds one for its whole call.
#pragma once

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace ostrevan::detail {

// Holds the SSE control and status register at its power-on default (round to
// nearest, every exception masked, subnormals kept) for the life of one call,
// and gives the caller's back on the way out, status flags included: two
// register writes and a read per call. Callers change it: Delphi unmasks the
// invalid-operation and overflow exceptions, which would turn the NaN of a
// negative magnitude sum into a crash; a flush-to-zero, denormals-are-zero or
// rounding mode would change the bits of the decoded doubles. The x87 unit
// needs no guard: the codec does no arithmetic on it. On processors without
// SSE2 the class does nothing.
class DefaultFloatingPointEnvironment {
 public:
#if defined(__SSE2__)
  DefaultFloatingPointEnvironment() noexcept : caller_control_(_mm_getcsr()) { _mm_setcsr(kDefaultControl); }
  ~DefaultFloatingPointEnvironment() { _mm_setcsr(caller_control_); }

 private:
  static constexpr unsigned kDefaultControl = 0x1F80;
  unsigned caller_control_;
#endif
 public:
  DefaultFloatingPointEnvironment(const DefaultFloatingPointEnvironment&) = delete;
  DefaultFloatingPointEnvironment& operator=(const DefaultFloatingPointEnvironment&) = delete;
};

}  // namespace ostrevan::detail
