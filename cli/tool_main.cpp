// What every tool's main does around its work: writes past the file size limit fail
// instead of killing the process, and memory that runs out is reported, not aborted on.
#include "cli/tool_main.h"

#include <signal.h>

#include <cstdio>

namespace crx {

void ignore_file_size_signal() {
  (void)::signal(SIGXFSZ, SIG_IGN);
}

void report_out_of_memory(const char* program) {
  (void)flush_checked(stdout);
  std::fputs(program, stderr);
  std::fputs(": out of memory\n", stderr);
}

}  // namespace crx
