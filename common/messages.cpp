// Diagnostics in the tools' own style, and the fatal exit.
#include "common/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/diagnostics.h"

namespace crx {

namespace {
// Each message is formatted into one string, has its control bytes escaped and goes out in a
// single fwrite; fail() then runs the handler, if one is set, before exiting.
FailHandler fail_handler = nullptr;

[[gnu::format(printf, 2, 0)]] void print_escaped(std::FILE* stream, const char* format,
                                                 va_list args) {
  va_list measure;
  // Measuring uses up a va_list, so it works on a copy and leaves args for the second pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // Stops on a formatting error or empty text, so back() below has a character to read.
  if (length <= 0) return;
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  const bool closing_newline = text.back() == '\n';
  // Taken off before escaping, so "a\nb\n" prints as a\x0ab and a real newline.
  if (closing_newline) text.pop_back();
  std::string shown = escape_controls(text);
  if (closing_newline) shown += '\n';
  std::fwrite(shown.data(), 1, shown.size(), stream);
}

}  // namespace

void set_fail_handler(FailHandler handler) {
  fail_handler = handler;
}

void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_escaped(stderr, format, args);
  va_end(args);
}

void report_on_stdout(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_escaped(stdout, format, args);
  va_end(args);
}

void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_escaped(stderr, format, args);
  va_end(args);
  if (fail_handler != nullptr) fail_handler();
  std::exit(kExitFailure);
}

}  // namespace crx
