// Whether a thread may be started: the one place where tests make thread starts fail.
#include "common/thread_start.h"

#include <atomic>

namespace crx {

namespace {
constexpr std::int64_t kUnlimited = -1;
std::atomic<std::int64_t> starts_left{kUnlimited};
}  // namespace

bool may_start_thread() {
  std::int64_t left = starts_left.load(std::memory_order_relaxed);
  for (;;) {
    if (left == kUnlimited) return true;
    if (left == 0) return false;
    if (starts_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
}

void refuse_thread_starts_after(std::optional<std::uint64_t> allowed) {
  starts_left.store(allowed ? static_cast<std::int64_t>(*allowed) : kUnlimited,
                    std::memory_order_relaxed);
}

}  // namespace crx
