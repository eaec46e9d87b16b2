#pragma once

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace ostrevan::module {

// Holds the SSE control and status register at its power-on default (round to
// nearest, every exception masked, subnormals kept) for the life of one call,
// and gives the host's back on the way out. Hosts change it: Delphi unmasks
// the invalid-operation and overflow exceptions, which would turn the NaN of a
// negative magnitude sum into a crash; a host's flush-to-zero or rounding mode
// would change the bits of the decoded doubles.
class DefaultFloatingPointEnvironment {
 public:
#if defined(__SSE2__)
  DefaultFloatingPointEnvironment() noexcept : host_control_(_mm_getcsr()) { _mm_setcsr(kDefaultControl); }
  ~DefaultFloatingPointEnvironment() { _mm_setcsr(host_control_); }

 private:
  static constexpr unsigned kDefaultControl = 0x1F80;
  unsigned host_control_;
#endif
 public:
  DefaultFloatingPointEnvironment(const DefaultFloatingPointEnvironment&) = delete;
  DefaultFloatingPointEnvironment& operator=(const DefaultFloatingPointEnvironment&) = delete;
};

}  // namespace ostrevan::module
