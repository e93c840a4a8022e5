// Blocks a process that ends with its run leaves for the kernel to take back at exit.
#include "common/blocks_at_exit.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace crx {

namespace {

std::atomic<bool> left_to_exit{false};

struct Holder {
  std::mutex lock;
  std::vector<Buffer> blocks;
};

// Never destroyed: what it holds is freed by the process's end, not by a destructor.
Holder& holder() {
  static Holder* const kept = new Holder();
  return *kept;
}

}  // namespace

void leave_kept_blocks_to_exit(bool on) {
  left_to_exit.store(on, std::memory_order_relaxed);
}

bool kept_blocks_left_to_exit() {
  return left_to_exit.load(std::memory_order_relaxed);
}

void keep_until_exit(Buffer block) {
  if (block.data() == nullptr) return;
  Holder& kept = holder();
  const std::scoped_lock hold(kept.lock);
  kept.blocks.push_back(std::move(block));
}

}  // namespace crx
