// Runs the blocks of a recording through several threads while keeping their
// order: the main thread fills a batch of blocks (reads them) and drains the
// one before (writes it), while the workers do the work of the batch between
// them, one block at a time in whatever order they come to it. Two batches
// are alive at any time, so memory does not grow with the recording.
//
// The output is the same for any number of threads: the work on a block
// depends on that block alone, and batches are drained in order. A fault is
// reported for the first block, in file order, that has one.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace ostrevan::tool {

// Blocks in a batch: about 8 MiB of a block's bytes (`block_bytes`) in all,
// but no more than 4096 small blocks, and enough to keep every thread busy
// to the batch's end.
inline std::size_t blocks_per_batch(std::size_t block_bytes, unsigned threads) {
  constexpr std::size_t kBatchBytes = std::size_t{8} << 20;
  constexpr std::size_t kMostBlocks = 4096;
  const std::size_t by_size = kBatchBytes / (block_bytes == 0 ? 1 : block_bytes);
  const std::size_t by_threads = std::size_t{2} * threads;
  return std::max(by_threads, std::min(by_size, kMostBlocks));
}

// Runs work(i) for i in 0..count-1 on `threads` threads (the calling one
// among them) and rethrows the exception of the lowest i that threw.
template <typename Work>
void for_each_block(std::size_t count, unsigned threads, const Work& work) {
  std::vector<std::exception_ptr> faults(count);
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      try {
        work(i);
      } catch (...) {
        faults[i] = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads && t < count; ++t) helpers.emplace_back(run);
    run();
  }
  for (const std::exception_ptr& fault : faults)
    if (fault) std::rethrow_exception(fault);
}

// The loop around for_each_block. Batch is the caller's: fill(batch) loads
// the next blocks into it and returns how many (0 at the end); work(batch, i)
// does block i of it; drain(batch) takes its results. A fault that fill
// finds after some blocks belongs in batch.fault_after: it is thrown once
// the blocks before it have been worked, so that a fault in one of those is
// the one reported. With one thread it all happens in turn on the calling
// thread.
template <typename Batch, typename Fill, typename Work, typename Drain>
void run_pipeline(unsigned threads, Batch (&batches)[2], const Fill& fill, const Work& work,
                  const Drain& drain) {
  std::size_t counts[2] = {fill(batches[0]), 0};
  int current = 0;
  bool previous_pending = false;
  while (counts[current] != 0 || batches[current].fault_after) {
    Batch& batch = batches[current];
    Batch& other = batches[1 - current];
    if (threads <= 1) {
      for_each_block(counts[current], 1, [&](std::size_t i) { work(batch, i); });
      if (batch.fault_after) std::rethrow_exception(batch.fault_after);
      if (previous_pending) drain(other);
      counts[1 - current] = fill(other);
    } else {
      // The main thread drains and fills while the workers (a thread each)
      // work; a fault in the next batch's blocks waits for this batch's.
      std::exception_ptr work_fault, drain_fault, fill_fault;
      std::jthread workers([&] {
        try {
          for_each_block(counts[current], threads, [&](std::size_t i) { work(batch, i); });
        } catch (...) {
          work_fault = std::current_exception();
        }
      });
      try {
        if (previous_pending) drain(other);
      } catch (...) {
        drain_fault = std::current_exception();
      }
      if (!drain_fault) {
        try {
          counts[1 - current] = fill(other);
        } catch (...) {
          fill_fault = std::current_exception();
        }
      }
      workers.join();
      // In file order: the batch before, this batch, the batch after.
      for (const std::exception_ptr& fault : {drain_fault, work_fault})
        if (fault) std::rethrow_exception(fault);
      if (batch.fault_after) std::rethrow_exception(batch.fault_after);
      if (fill_fault) std::rethrow_exception(fill_fault);
    }
    previous_pending = true;
    current = 1 - current;
  }
  if (previous_pending) drain(batches[1 - current]);
}

}  // namespace ostrevan::tool
