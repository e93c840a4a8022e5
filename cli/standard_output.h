// Standard output checked: a failed write or close is an error, a reader that stopped is not.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace crx {

// Run first in main. Ignores SIGPIPE, so that a reader that stops early (`| head`) shows
// up as a write that fails with EPIPE: the run can then end in order, between two outputs
// and with the terminal tidied, instead of being killed part-way through a file. A
// standard descriptor closed before the start (`>&-`) gets /dev/null, opened so that a
// write to it fails: an output opened later would otherwise take its number and receive
// the messages.
void prepare_standard_streams();

// Writes `text` to `stream`. Returns 0, or the error number of the write that failed; on
// standard output the first failure is kept, so every later call returns it too.
[[nodiscard]] int write_checked(std::FILE* stream, std::string_view text);

// Flushes `stream`; 0 or the error number, as write_checked.
[[nodiscard]] int flush_checked(std::FILE* stream);

// The line for a failure of standard output: "standard output: <system text>".
[[nodiscard]] std::string standard_output_message(int error_number);

// Flushes and closes standard output at the end of a run that would end with `status`.
// When a write or the close failed, prints the line above on standard error and gives
// `failure_status`. A reader that stopped early (EPIPE) is no error: the process ends
// quietly, by SIGPIPE as a tool that never ignored it would.
[[nodiscard]] int close_standard_output(int status, int failure_status);

}  // namespace crx
