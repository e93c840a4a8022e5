// The ordered pipeline under the batch engine: the state its threads share, and the loop
// each of them runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace crx {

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
  // the next finish first (it frees a place), then the next make, then work. A thread
  // waits only when nothing is left for it, and whatever it changed it then takes up
  // itself, so one thread awake always carries the run on: waking others is only for
  // doing more at once.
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
  // (after a make, which it works on, the next make; after a finish, the place it freed)
  // and items take long enough to be worth sharing; every one once the run is over. A
  // wake and the hand-over cost some microseconds: for items whose work takes less (the
  // byte ranges of a PCK archive), waking a thread per item made many threads fight over
  // the lock and ran twenty times slower than one thread alone.
  void wake_after_change(bool more_to_take) {
    if ((exhausted_ || stopped_) && !making_ && finished_ == made_) {
      changed_.notify_all();
    } else if (more_to_take && typical_work_ >= kWorthSharing) {
      changed_.notify_one();
    }
  }

  // The work of recent items, in a running average that follows a change of kind within a
  // few items. It starts as worth sharing, so that a run of pictures starts on every thread.
  void note_work_time(std::chrono::nanoseconds took) {
    typical_work_ += (took - typical_work_) / 4;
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
    const auto started = std::chrono::steady_clock::now();
    if (!skip) {
      try {
        work_(*taken.item);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    const auto took = std::chrono::steady_clock::now() - started;
    hold.lock();
    note_work_time(took);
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

  static constexpr std::chrono::nanoseconds kWorthSharing = std::chrono::microseconds(50);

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
  std::chrono::nanoseconds typical_work_ = kWorthSharing;
};

}  // namespace crx
