// What every tool's main does around its work: standard output checked from the first write
// to the close, writes past the file size limit failing instead of killing the process, and
// memory that runs out reported, not aborted on.
#pragma once

#include <new>

#include "cli/standard_output.h"
#include "common/blocks_at_exit.h"
#include "common/signal_cleanup.h"

namespace crx {

// Ignores SIGXFSZ, so that a write past RLIMIT_FSIZE fails with EFBIG and is reported as
// any failed write is ("Could not write <path> (File too large)").
void ignore_file_size_signal();

// "<program>: out of memory" on standard error, after standard output is flushed. Builds
// no text, so it can be said when nothing more can be allocated.
void report_out_of_memory(const char* program);

// Runs `body` (returning the exit status) with the standard streams prepared, SIGXFSZ
// ignored, SIGINT and SIGTERM removing the hidden files of outputs in flight, and the blocks
// the run keeps for reuse left to the process's end. Memory that runs
// out where no error value could carry it (std::bad_alloc, on any thread of the run) ends the run
// with report_out_of_memory and `failure_status`; a standard output that could not be written gives
// its message and `failure_status` too.
template <typename Body>
int run_tool_main(const char* program, int failure_status, Body&& body) {
  prepare_standard_streams();
  ignore_file_size_signal();
  leave_kept_blocks_to_exit(true);
  (void)catch_ending_signals();
  int status = failure_status;
  try {
    status = body();
  } catch (const std::bad_alloc&) {
    report_out_of_memory(program);
  }
  return close_standard_output(status, failure_status);
}

}  // namespace crx
