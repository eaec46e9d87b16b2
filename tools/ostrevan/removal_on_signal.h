// Temporary files that must not outlive the run: when a signal that ends the
// process by default arrives (an interrupt from the terminal, a termination
// request, a hang-up, a closed pipe, a file size limit), its handler removes
// every file registered here and then lets the signal end the process as it
// would have, so that the parent still sees which signal it was.
#pragma once

#include <signal.h>

namespace ostrevan::tool {

// Holds back the signals above while alive, so that creating, publishing or
// removing a temporary file and recording that in the list happen as one step.
// It holds them for the calling thread only: a subcommand that starts threads
// starts them inside a SignalsHeld, so that they inherit the mask and every
// such signal reaches the thread that keeps the list.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld() { release(); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // Holds them until the process ends: the run's outcome is settled, and a
  // signal that comes after must not change its exit status.
  void keep_until_exit() { ended_ = true; }
  // Lets them through now, before the hold would end: one that came while
  // they were held ends the process here, as it would have, before the
  // caller throws (an exception in flight when a signal ends the process is
  // never freed).
  void release();

 private:
  bool ended_ = false;  // released, or kept until the process ends
#ifndef _WIN32
  sigset_t previous_;  // on Windows the hold is a lock (removal_on_signal.cpp)
#endif
};

// Removes every registered file; async-signal-safe.
void remove_registered_files() noexcept;

// One temporary file in the list that the handler removes. The path must stay
// unchanged and alive for as long as the file is registered. Hold the signals
// around creating the file and registering it, and around publishing or
// removing it and releasing it, so that no signal falls between the two.
class RemovalOnSignal {
 public:
  RemovalOnSignal() = default;
  ~RemovalOnSignal() { release(); }
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;

  void register_path(const char* path);
  void release();

 private:
  const char* path_ = nullptr;
  RemovalOnSignal* next_ = nullptr;
  bool registered_ = false;

  friend void remove_registered_files() noexcept;
};

}  // namespace ostrevan::tool
