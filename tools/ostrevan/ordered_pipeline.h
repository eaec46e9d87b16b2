// Runs the jobs of a subcommand (each a run of blocks) through persistent
// workers while keeping their order, in a bounded ring of slots: job j lives
// in slot j % slots from when it is taken until it is emitted.
//
// Every worker does the same loop: take the next job (one worker at a time,
// in job order, so that a pipe is read in order), work on it (any number at
// once, each in its own slot), and, when the oldest job in the ring is done,
// emit it and every done job after it (one worker at a time, in job order).
// No worker waits for the others at the end of a batch: a worker waits only
// when the ring is full, for the oldest job to be emitted, or for its turn to
// take a job. The calling thread is one of the workers; with one thread no
// other is started.
//
// The output is the same for any number of threads: the work on a job depends
// on that job alone, and jobs are emitted in order. A fault (an exception
// from take, work or emit) stops the run: the jobs before it are still
// emitted, and the fault of the lowest job, in job order, is rethrown.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <limits>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "removal_on_signal.h"

namespace ostrevan::tool {

// take(job, slot): makes job `job` in `slot` (reads what must be read in
//   order) and returns whether there is such a job; false ends the run.
// work(job, slot): does the job.
// emit(first_job, slots): the done jobs from `first_job` on, oldest first.
template <typename Slot, typename Take, typename Work, typename Emit>
void run_ordered(unsigned threads, std::span<Slot> ring, const Take& take, const Work& work,
                 const Emit& emit) {
  constexpr std::size_t kNoEnd = std::numeric_limits<std::size_t>::max();
  const std::size_t slots = ring.size();
  std::mutex take_turn;  // held while a job is taken: jobs are taken in order
  std::mutex state_lock;
  std::condition_variable emitted;
  // Under state_lock:
  std::size_t next_take = 0;
  std::size_t next_emit = 0;
  std::size_t end = kNoEnd;  // the first job that is not to be emitted
  std::exception_ptr fault;  // the fault of job `end`, if it has one
  std::vector<bool> done(slots, false);
  bool emitting = false;
  std::vector<Slot*> run;  // the emitter's

  const auto fail = [&](std::size_t job, std::exception_ptr error) {
    if (job < end) {
      end = job;
      fault = std::move(error);
    }
  };
  // Emits while the oldest job is done and no other worker is emitting.
  const auto emit_ready = [&](std::unique_lock<std::mutex>& state) {
    while (!emitting && next_emit < end && next_emit < next_take && done[next_emit % slots]) {
      emitting = true;
      const std::size_t first = next_emit;
      std::size_t last = first;
      run.clear();
      while (last < end && last < next_take && last - first < slots && done[last % slots])
        run.push_back(&ring[last++ % slots]);
      state.unlock();
      std::exception_ptr error;
      try {
        emit(first, std::span<Slot* const>(run));
      } catch (...) {
        error = std::current_exception();
      }
      state.lock();
      if (error) fail(first, std::move(error));
      for (std::size_t job = first; job < last; ++job) done[job % slots] = false;
      next_emit = last;
      emitting = false;
      emitted.notify_all();
    }
  };
  const auto worker = [&] {
    for (;;) {
      std::size_t job;
      {
        const std::lock_guard turn(take_turn);
        {
          std::unique_lock state(state_lock);
          emitted.wait(state, [&] { return next_take >= end || next_take < next_emit + slots; });
          if (next_take >= end) {
            emit_ready(state);
            return;
          }
          job = next_take;
        }
        bool exists = false;
        std::exception_ptr error;
        try {
          exists = take(job, ring[job % slots]);
        } catch (...) {
          error = std::current_exception();
        }
        std::unique_lock state(state_lock);
        if (error || !exists) {
          fail(job, std::move(error));
          emitted.notify_all();
          emit_ready(state);
          return;
        }
        next_take = job + 1;
      }
      std::exception_ptr error;
      try {
        work(job, ring[job % slots]);
      } catch (...) {
        error = std::current_exception();
      }
      std::unique_lock state(state_lock);
      if (error) {
        fail(job, std::move(error));
        emitted.notify_all();
      }
      done[job % slots] = true;
      emit_ready(state);
    }
  };
  {
    std::vector<std::jthread> helpers;
    {
      // Started with the ending signals held, which they keep: each such
      // signal reaches the calling thread (removal_on_signal.h).
      const SignalsHeld held;
      for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(worker);
    }
    worker();
  }
  if (fault) std::rethrow_exception(fault);
}

// Slots for `threads` workers: enough that each has a job to work on while
// the oldest waits to be emitted.
inline std::size_t ring_slots(unsigned threads) { return std::size_t{2} * threads + 2; }

}  // namespace ostrevan::tool
