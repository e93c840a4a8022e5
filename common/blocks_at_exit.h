// Blocks a process that ends with its run leaves for the kernel to take back at exit.
#pragma once

#include "common/buffer.h"

namespace crx {

// For a process that ends when its run does (the tools, not the tests, whose processes run
// many): with `on`, blocks kept for reuse are left to the process's end instead of freed
// one by one as their keeper goes. The kernel takes a process's memory back in one pass at
// exit, where freeing each block costs an unmapping of its own: vessilk on an archive of
// 100 scenes took 0.83 to 0.87 of the time leaving its kept blocks so.
void leave_kept_blocks_to_exit(bool on);
[[nodiscard]] bool kept_blocks_left_to_exit();

// Holds `block` until the process ends (still reachable from a static holder, so that a
// leak checker does not take it for a leak).
void keep_until_exit(Buffer block);

}  // namespace crx
