// Diagnostics in the tools' own style, and the fatal exit.
#pragma once

namespace crx {

// The exit status of a fatal error: -1, as the process sees it 255.
inline constexpr int kExitFailure = -1;

// Every message goes out with the control bytes of its names and paths (0x00-0x1f, 0x7f)
// shown as \x and two hex digits: only the message's closing newline is kept as it is,
// so one call prints at most one line.

// printf-style message on standard error.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...);

// printf-style message on standard output.
[[gnu::format(printf, 1, 2)]] void report_on_stdout(const char* format, ...);

// What fail() does after its message; by default the process exit. A harness that must
// survive fatal errors (a fuzz target) installs one that throws; it must not return.
using FailHandler = void (*)();
void set_fail_handler(FailHandler handler);

// printf-style message on standard error, then exit with kExitFailure through the
// normal process exit, so the standard streams are flushed.
[[noreturn, gnu::format(printf, 1, 2)]] void fail(const char* format, ...);

}  // namespace crx
