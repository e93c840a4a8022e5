// What the tools' mains share: printing gathered messages and errors, and the exit status.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "cli/exit_status.h"
#include "common/diagnostics.h"
#include "common/error.h"
#include "common/file_io.h"

namespace crx {

// printf-style text on standard error (the tools' banners and usage lines), its control
// bytes escaped but for a closing newline: one call prints at most one line.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...);

// Prints the messages in order, each with its control bytes escaped and a newline, on
// its channel, and empties the list. Standard output is flushed before standard error is
// written to and at the end, so the two streams keep the messages' order.
void print_diagnostics(Diagnostics& diagnostics);

// The error's line, escaped, on standard error.
void print_error(const Error& error);

// Prints the error and ends the program with kExitFailure through the normal process
// exit, standard output flushed and closed as close_standard_output does.
[[noreturn]] void exit_with(const Error& error);

// Opens `path` or ends the program with "Could not open %s (%s)".
[[nodiscard]] FileDescriptor open_or_exit(std::string_view path, int flags, mode_t mode);

}  // namespace crx
