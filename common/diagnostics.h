// Messages gathered while one input is worked on, printed later by the tools in order.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace crx {

enum class Channel : std::uint8_t { kStandardError, kStandardOutput };

// One line, without its closing newline, and how many times it is printed in a row: a
// damaged picture can warn once per pixel, and a count keeps that from costing memory.
struct Message {
  Channel channel = Channel::kStandardError;
  std::string text;
  std::uint64_t repeat = 1;
};

// Library code never prints: it appends here, and the caller decides when the lines go out
// (at once for a one-file tool, in input order for a batch).
struct Diagnostics {
  std::vector<Message> messages;
};

// The text that printf would print for `format` and `args`.
[[gnu::format(printf, 1, 0)]] std::string format_line(const char* format, va_list args);

// printf-style line on standard error / standard output; `format` has no closing newline.
[[gnu::format(printf, 2, 3)]] void warn(Diagnostics& diagnostics, const char* format, ...);
[[gnu::format(printf, 2, 3)]] void note(Diagnostics& diagnostics, const char* format, ...);

// The same line on standard error `count` times (nothing when `count` is 0).
[[gnu::format(printf, 3, 4)]] void warn_repeated(Diagnostics& diagnostics, std::uint64_t count,
                                                 const char* format, ...);

}  // namespace crx
