// Diagnostics in the tools' own style, and the fatal exit.
#pragma once

namespace crx {

// The exit status of a fatal error: -1, as the process sees it 255.
inline constexpr int kExitFailure = -1;

// printf-style message on standard error.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...);

// What fail() does after its message; by default the process exit. A harness that must
// survive fatal errors (a fuzz target) installs one that throws; it must not return.
using FailHandler = void (*)();
void set_fail_handler(FailHandler handler);

// printf-style message on standard error, then exit with kExitFailure through the
// normal process exit, so the standard streams are flushed.
[[noreturn, gnu::format(printf, 1, 2)]] void fail(const char* format, ...);

}  // namespace crx
