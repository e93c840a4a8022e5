// Ordered parallel work: the number of workers a run may have, and starting them.
#include "batch/batch_engine.h"

#include <sched.h>

#include <new>
#include <system_error>

#include "common/thread_start.h"

namespace crx {

unsigned available_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  const int count = CPU_COUNT(&cores);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

std::vector<std::thread> start_threads(unsigned wanted, const std::function<void()>& body) {
  std::vector<std::thread> started;
  try {
    started.reserve(wanted);
    while (started.size() < wanted && may_start_thread()) started.emplace_back(body);
  } catch (const std::system_error&) {
    // pthread_create refused: the process is at its thread limit or out of address space.
  } catch (const std::bad_alloc&) {
    // No memory for the thread's state; the threads started so far do the work.
  }
  return started;
}

}  // namespace crx
