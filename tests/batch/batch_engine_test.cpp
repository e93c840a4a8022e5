// The batch engine: finished in the order made whatever the work takes, memory bounded, a
// stop that lets nothing later through, failures where a plain loop would meet them, and a
// run on whatever threads could be started.
#include "batch/batch_engine.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "common/thread_start.h"

namespace crx {
namespace {

struct Numbered {
  int number = -1;
  int worked_on = -1;  // the number the work saw, copied so that finish can check it
};

// Records what the engine does with `count` items, one of which (`slow`) takes long.
struct EngineRun {
  std::vector<int> finished;
  std::vector<int> work_done;  // in the order the work ended
  std::size_t most_in_flight = 0;
  bool threw = false;  // run_ordered threw the stage's std::bad_alloc
};

// Where a stage throws, as an allocation that fails there would.
enum class Stage : std::uint8_t { kNone, kMake, kWork, kFinish };

struct EnginePlan {
  unsigned jobs = 1;
  int count = 0;
  int slow = -1;
  int slow_ms = 300;
  // The slow item's work waits, instead of sleeping, until work on this many other items
  // has ended (at most 10 s): a loaded machine may take any time to get there.
  int slow_until_others_done = 0;
  // The work of every other item takes this long, as a picture's does: long enough for the
  // engine to share items among its threads rather than leave a run of near-instant items
  // to one of them.
  int work_us = 0;
  int stop_after = -1;  // finish says stop after this item
  Stage throws_in = Stage::kNone;
  int throws_at = -1;  // the item whose stage throws
};

EngineRun run_plan(const EnginePlan& plan) {
  EngineRun run;
  std::mutex work_lock;
  std::condition_variable work_ended;
  int made = 0;
  std::size_t in_flight = 0;  // made and not yet finished; only make and finish touch it
  std::mutex flight_lock;     // make and finish are serial each, but may overlap
  const auto throw_if = [&plan](Stage stage, int number) {
    if (plan.throws_in == stage && plan.throws_at == number) throw std::bad_alloc();
  };
  try {
    run_ordered<Numbered>(
        plan.jobs,
        [&](Numbered& item) {
          if (made == plan.count) return false;
          throw_if(Stage::kMake, made);
          item.number = made++;
          const std::scoped_lock lock(flight_lock);
          run.most_in_flight = std::max(run.most_in_flight, ++in_flight);
          return true;
        },
        [&](Numbered& item) {
          if (item.number == plan.slow && plan.slow_until_others_done > 0) {
            std::unique_lock lock(work_lock);
            work_ended.wait_for(lock, std::chrono::seconds(10), [&] {
              return run.work_done.size() >= static_cast<std::size_t>(plan.slow_until_others_done);
            });
          } else if (item.number == plan.slow) {
            std::this_thread::sleep_for(std::chrono::milliseconds(plan.slow_ms));
          } else if (plan.work_us > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(plan.work_us));
          }
          throw_if(Stage::kWork, item.number);
          item.worked_on = item.number;
          const std::scoped_lock lock(work_lock);
          run.work_done.push_back(item.number);
          work_ended.notify_all();
        },
        [&](Numbered& item) {
          {
            const std::scoped_lock lock(flight_lock);
            --in_flight;
          }
          EXPECT_EQ(item.worked_on, item.number);
          throw_if(Stage::kFinish, item.number);
          run.finished.push_back(item.number);
          return item.number != plan.stop_after;
        });
  } catch (const std::bad_alloc&) {
    run.threw = true;
  }
  return run;
}

EngineRun run_numbers(unsigned jobs, int count, int slow, int stop_after = -1) {
  return run_plan({.jobs = jobs, .count = count, .slow = slow, .stop_after = stop_after});
}

std::vector<int> numbers_up_to(int count) {
  std::vector<int> numbers(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) numbers[static_cast<std::size_t>(i)] = i;
  return numbers;
}

TEST(BatchEngine, FinishesInTheOrderMadeWhenOnePictureIsMuchSlower) {
  for (const unsigned jobs : {1u, 2u, 4u, 8u}) {
    const bool others_go_on = std::min(jobs, available_cores()) > 1;
    const EngineRun run = run_plan({.jobs = jobs,
                                    .count = 40,
                                    .slow = 3,
                                    .slow_until_others_done = others_go_on ? 4 : 0,
                                    .work_us = 200});
    EXPECT_EQ(run.finished, numbers_up_to(40)) << jobs << " jobs";
    EXPECT_LE(run.most_in_flight, items_in_flight(jobs)) << jobs << " jobs";
    if (others_go_on) {
      // The others went on while the slow one was decoded: work on later items ended
      // before its own, yet none of them was finished before it. On one core they wait.
      const auto slow_done = std::find(run.work_done.begin(), run.work_done.end(), 3);
      EXPECT_GT(slow_done - run.work_done.begin(), 3) << jobs << " jobs";
    } else if (jobs == 1) {
      EXPECT_EQ(run.work_done, numbers_up_to(40));
    }
  }
}

TEST(BatchEngine, AStopLetsNoLaterItemBeFinished) {
  for (const unsigned jobs : {1u, 4u, 8u}) {
    for (const int slow : {-1, 5, 6}) {  // the stopping item, or the one after it, slow
      const EngineRun run = run_numbers(jobs, 200, slow, 5);
      EXPECT_EQ(run.finished, numbers_up_to(6)) << jobs << " jobs, slow " << slow;
      // Making stops too: no more than the items in flight beyond the stop were made.
      EXPECT_LE(run.work_done.size(), 6 + items_in_flight(jobs)) << jobs << " jobs";
    }
  }
}

TEST(BatchEngine, NoItemsNoCalls) {
  for (const unsigned jobs : {1u, 4u}) {
    const EngineRun run = run_numbers(jobs, 0, -1);
    EXPECT_TRUE(run.finished.empty());
    EXPECT_TRUE(run.work_done.empty());
  }
}

// Whatever a stage throws comes out of run_ordered as a plain loop would throw it: every
// item before the one that threw is finished, none after it, and a stop before it means it
// was never reached.
TEST(BatchEngine, AThrowingStageEndsTheRunWhereAPlainLoopWould) {
  for (const unsigned jobs : {1u, 4u, 8u}) {
    for (const Stage stage : {Stage::kMake, Stage::kWork, Stage::kFinish}) {
      for (const int slow : {4, 5}) {  // the item before the throwing one slow, or that one
        SCOPED_TRACE(testing::Message()
                     << jobs << " jobs, stage " << static_cast<int>(stage) << ", slow " << slow);
        EnginePlan plan{.jobs = jobs, .count = 100, .slow = slow, .slow_ms = 50};
        plan.throws_in = stage;
        plan.throws_at = 5;
        const EngineRun thrown = run_plan(plan);
        EXPECT_TRUE(thrown.threw);
        EXPECT_EQ(thrown.finished, numbers_up_to(5));
        plan.stop_after = 3;
        const EngineRun stopped = run_plan(plan);
        EXPECT_FALSE(stopped.threw);
        EXPECT_EQ(stopped.finished, numbers_up_to(4));
      }
    }
  }
}

// Threads that cannot be started (a process at its thread limit): the run goes on with those
// it got, down to the calling thread alone, which works item by item as one job does.
TEST(BatchEngine, RunsOnTheThreadsThatCouldBeStarted) {
  for (const std::uint64_t allowed : {0u, 1u, 2u}) {
    SCOPED_TRACE(testing::Message() << allowed << " thread starts let through");
    refuse_thread_starts_after(allowed);
    const EngineRun run = run_numbers(8, 60, 3);
    const EngineRun stopped = run_numbers(8, 200, 6, 5);
    refuse_thread_starts_after(std::nullopt);
    EXPECT_EQ(run.finished, numbers_up_to(60));
    EXPECT_EQ(stopped.finished, numbers_up_to(6));
    if (allowed == 0) {
      EXPECT_EQ(run.work_done, numbers_up_to(60));
    }
    EXPECT_LE(run.most_in_flight, items_in_flight(8));
  }
  EXPECT_TRUE(may_start_thread());
}

TEST(BatchEngine, StartThreadsStopsAtTheFirstRefusal) {
  std::atomic<int> ran{0};
  refuse_thread_starts_after(2);
  std::vector<std::thread> started = start_threads(5, [&ran] { ++ran; });
  refuse_thread_starts_after(std::nullopt);
  EXPECT_EQ(started.size(), 2u);
  for (std::thread& thread : started) thread.join();
  EXPECT_EQ(ran.load(), 2);
}

// The mask is narrowed on a thread of the test's own, which available_cores() asks about
// (the mask is per thread): to the first k allowed cores for every k, then to the last one
// alone. A count of the machine's cores instead of the allowed ones fails at the first
// narrowing on any machine with two cores or more.
TEST(BatchEngine, AvailableCoresFollowsTheAffinityMask) {
  std::vector<unsigned> counted;
  std::vector<unsigned> wanted;
  std::thread narrowing([&] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    std::vector<int> cores;
    for (int core = 0; core < CPU_SETSIZE; ++core)
      if (CPU_ISSET(core, &allowed)) cores.push_back(core);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (const int core : cores) {
      CPU_SET(core, &narrowed);
      if (sched_setaffinity(0, sizeof narrowed, &narrowed) != 0) return;
      wanted.push_back(static_cast<unsigned>(CPU_COUNT(&narrowed)));
      counted.push_back(available_cores());
    }
    CPU_ZERO(&narrowed);
    CPU_SET(cores.back(), &narrowed);
    if (sched_setaffinity(0, sizeof narrowed, &narrowed) != 0) return;
    wanted.push_back(1);
    counted.push_back(available_cores());
  });
  narrowing.join();
  ASSERT_GE(wanted.size(), 2u) << "the affinity mask could not be read or narrowed";
  EXPECT_EQ(counted, wanted);
}

}  // namespace
}  // namespace crx
