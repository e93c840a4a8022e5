// The batch engine: finished in the order made whatever the work takes, memory bounded,
// and a stop that lets nothing later through.
#include "vessilk/batch_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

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
};

EngineRun run_numbers(unsigned jobs, int count, int slow, int stop_after = -1) {
  EngineRun run;
  std::mutex work_lock;
  int made = 0;
  std::size_t in_flight = 0;  // made and not yet finished; only make and finish touch it
  std::mutex flight_lock;     // make and finish are serial each, but may overlap
  run_ordered<Numbered>(
      jobs,
      [&](Numbered& item) {
        if (made == count) return false;
        item.number = made++;
        const std::scoped_lock lock(flight_lock);
        run.most_in_flight = std::max(run.most_in_flight, ++in_flight);
        return true;
      },
      [&](Numbered& item) {
        if (item.number == slow) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        item.worked_on = item.number;
        const std::scoped_lock lock(work_lock);
        run.work_done.push_back(item.number);
      },
      [&](Numbered& item) {
        {
          const std::scoped_lock lock(flight_lock);
          --in_flight;
        }
        EXPECT_EQ(item.worked_on, item.number);
        run.finished.push_back(item.number);
        return item.number != stop_after;
      });
  return run;
}

std::vector<int> numbers_up_to(int count) {
  std::vector<int> numbers(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) numbers[static_cast<std::size_t>(i)] = i;
  return numbers;
}

TEST(BatchEngine, FinishesInTheOrderMadeWhenOnePictureIsMuchSlower) {
  for (const unsigned jobs : {1u, 2u, 4u, 8u}) {
    const EngineRun run = run_numbers(jobs, 40, 3);
    EXPECT_EQ(run.finished, numbers_up_to(40)) << jobs << " jobs";
    EXPECT_LE(run.most_in_flight, items_in_flight(jobs)) << jobs << " jobs";
    if (std::min(jobs, available_cores()) > 1) {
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

TEST(BatchEngine, AvailableCoresFollowsTheAffinityMask) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
  EXPECT_EQ(available_cores(), static_cast<unsigned>(CPU_COUNT(&cores)));
  EXPECT_GE(available_cores(), 1u);
}

}  // namespace
}  // namespace crx
