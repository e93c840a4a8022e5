// What the tools' mains share: printing gathered messages and errors, and the exit status.
#include "cli/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/standard_output.h"
#include "common/escape.h"

namespace crx {

namespace {

std::FILE* stream_of(Channel channel) {
  return channel == Channel::kStandardOutput ? stdout : stderr;
}

// Lines for one stream are gathered and written in blocks: standard error is unbuffered,
// and a damaged picture can warn once for every pixel.
constexpr std::size_t kBlockBytes = 16384;

}  // namespace

void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_line(format, args);
  va_end(args);
  const bool closing_newline = !text.empty() && text.back() == '\n';
  if (closing_newline) text.pop_back();
  std::string shown = escape_controls(text);
  if (closing_newline) shown += '\n';
  std::fwrite(shown.data(), 1, shown.size(), stderr);
}

void print_diagnostics(Diagnostics& diagnostics) {
  std::string block;
  Channel block_channel = Channel::kStandardError;
  const auto write_block = [&] {
    if (block.empty()) return;
    // A failure of standard output is kept, and reported when the tool ends.
    std::FILE* const stream = stream_of(block_channel);
    (void)write_checked(stream, block);
    (void)flush_checked(stream);
    block.clear();
  };
  for (const Message& message : diagnostics.messages) {
    if (message.channel != block_channel) {
      write_block();
      block_channel = message.channel;
    }
    const std::string line = escape_controls(message.text) + "\n";
    for (std::uint64_t left = message.repeat; left > 0; --left) {
      block += line;
      if (block.size() >= kBlockBytes) write_block();
    }
  }
  write_block();
  diagnostics.messages.clear();
}

void print_error(const Error& error) {
  (void)flush_checked(stdout);
  const std::string line = escape_controls(error_message(error)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void exit_with(const Error& error) {
  print_error(error);
  std::exit(close_standard_output(kExitFailure, kExitFailure));
}

FileDescriptor open_or_exit(std::string_view path, int flags, mode_t mode) {
  Result<FileDescriptor> opened = open_file(path, flags, mode);
  if (!opened) exit_with(opened.error());
  return std::move(*opened);
}

}  // namespace crx
