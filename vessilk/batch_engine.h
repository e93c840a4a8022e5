// Ordered parallel work: items made one at a time, worked on by many threads at once, and
// finished one at a time in the order they were made, so that nothing a run writes or
// prints depends on timing.
#pragma once

#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

namespace crx {

// The cores this process may run on (its affinity mask), at least 1.
[[nodiscard]] unsigned available_cores();

// How many items may be on their way from being made to being finished. Each holds at
// most one decoded picture, so this bounds the memory of a run.
[[nodiscard]] inline std::size_t items_in_flight(unsigned jobs) {
  return std::size_t{2} * jobs;
}

// Runs every item that `make` produces through `work` and then `finish`:
//   bool make(Item&)    one at a time, in order; false when there are no more items
//   void work(Item&)    on any of `jobs` threads, several items at once
//   bool finish(Item&)  one at a time, in the order made; false stops the run: no later
//                       item is finished, and no more are made
// With one job everything runs on the calling thread, item by item, exactly as a plain
// loop would.
template <typename Item, typename Make, typename Work, typename Finish>
void run_ordered(unsigned jobs, Make&& make, Work&& work, Finish&& finish) {
  if (jobs <= 1) {
    for (;;) {
      Item item;
      if (!make(item)) return;
      work(item);
      if (!finish(item)) return;
    }
  }
  using Held = std::unique_ptr<Item>;
  std::atomic<bool> stopped{false};
  // An arena wider than the cores this process may use makes oneTBB print a warning on
  // stderr, and gains nothing: the extra jobs only keep more items in flight.
  tbb::task_arena arena(static_cast<int>(std::min(jobs, available_cores())));
  arena.execute([&] {
    tbb::parallel_pipeline(
        items_in_flight(jobs),
        tbb::make_filter<void, Held>(tbb::filter_mode::serial_in_order,
                                     [&](tbb::flow_control& control) -> Held {
                                       auto item = std::make_unique<Item>();
                                       if (stopped.load(std::memory_order_relaxed) ||
                                           !make(*item)) {
                                         control.stop();
                                         return nullptr;
                                       }
                                       return item;
                                     }) &
            tbb::make_filter<Held, Held>(tbb::filter_mode::parallel,
                                         [&](Held item) {
                                           // Work for an item that will not be finished is
                                           // skipped.
                                           if (!stopped.load(std::memory_order_relaxed))
                                             work(*item);
                                           return item;
                                         }) &
            tbb::make_filter<Held, void>(tbb::filter_mode::serial_in_order, [&](Held item) {
              if (stopped.load(std::memory_order_relaxed)) return;
              if (!finish(*item)) stopped.store(true, std::memory_order_relaxed);
            }));
  });
}

}  // namespace crx
