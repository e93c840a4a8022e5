// Strips of one task's work shared out among the process's helper threads.
#pragma once

#include <cstddef>
#include <functional>

namespace crx {

// Runs `work(i, slot)` for every i in [0, count) and returns when all are done: on the
// calling thread (slot 0) and on the process's helper threads as they come free, at most
// `slots` threads on the task at once, each with a slot of its own in [0, slots) that no
// other thread uses while it works. Helpers take strips of every task in progress, the one
// with the fewest helpers first, so that one large task does not hold them all while another
// runs alone; they join only while the threads working on tasks are fewer than the cores.
// Where no helper thread can be started, everything runs on the caller. `work` must not
// throw.
void run_strips_shared(std::size_t count, std::size_t slots,
                       const std::function<void(std::size_t, std::size_t)>& work);

}  // namespace crx
