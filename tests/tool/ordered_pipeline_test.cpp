// The command's pipeline on its own: every job emitted once, in order, from
// its own slot, on every number of workers, however the steps' times fall
// (the reading thread ahead, or the workers taking jobs themselves); a fault
// in any step stops the run after the jobs before it, and the lowest job's
// fault is the one rethrown.
#include "ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ostrevan::tool {
namespace {

struct TestJob {
  std::size_t job = 0;
  bool read_ahead = false;
  bool worked = false;
};

enum class Step { take, read_ahead, work, emit };

// A step that fails at one job, by name in its message.
struct Fault {
  Step step;
  std::size_t job;
};

// Waits a few microseconds, more or fewer per job and step, so that the
// steps overtake one another in every way from run to run.
void dawdle(std::size_t job, Step step, unsigned seed) {
  std::minstd_rand random(static_cast<unsigned>(job * 4 + static_cast<unsigned>(step)) ^ seed);
  const auto wait = std::chrono::microseconds(random() % 4 == 0 ? random() % 300 : 0);
  std::this_thread::sleep_for(wait);
}

struct Outcome {
  std::vector<std::size_t> emitted;
  std::string fault;  // the message rethrown, if any
  std::size_t read_ahead = 0;
};

Outcome run(unsigned workers, std::size_t jobs, unsigned seed, std::vector<Fault> faults = {}) {
  std::vector<TestJob> ring(ring_slots(workers));
  Outcome outcome;
  std::atomic<std::size_t> read_ahead_count{0};
  std::atomic<bool> wrong_worker{false};
  const auto fails = [&](Step step, std::size_t job) {
    for (const Fault& fault : faults)
      if (fault.step == step && fault.job == job)
        throw std::runtime_error("step " + std::to_string(static_cast<int>(step)) + " of job " +
                                 std::to_string(job));
  };
  std::size_t next_taken = 0;
  try {
    run_ordered(
        workers, std::span(ring),
        [&](std::size_t job, TestJob& slot) {
          EXPECT_EQ(job, next_taken++) << "jobs are taken in order";
          dawdle(job, Step::take, seed);
          fails(Step::take, job);
          slot = TestJob{job, false, false};
          return job < jobs;
        },
        [&](std::size_t job, TestJob& slot) {
          EXPECT_EQ(slot.job, job);
          dawdle(job, Step::read_ahead, seed);
          fails(Step::read_ahead, job);
          slot.read_ahead = true;
          ++read_ahead_count;
        },
        [&](std::size_t job, TestJob& slot, unsigned worker) {
          if (worker >= workers) wrong_worker = true;
          EXPECT_EQ(slot.job, job);
          EXPECT_FALSE(slot.worked);
          dawdle(job, Step::work, seed);
          fails(Step::work, job);
          slot.worked = true;
        },
        [&](std::size_t first, std::span<TestJob* const> done) {
          dawdle(first, Step::emit, seed);
          for (const TestJob* slot : done) fails(Step::emit, slot->job);
          for (const TestJob* slot : done) {
            EXPECT_TRUE(slot->worked);
            outcome.emitted.push_back(slot->job);
          }
        });
  } catch (const std::runtime_error& error) {
    outcome.fault = error.what();
  }
  EXPECT_FALSE(wrong_worker);
  outcome.read_ahead = read_ahead_count;
  return outcome;
}

std::vector<std::size_t> first_jobs(std::size_t count) {
  std::vector<std::size_t> jobs(count);
  for (std::size_t job = 0; job < count; ++job) jobs[job] = job;
  return jobs;
}

TEST(OrderedPipeline, EmitsEveryJobOnceInOrderOnEveryNumberOfWorkers) {
  for (const unsigned workers : {1u, 2u, 3u, 8u}) {
    for (unsigned seed = 0; seed < 20; ++seed) {
      SCOPED_TRACE("workers " + std::to_string(workers) + ", seed " + std::to_string(seed));
      const Outcome outcome = run(workers, 60, seed);
      EXPECT_EQ(outcome.fault, "");
      EXPECT_EQ(outcome.emitted, first_jobs(60));
    }
  }
}

// The last jobs are still being read ahead when the input ends: a worker
// that takes the end meanwhile must not end the run without them.
TEST(OrderedPipeline, WaitsForTheJobsStillReadAheadAtTheEnd) {
  for (const unsigned workers : {1u, 2u, 8u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    std::vector<TestJob> ring(ring_slots(workers));
    std::vector<std::size_t> emitted;
    run_ordered(
        workers, std::span(ring),
        [](std::size_t job, TestJob& slot) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          slot.job = job;
          return job < 10;
        },
        [](std::size_t, TestJob&) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); },
        [](std::size_t, TestJob&) {},
        [&](std::size_t, std::span<TestJob* const> done) {
          for (const TestJob* slot : done) emitted.push_back(slot->job);
        });
    EXPECT_EQ(emitted, first_jobs(10));
  }
}

TEST(OrderedPipeline, AFaultStopsTheRunAfterTheJobsBeforeIt) {
  struct Case {
    std::vector<Fault> faults;
    std::size_t first_fault;
    std::string message;
  };
  const Case cases[] = {
      {{{Step::take, 0}}, 0, "step 0 of job 0"},
      {{{Step::take, 17}}, 17, "step 0 of job 17"},
      {{{Step::read_ahead, 5}}, 5, "step 1 of job 5"},
      {{{Step::work, 9}}, 9, "step 2 of job 9"},
      {{{Step::work, 59}}, 59, "step 2 of job 59"},
      {{{Step::emit, 23}}, 23, "step 3 of job 23"},
      // The lowest job's fault, whichever happens first.
      {{{Step::work, 30}, {Step::work, 12}, {Step::take, 40}}, 12, "step 2 of job 12"},
      {{{Step::emit, 20}, {Step::work, 21}}, 20, "step 3 of job 20"},
  };
  for (const Case& test : cases) {
    for (const unsigned workers : {1u, 3u, 8u}) {
      for (unsigned seed = 0; seed < 10; ++seed) {
        SCOPED_TRACE(test.message + ", workers " + std::to_string(workers) + ", seed " +
                     std::to_string(seed));
        Outcome outcome = run(workers, 60, seed, test.faults);
        // A job read ahead may be taken by a worker first: a fault there
        // is then not met, and the run goes on as if there were none.
        if (test.faults[0].step == Step::read_ahead && outcome.fault.empty()) {
          EXPECT_EQ(outcome.emitted, first_jobs(60));
          continue;
        }
        EXPECT_EQ(outcome.fault, test.message);
        // An emit that fails emits nothing of its run, which may start
        // before the job that fails; the jobs before the run are all there.
        ASSERT_LE(outcome.emitted.size(), test.first_fault);
        EXPECT_EQ(outcome.emitted, first_jobs(outcome.emitted.size()));
        if (test.faults[0].step != Step::emit) {
          EXPECT_EQ(outcome.emitted, first_jobs(test.first_fault));
        }
      }
    }
  }
}

// With one worker that is slow, the reading thread reads ahead of it.
TEST(OrderedPipeline, TheReadingThreadRunsAheadOfASlowWorker) {
  std::vector<TestJob> ring(ring_slots(1));
  std::size_t emitted = 0;
  std::atomic<std::size_t> read_ahead{0};
  run_ordered(
      1, std::span(ring), [](std::size_t job, TestJob& slot) { return slot = TestJob{job}, job < 20; },
      [&](std::size_t, TestJob& slot) { slot.read_ahead = true, ++read_ahead; },
      [](std::size_t, TestJob&) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); },
      [&](std::size_t, std::span<TestJob* const> done) { emitted += done.size(); });
  EXPECT_EQ(emitted, 20u);
  EXPECT_GE(read_ahead, 10u);
}

}  // namespace
}  // namespace ostrevan::tool
