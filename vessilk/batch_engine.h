// Ordered parallel work: items made one at a time, worked on by many threads at once, and
// finished one at a time in the order they were made, so that nothing a run writes or
// prints depends on timing.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace crx {

// The cores this process may run on (its affinity mask), at least 1.
[[nodiscard]] unsigned available_cores();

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

// The pipeline behind run_ordered. The engine starts and counts its own threads, rather
// than leaving that to a task scheduler, because a scheduler's worker that cannot be
// started fails inside the scheduler, where nothing can catch it: here a run goes on with
// the threads it got, the caller among them.
template <typename Item, typename Make, typename Work, typename Finish>
class OrderedPipeline {
 public:
  OrderedPipeline(std::size_t limit, Make& make, Work& work, Finish& finish)
      : ring_(limit), make_(make), work_(work), finish_(finish) {}

  // Every thread, the caller's too, takes whatever is to be done until nothing is left:
  // the next finish first (it frees a place), then the next make, then work.
  void take_part() {
    std::unique_lock hold(lock_);
    for (;;) {
      if (!finishing_ && finished_ < made_ && slot(finished_).worked) {
        finish_next(hold);
      } else if (!making_ && !exhausted_ && !stopped_ && made_ - finished_ < ring_.size()) {
        // The thread that made an item works on it too, while it is in its cache; a
        // waiting thread is woken to make the next.
        if (make_next(hold) && worked_on_ < made_) work_next(hold);
      } else if (worked_on_ < made_) {
        work_next(hold);
      } else if ((exhausted_ || stopped_) && !making_ && finished_ == made_) {
        return;
      } else {
        changed_.wait(hold);
      }
    }
  }

  // After every thread has left take_part: what a plain loop would have thrown.
  void rethrow_failure() const {
    if (failure_) std::rethrow_exception(failure_);
    if (make_failure_ && !stopped_) std::rethrow_exception(make_failure_);
  }

 private:
  struct Slot {
    std::unique_ptr<Item> item;
    bool worked = false;
    std::exception_ptr failure;  // thrown by its work; reported when it is its turn
  };

  Slot& slot(std::uint64_t sequence) { return ring_[sequence % ring_.size()]; }

  // A waiting thread is woken only where there is more than this thread takes next itself
  // (after a make, which it works on, the next make; after a finish, the place it freed),
  // and every one once the run is over. Waking all at every change costs more than the
  // work of a small item when many threads wait.
  void wake_after_change(bool more_to_take) {
    if ((exhausted_ || stopped_) && !making_ && finished_ == made_) {
      changed_.notify_all();
    } else if (more_to_take) {
      changed_.notify_one();
    }
  }

  // True when an item was made.
  bool make_next(std::unique_lock<std::mutex>& hold) {
    making_ = true;
    hold.unlock();
    std::unique_ptr<Item> item;
    bool more = false;
    std::exception_ptr failure;
    try {
      item = std::make_unique<Item>();
      more = make_(*item);
    } catch (...) {
      failure = std::current_exception();
    }
    hold.lock();
    making_ = false;
    if (more) {
      slot(made_++) = Slot{std::move(item), false, nullptr};
    } else {
      // A failed make ends the making; it is thrown only if no earlier item stops the run,
      // as a plain loop would never have made the item.
      exhausted_ = true;
      make_failure_ = failure;
    }
    wake_after_change(more);
    return more;
  }

  void work_next(std::unique_lock<std::mutex>& hold) {
    Slot& taken = slot(worked_on_++);
    const bool skip = stopped_;  // work for an item that will not be finished is skipped
    hold.unlock();
    std::exception_ptr failure;
    if (!skip) {
      try {
        work_(*taken.item);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    hold.lock();
    taken.worked = true;
    taken.failure = failure;
    // The thread that worked takes the finish itself if this item is next; a thread that
    // was finishing finds it when it looks again.
  }

  void finish_next(std::unique_lock<std::mutex>& hold) {
    Slot& taken = slot(finished_);
    finishing_ = true;
    const bool skip = stopped_;  // after a stop, items are only let go
    std::exception_ptr failure = skip ? nullptr : taken.failure;
    hold.unlock();
    bool go_on = !failure;
    if (!skip && !failure) {
      try {
        go_on = finish_(*taken.item);
      } catch (...) {
        failure = std::current_exception();
        go_on = false;
      }
    }
    taken.item.reset();  // the place stays this thread's until finished_ moves on
    hold.lock();
    if (!skip && !go_on) {
      stopped_ = true;
      failure_ = failure;
    }
    taken.worked = false;
    taken.failure = nullptr;
    ++finished_;
    finishing_ = false;
    wake_after_change(true);
  }

  std::vector<Slot> ring_;  // the items in flight, at sequence % size
  Make& make_;
  Work& work_;
  Finish& finish_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t made_ = 0;       // items made so far; the next one's sequence
  std::uint64_t worked_on_ = 0;  // items whose work was taken
  std::uint64_t finished_ = 0;   // items finished or let go
  bool making_ = false;
  bool finishing_ = false;
  bool exhausted_ = false;  // make said there are no more, or failed
  bool stopped_ = false;    // a finish said stop, or an item's failure came to its turn
  std::exception_ptr failure_;
  std::exception_ptr make_failure_;
};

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
