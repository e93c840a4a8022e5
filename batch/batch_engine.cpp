// Ordered parallel work: starting the workers of a run.
#include "batch/batch_engine.h"

#include <new>
#include <system_error>

#include "common/thread_start.h"

namespace crx {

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
