// Blocks that the jobs of a run hand back for the later jobs' inputs and pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/buffer.h"

namespace crx {

// The largest block a pool keeps: the largest canvas reuse_zeroed clears rather than
// taking fresh pages for. A larger one, as a header claiming a huge canvas gives, is freed
// when it comes back, so that one hostile entry does not pin its memory for the run.
inline constexpr std::uint64_t kLargestPooledBlock = kMaxClearedReuse;

// Blocks handed back by the jobs of a run for the workers' next inputs and pictures, so
// that a run does not take fresh pages for each: their first touch costs as much as half
// the decoding (on a virtual machine whose host took them back, far more), and a block
// freed on one thread stays in that thread's heap, out of reach of the others. It never
// holds more than `most_blocks` (the jobs in flight): of the blocks given beyond them, as
// when a test run lets go of the pictures it held, the smallest are freed.
// Safe to use from any number of threads at once.
class BlockPool {
 public:
  explicit BlockPool(std::size_t most_blocks = 1) : most_blocks_(most_blocks) {}
  // Frees the kept blocks, or where the process leaves them to its end
  // (leave_kept_blocks_to_exit), hands them to it.
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // The smallest kept block of at least `size` bytes, or none (no block of that size is
  // kept): then the caller takes fresh memory, and the kept blocks stay for the requests
  // they fit. Its size is left as it was; reuse_zeroed or reuse_uninitialized sets it.
  [[nodiscard]] Buffer take(std::uint64_t size);
  // Keeps `block` for a later take, unless it is larger than kLargestPooledBlock, or the
  // pool is full and `block` is no larger than any it keeps. A null block is ignored.
  void give(Buffer block);

 private:
  std::mutex lock_;
  std::vector<Buffer> blocks_;
  std::size_t most_blocks_;
};

}  // namespace crx
