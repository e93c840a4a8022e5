// Diagnostics in the tools' own style, and the fatal exit.
#include "common/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace crx {

namespace {
FailHandler fail_handler = nullptr;
}  // namespace

void set_fail_handler(FailHandler handler) { fail_handler = handler; }

void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  if (fail_handler != nullptr) fail_handler();
  std::exit(kExitFailure);
}

}  // namespace crx
