#include "removal_on_signal.h"

#include <unistd.h>

#include <array>
#include <atomic>
#ifdef _WIN32
#include <windows.h>

#include <mutex>
#else
#include <pthread.h>
#endif

namespace ostrevan::tool {
namespace {

// The command's one piece of mutable static state. A signal handler receives
// nothing but the signal's number, so the files it must remove can only be
// found through a static. It is changed only while the signals are held, so
// the handler never sees a list half changed; the atomic keeps the compiler
// from holding the head in a register across the change.
std::atomic<RemovalOnSignal*> first_registered{nullptr};
static_assert(std::atomic<RemovalOnSignal*>::is_always_lock_free);

#ifdef _WIN32
// A console program on Windows ends by a console control event (Ctrl+C,
// Ctrl+Break, its console closing, log-off or shut-down) instead of a signal.
// The handler runs on a thread of its own, so holding the signals is holding
// a lock that the handler takes too: the second piece of static state, for
// the same reason as the first.
std::recursive_mutex list_lock;

BOOL WINAPI remove_and_end(DWORD) {
  const std::lock_guard lock(list_lock);
  remove_registered_files();
  return FALSE;  // the default handling then ends the process
}

void install_handler() { SetConsoleCtrlHandler(remove_and_end, TRUE); }

#else
constexpr std::array kEndingSignals{SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGXFSZ};

sigset_t ending_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : kEndingSignals) sigaddset(&signals, signal_number);
  return signals;
}

// Only async-signal-safe calls: unlink, sigaction, raise.
extern "C" void remove_and_end(int signal_number) {
  remove_registered_files();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // Held until the handler returns; then the default action ends the process.
  ::raise(signal_number);
}

// A signal that the command was started with ignored (nohup, a background
// job of a non-interactive shell) stays ignored.
void install_handler() {
  struct sigaction action {};
  action.sa_handler = remove_and_end;
  action.sa_mask = ending_signals();
  for (const int signal_number : kEndingSignals) {
    struct sigaction current {};
    ::sigaction(signal_number, nullptr, &current);
    if (current.sa_handler != SIG_IGN) ::sigaction(signal_number, &action, nullptr);
  }
}
#endif
}  // namespace

void remove_registered_files() noexcept {
  for (const RemovalOnSignal* file = first_registered.load(); file != nullptr; file = file->next_)
    ::unlink(file->path_);
}

#ifdef _WIN32
SignalsHeld::SignalsHeld() { list_lock.lock(); }

void SignalsHeld::release() {
  if (!ended_) list_lock.unlock();
  ended_ = true;
}
#else
SignalsHeld::SignalsHeld() {
  const sigset_t signals = ending_signals();
  ::pthread_sigmask(SIG_BLOCK, &signals, &previous_);
}

void SignalsHeld::release() {
  if (!ended_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  ended_ = true;
}
#endif

void RemovalOnSignal::register_path(const char* path) {
  const SignalsHeld held;
  install_handler();
  path_ = path;
  next_ = first_registered.load();
  first_registered.store(this);
  registered_ = true;
}

void RemovalOnSignal::release() {
  if (!registered_) return;
  const SignalsHeld held;
  std::atomic<RemovalOnSignal*>* link = &first_registered;
  RemovalOnSignal* file = link->load();
  // The list holds the command's open output files: one or a few.
  RemovalOnSignal** previous_next = nullptr;
  while (file != this) {
    previous_next = &file->next_;
    file = file->next_;
  }
  if (previous_next == nullptr)
    link->store(next_);
  else
    *previous_next = next_;
  registered_ = false;
}

}  // namespace ostrevan::tool
