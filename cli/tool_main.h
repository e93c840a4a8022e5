// What every tool's main does around its work: writes past the file size limit fail
// instead of killing the process, and memory that runs out is reported, not aborted on.
#pragma once

#include <new>

namespace crx {

// Ignores SIGXFSZ, so that a write past RLIMIT_FSIZE fails with EFBIG and is reported as
// any failed write is ("Could not write <path> (File too large)").
void ignore_file_size_signal();

// "<program>: out of memory" on standard error, after standard output is flushed. Builds
// no text, so it can be said when nothing more can be allocated.
void report_out_of_memory(const char* program);

// Runs `body` (returning the exit status) with SIGXFSZ ignored; memory that runs out where
// no error value could carry it (std::bad_alloc, on any thread of the run) ends the run
// with report_out_of_memory and `out_of_memory_status`.
template <typename Body>
int run_tool_main(const char* program, int out_of_memory_status, Body&& body) {
  ignore_file_size_signal();
  try {
    return body();
  } catch (const std::bad_alloc&) {
    report_out_of_memory(program);
    return out_of_memory_status;
  }
}

}  // namespace crx
