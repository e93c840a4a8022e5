// The pool of blocks the jobs of a run hand back: which block a request gets, and what it
// keeps.
#include "batch/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace crx {
namespace {

Buffer block_of(std::uint64_t size) {
  Buffer block;
  EXPECT_TRUE(allocate_uninitialized(block, size));
  return block;
}

// Gives the pool one block of each size, and returns where each one lies.
std::vector<const std::uint8_t*> give_blocks(BlockPool& pool,
                                             const std::vector<std::uint64_t>& sizes) {
  std::vector<const std::uint8_t*> where;
  for (const std::uint64_t size : sizes) {
    Buffer block = block_of(size);
    where.push_back(block.data());
    pool.give(std::move(block));
  }
  return where;
}

// A request gets the smallest kept block that holds it, never one too small: a canvas
// decoded into a shorter block would be written past its end.
TEST(BlockPool, GivesTheSmallestBlockThatHoldsTheRequest) {
  struct Case {
    std::uint64_t request;
    std::uint64_t capacity;  // of the block given; 0: none
  };
  for (const Case c : {Case{1, 1000}, Case{1000, 1000}, Case{1001, 5000}, Case{4096, 5000},
                       Case{5000, 5000}, Case{5001, 9000}, Case{9001, 0}}) {
    SCOPED_TRACE(c.request);
    BlockPool pool(3);
    (void)give_blocks(pool, {5000, 9000, 1000});
    const Buffer taken = pool.take(c.request);
    if (c.capacity == 0) {
      EXPECT_EQ(taken.data(), nullptr);
    } else {
      ASSERT_NE(taken.data(), nullptr);
      EXPECT_EQ(taken.capacity, c.capacity);
    }
  }
}

// A request no block holds gets none, and takes nothing away: the blocks stay for the
// pictures they fit.
TEST(BlockPool, ARequestNoBlockHoldsLeavesTheKeptBlocks) {
  BlockPool pool(2);
  const std::vector<const std::uint8_t*> where = give_blocks(pool, {100, 200});
  EXPECT_EQ(pool.take(300).data(), nullptr);
  EXPECT_EQ(pool.take(150).data(), where[1]);
  EXPECT_EQ(pool.take(50).data(), where[0]);
  EXPECT_EQ(pool.take(1).data(), nullptr);
}

// The pool keeps at most the blocks it was made for, the largest of those given: a test
// run that lets go of every picture it held at the end of a file must not leave them all in
// the pool, and a small block must not push out one the next large picture needs.
TEST(BlockPool, KeepsNoMoreBlocksThanItWasMadeForTheLargest) {
  BlockPool pool(2);
  const std::vector<const std::uint8_t*> where = give_blocks(pool, {64, 256, 128, 32});
  EXPECT_EQ(pool.take(1).data(), where[2]);
  EXPECT_EQ(pool.take(1).data(), where[1]);
  EXPECT_EQ(pool.take(1).data(), nullptr);
}

// A block larger than any canvas the decoder clears again is freed when it comes back: an
// entry whose header claims a huge canvas does not pin its memory for the rest of the run.
TEST(BlockPool, FreesABlockTooLargeToKeep) {
  BlockPool pool(2);
  Buffer huge;
  // calloc's fresh zero pages: nothing of the block is touched.
  ASSERT_TRUE(allocate_zeroed(huge, kLargestPooledBlock + 1));
  pool.give(std::move(huge));
  EXPECT_EQ(pool.take(1).data(), nullptr);
  const std::vector<const std::uint8_t*> where = give_blocks(pool, {kLargestPooledBlock});
  EXPECT_EQ(pool.take(1).data(), where[0]);
}

// Threads taking and giving at once: no block is ever held by two of them, and every
// block a thread holds is as large as it asked for.
TEST(BlockPool, NeverHandsOneBlockToTwoHoldersAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  BlockPool pool(kThreads / 2);
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, &faults, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::uint64_t size = 16 + static_cast<std::uint64_t>((t * 7 + round) % 64) * 16;
        Buffer block = pool.take(size);
        if (!reuse_uninitialized(block, size)) continue;
        if (block.capacity < size) ++faults[t];
        // Marked as this thread's; a holder sharing the block would change the marks.
        std::memset(block.data(), t, size);
        std::this_thread::yield();
        for (std::uint64_t i = 0; i < size; ++i)
          if (block.data()[i] != static_cast<std::uint8_t>(t)) {
            ++faults[t];
            break;
          }
        pool.give(std::move(block));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace crx
