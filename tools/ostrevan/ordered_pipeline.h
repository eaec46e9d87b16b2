// Runs the jobs of a subcommand (each a run of blocks) through persistent
// threads while keeping their order, in a bounded ring of slots: job j lives
// in slot j % slots from when it is taken until it is emitted.
//
// A job is taken (one at a time, in job order, so that a pipe is read in
// order), worked on (any number at once, each in its own slot) and emitted
// (one at a time, in job order, with every done job after it). Two kinds of
// thread share the steps:
// - one reading thread takes jobs ahead of the workers while the ring has
//   room, and, for a few workers, reads what it can of each ahead of its work
//   (read_ahead), so that reading the input (a pipe, or the kernel's copy out
//   of the page cache) overlaps the work even with one worker;
// - the workers, as many as asked for: each works on the oldest job that
//   the reading thread has taken, or, when there is none, takes the next job
//   itself; then, when the oldest job in the ring is done, emits it and every
//   done job after it. The calling thread is one of them.
// No thread waits for the others at the end of a batch: a thread waits only
// when the ring is full, for the oldest job to be emitted, or for its turn to
// take a job.
//
// The output is the same for any number of workers: the work on a job
// depends on that job alone, and jobs are emitted in order. A fault (an
// exception from any step) stops the run: the jobs before it are still
// emitted, and the fault of the lowest job, in job order, is rethrown.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

#include "removal_on_signal.h"

namespace ostrevan::tool {

// The reading thread reads jobs ahead of this many workers at most. With more,
// the workers' own reads, each into its own processor's cache, did better
// than one thread's handed over from another core (8 workers were 8-15%
// slower with it, 4 as fast, one 1.4x faster); it then only takes jobs.
inline constexpr unsigned kMostWorkersToReadAheadOf = 4;

// What a call threw, or nothing: a step's fault goes to `fail` with its job
// rather than out of the thread that ran it.
template <typename Call>
std::exception_ptr fault_of(const Call& call) noexcept {
  try {
    call();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// take(job, slot): makes job `job` in `slot` (reads what must be read in
//   order) and returns whether there is such a job; false ends the run.
// work(job, slot, worker) or work(job, slot): does the job; `worker`, from 0
//   to workers - 1, names the worker, so that each may keep buffers of its
//   own from job to job.
// read_ahead(job, slot): on the reading thread, after take, for at most
//   kMostWorkersToReadAheadOf workers: reads into the slot what work would
//   otherwise read itself.
// emit(first_job, slots): the done jobs from `first_job` on, oldest first.
template <typename Slot, typename Take, typename ReadAhead, typename Work, typename Emit>
void run_ordered(unsigned workers, std::span<Slot> ring, const Take& take, const ReadAhead& read_ahead,
                 const Work& work, const Emit& emit) {
  constexpr std::size_t kNoEnd = std::numeric_limits<std::size_t>::max();
  const std::size_t slots = ring.size();
  std::mutex state_lock;
  std::condition_variable workers_wake;
  std::condition_variable reader_wake;
  // Under state_lock:
  std::size_t next_take = 0;
  std::size_t next_emit = 0;
  std::size_t end = kNoEnd;  // the first job that is not to be emitted
  std::exception_ptr fault;  // the fault of job `end`, if it has one
  bool taking = false;
  std::deque<std::size_t> taken_ahead;  // jobs the reading thread has taken, oldest first
  bool reading_ahead = false;           // it holds a job that is not in taken_ahead yet
  bool reader_waits = false;
  std::vector<bool> done(slots, false);
  bool emitting = false;
  std::vector<Slot*> run;  // the emitter's

  const auto fail = [&](std::size_t job, std::exception_ptr error) {
    if (job < end) {
      end = job;
      fault = std::move(error);
    }
    workers_wake.notify_all();
    reader_wake.notify_all();
  };
  // Whether the calling thread may take the next job now.
  const auto may_take = [&] { return !taking && next_take < end && next_take < next_emit + slots; };
  // The reading thread waits until it may take a few jobs at once, so that
  // it is woken once for them, not for every job emitted.
  const std::size_t reader_batch = std::max<std::size_t>(1, slots / 3);
  const auto reader_may_go = [&] {
    return next_take >= end || (may_take() && next_take + reader_batch <= next_emit + slots);
  };
  const auto wake_reader = [&] {
    if (reader_waits && reader_may_go()) reader_wake.notify_one();
  };
  // Takes the next job, with `state` held on entry and on return; nothing
  // when the input has ended or taking failed.
  const auto take_next = [&](std::unique_lock<std::mutex>& state) -> std::optional<std::size_t> {
    const std::size_t job = next_take;
    taking = true;
    state.unlock();
    bool exists = false;
    std::exception_ptr error = fault_of([&] { exists = take(job, ring[job % slots]); });
    state.lock();
    taking = false;
    if (error || !exists) {
      fail(job, std::move(error));
      return std::nullopt;
    }
    next_take = job + 1;
    workers_wake.notify_one();
    wake_reader();
    return job;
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
      std::exception_ptr error = fault_of([&] { emit(first, std::span<Slot* const>(run)); });
      state.lock();
      if (error) fail(first, std::move(error));
      for (std::size_t job = first; job < last; ++job) done[job % slots] = false;
      next_emit = last;
      emitting = false;
      workers_wake.notify_all();
      wake_reader();
    }
  };
  const auto worker = [&](unsigned worker_number) {
    std::unique_lock state(state_lock);
    for (;;) {
      // At the end, the job that the reading thread still reads is waited for.
      const auto ended = [&] { return next_take >= end && !reading_ahead; };
      workers_wake.wait(state, [&] { return !taken_ahead.empty() || ended() || may_take(); });
      std::optional<std::size_t> job;
      if (!taken_ahead.empty()) {
        job = taken_ahead.front();
        taken_ahead.pop_front();
      } else if (ended()) {
        emit_ready(state);
        workers_wake.notify_all();  // the others end too
        return;
      } else {
        job = take_next(state);
      }
      // A job after a fault is left undone.
      if (!job || *job >= end) continue;
      state.unlock();
      std::exception_ptr error = fault_of([&] {
        if constexpr (std::is_invocable_v<const Work&, std::size_t, Slot&, unsigned>)
          work(*job, ring[*job % slots], worker_number);
        else
          work(*job, ring[*job % slots]);
      });
      state.lock();
      if (error) fail(*job, std::move(error));
      done[*job % slots] = true;
      emit_ready(state);
    }
  };
  const auto reader = [&] {
    std::unique_lock state(state_lock);
    for (;;) {
      reader_waits = true;
      reader_wake.wait(state, reader_may_go);
      reader_waits = false;
      // Once woken, it fills the ring.
      while (may_take()) {
        const std::optional<std::size_t> job = take_next(state);
        if (!job) break;
        reading_ahead = true;
        state.unlock();
        std::exception_ptr error = fault_of([&] {
          if (workers <= kMostWorkersToReadAheadOf) read_ahead(*job, ring[*job % slots]);
        });
        state.lock();
        reading_ahead = false;
        if (error)
          fail(*job, std::move(error));
        else
          taken_ahead.push_back(*job);
        // At the end every worker waits for this job to be handed over.
        if (next_take >= end)
          workers_wake.notify_all();
        else
          workers_wake.notify_one();
      }
      if (next_take >= end) return;
    }
  };
  {
    std::vector<std::jthread> helpers;
    {
      // Started with the ending signals held, which they keep: each such
      // signal reaches the calling thread (removal_on_signal.h).
      const SignalsHeld held;
      helpers.emplace_back(reader);
      for (unsigned number = 1; number < workers; ++number) helpers.emplace_back(worker, number);
    }
    worker(0);
  }
  if (fault) std::rethrow_exception(fault);
}

// The same for jobs that nothing reads ahead of their work.
template <typename Slot, typename Take, typename Work, typename Emit>
void run_ordered(unsigned workers, std::span<Slot> ring, const Take& take, const Work& work,
                 const Emit& emit) {
  run_ordered(
      workers, ring, take, [](std::size_t, Slot&) {}, work, emit);
}

// Slots for `workers` workers: enough that each has a job to work on while
// the oldest waits to be emitted and the reading thread reads the next.
inline std::size_t ring_slots(unsigned workers) { return std::size_t{2} * workers + 4; }

}  // namespace ostrevan::tool
