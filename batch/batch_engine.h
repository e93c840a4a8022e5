// Ordered parallel work: items made one at a time, worked on by many threads at once, and
// finished one at a time in the order they were made, so that nothing a run writes or
// prints depends on timing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "batch/ordered_pipeline.h"
#include "common/thread_start.h"

namespace crx {

// How many items may be on their way from being made to being finished. Each holds at
// most one decoded picture, so this bounds the memory of a run.
[[nodiscard]] inline std::size_t items_in_flight(unsigned jobs) {
  return std::size_t{2} * jobs;
}

// Starts up to `wanted` threads running `body`. A start the system refuses (no thread or
// no memory for its stack) ends the starting: the threads started, perhaps none, are
// returned, and the work runs on those and the caller.
[[nodiscard]] std::vector<std::thread> start_threads(unsigned wanted,
                                                     const std::function<void()>& body);

// Runs every item that `make` produces through `work` and then `finish`:
//   bool make(Item&)    one at a time, in order; false when there are no more items
//   void work(Item&)    on any of `jobs` threads, several items at once
//   bool finish(Item&)  one at a time, in the order made; false stops the run: no later
//                       item is finished, and no more are made
// With one job, or when no thread can be started, everything runs on the calling thread,
// item by item, exactly as a plain loop would. Whatever the three throw comes out of
// run_ordered as the plain loop would throw it: the items made before it are finished, no
// later one is.
template <typename Item, typename Make, typename Work, typename Finish>
void run_ordered(unsigned jobs, Make&& make, Work&& work, Finish&& finish) {
  const auto plain_loop = [&] {
    for (;;) {
      Item item;
      if (!make(item)) return;
      work(item);
      if (!finish(item)) return;
    }
  };
  // More threads than cores gain nothing: the extra jobs only keep more items in flight.
  const unsigned threads = std::min(jobs, available_cores());
  if (threads <= 1) return plain_loop();
  OrderedPipeline<Item, Make, Work, Finish> pipeline(items_in_flight(jobs), make, work, finish);
  std::vector<std::thread> helpers = start_threads(threads - 1, [&] { pipeline.take_part(); });
  if (helpers.empty()) return plain_loop();
  pipeline.take_part();
  for (std::thread& helper : helpers) helper.join();
  pipeline.rethrow_failure();
}

}  // namespace crx
