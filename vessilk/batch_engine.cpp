// Ordered parallel work: the number of workers a run may have.
#include "vessilk/batch_engine.h"

#include <sched.h>

namespace crx {

unsigned available_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  const int count = CPU_COUNT(&cores);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace crx
