// Messages gathered while one input is worked on, printed later by the tools in order.
#include "common/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/error.h"

namespace crx {

// Formats in two passes: the first only measures, the second writes into a string of exactly that
// length. The caller still owns `args` and must call va_end on it, without reading from it again
// first.
std::string format_line(const char* format, va_list args) {
  va_list measure;
  // Measuring uses up the list it is given, so it works on a copy and `args` stays fresh for the
  // second pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // A negative length is a formatting error and 0 is empty text; either way warn() and note()
  // still append a message, with empty text.
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  // The size passed counts the closing NUL: "abc" measures 3 and needs 4, or the last character
  // would be cut.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

void warn(Diagnostics& diagnostics, const char* format, ...) {
  va_list args;
  va_start(args, format);
  diagnostics.messages.push_back({Channel::kStandardError, format_line(format, args)});
  va_end(args);
}

void note(Diagnostics& diagnostics, const char* format, ...) {
  va_list args;
  va_start(args, format);
  diagnostics.messages.push_back({Channel::kStandardOutput, format_line(format, args)});
  va_end(args);
}

void warn_repeated(Diagnostics& diagnostics, std::uint64_t count, const char* format, ...) {
  // Leaves before va_start, so no va_end is owed.
  if (count == 0) return;
  va_list args;
  va_start(args, format);
  diagnostics.messages.push_back({Channel::kStandardError, format_line(format, args), count});
  va_end(args);
}

std::string error_message(const Error& error) {
  // Holds only fixed text and a number, at most 65 characters with a 20-digit size; paths of any
  // length are joined outside it.
  char line[96];
  switch (error.kind) {
    case ErrorKind::kOpen:
      return "Could not open " + error.path + " (" + std::strerror(error.system_error) + ")";
    case ErrorKind::kRead:
      return "Could not read " + error.path + " (" + std::strerror(error.system_error) + ")";
    case ErrorKind::kWrite:
      return "Could not write " + error.path + " (" + std::strerror(error.system_error) + ")";
    case ErrorKind::kFileTooLarge:
      std::snprintf(line, sizeof line, ": file too large (%llu bytes; the limit is 2 GiB)",
                    static_cast<unsigned long long>(error.bytes));
      return error.path + line;
    case ErrorKind::kOutOfMemory:
      std::snprintf(line, sizeof line, ": not enough memory for %llu bytes",
                    static_cast<unsigned long long>(error.bytes));
      return error.path + line;
    case ErrorKind::kUnsupportedDepth:
      std::snprintf(line, sizeof line, ": Unsupported color depth (%d-bit)",
                    static_cast<int>(error.bit_count));
      return error.path + line;
    case ErrorKind::kCrxFileKept:
      return error.path + ": is a CRX file; not replaced by the picture";
    case ErrorKind::kNotRegularFile:
      return error.path + ": not a regular file";
    case ErrorKind::kNoPixels:
      return error.path + ": a picture without pixels cannot be written as PNG";
    case ErrorKind::kUnreadablePng:
      return error.path + ": " + error.detail;
    case ErrorKind::kBaseNotOpened:
      // The errno here comes from opening `base_path`, not `path`.
      return error.path + ": not written: its base " + error.base_path + " could not be opened (" +
             std::strerror(error.system_error) + ")";
    case ErrorKind::kOutputKept:
      return error.path + ": kept, not replaced";
  }
  // Reached only by a value that matches no case above.
  return error.path;
}

}  // namespace crx
