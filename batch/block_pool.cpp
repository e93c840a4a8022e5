// Blocks that the jobs of a run hand back for the later jobs' inputs and pictures.
#include "batch/block_pool.h"

#include <algorithm>
#include <utility>

#include "common/blocks_at_exit.h"

namespace crx {

namespace {

bool smaller(const Buffer& a, const Buffer& b) {
  return a.capacity < b.capacity;
}

}  // namespace

BlockPool::~BlockPool() {
  if (!kept_blocks_left_to_exit()) return;
  for (Buffer& block : blocks_) keep_until_exit(std::move(block));
}

Buffer BlockPool::take(std::uint64_t size) {
  const std::scoped_lock hold(lock_);
  auto best = blocks_.end();
  for (auto block = blocks_.begin(); block != blocks_.end(); ++block)
    if (block->capacity >= size && (best == blocks_.end() || smaller(*block, *best))) best = block;
  if (best == blocks_.end()) return {};
  Buffer taken = std::move(*best);
  blocks_.erase(best);
  return taken;
}

void BlockPool::give(Buffer block) {
  if (block.data() == nullptr || block.capacity > kLargestPooledBlock) return;
  const std::scoped_lock hold(lock_);
  if (blocks_.size() < most_blocks_) {
    blocks_.push_back(std::move(block));
    return;
  }
  // Full: a larger block replaces the smallest kept, which serves fewer requests; the one
  // let go is freed by the caller, after the lock.
  const auto smallest = std::min_element(blocks_.begin(), blocks_.end(), smaller);
  if (smallest != blocks_.end() && smaller(*smallest, block)) std::swap(*smallest, block);
}

}  // namespace crx
