// Threads: the cores a process may use, and whether a thread may be started.
#include "common/thread_start.h"

#include <sched.h>

#include <atomic>

namespace crx {

namespace {
// Thread starts draw on one process-wide count, which callers on different threads lower without a
// lock; -1 switches the count off. The core count is separate and comes from the affinity mask.
constexpr std::int64_t kUnlimited = -1;
std::atomic<std::int64_t> starts_left{kUnlimited};
}  // namespace

bool may_start_thread() {
  std::int64_t left = starts_left.load(std::memory_order_relaxed);
  for (;;) {
    if (left == kUnlimited) return true;
    if (left == 0) return false;
    // A failed exchange reloads left, so both tests run again and two callers cannot both take the
    // last start.
    if (starts_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
}

unsigned available_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  const int count = CPU_COUNT(&cores);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

void refuse_thread_starts_after(std::optional<std::uint64_t> allowed) {
  starts_left.store(allowed ? static_cast<std::int64_t>(*allowed) : kUnlimited,
                    std::memory_order_relaxed);
}

}  // namespace crx
