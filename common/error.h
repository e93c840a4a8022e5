// Failures as values: what went wrong, and with which file, for the tools to report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace crx {

// Each kind has one message, built by error_message():
enum class ErrorKind : std::uint8_t {
  kOpen,              // "Could not open <path> (<system text>)"
  kRead,              // "Could not read <path> (<system text>)"
  kWrite,             // "Could not write <path> (<system text>)"
  kFileTooLarge,      // "<path>: file too large (<bytes> bytes; the limit is 2 GiB)"
  kOutOfMemory,       // "<path>: not enough memory for <bytes> bytes"
  kUnsupportedDepth,  // "<path>: Unsupported color depth (<bit_count>-bit)"
  kCrxFileKept,       // "<path>: is a CRX file; not replaced by the picture"
  kNotRegularFile,    // "<path>: not a regular file"
  // "<path>: not written: its base <base_path> could not be opened (<system text>)"
  kBaseNotOpened,
  kOutputKept,     // "<path>: kept, not replaced"
  kNoPixels,       // "<path>: a picture without pixels cannot be written as PNG"
  kUnreadablePng,  // "<path>: <detail>"
};

struct Error {
  ErrorKind kind = ErrorKind::kOpen;
  std::string path;             // the file concerned, or what the memory was for
  int system_error = 0;         // errno, for kOpen, kRead and kWrite
  std::uint64_t bytes = 0;      // for kFileTooLarge and kOutOfMemory
  std::uint32_t bit_count = 0;  // for kUnsupportedDepth
  std::string base_path{};      // for kBaseNotOpened: the picture `path` is composed over
  std::string detail{};         // for kUnreadablePng: what is wrong with the file
};

[[nodiscard]] inline Error system_error(ErrorKind kind, std::string path, int error_number) {
  return Error{kind, std::move(path), error_number, 0};
}
[[nodiscard]] inline Error out_of_memory(std::string what, std::uint64_t bytes) {
  return Error{ErrorKind::kOutOfMemory, std::move(what), 0, bytes};
}
// A difference picture at `path` that cannot be made: opening its base failed as `opening`
// says.
[[nodiscard]] inline Error base_not_opened(std::string path, const Error& opening) {
  return Error{
      ErrorKind::kBaseNotOpened, std::move(path), opening.system_error, 0, 0, opening.path};
}
[[nodiscard]] inline Error unsupported_depth(std::string path, std::uint32_t bit_count) {
  return Error{ErrorKind::kUnsupportedDepth, std::move(path), 0, 0, bit_count};
}

// The message line for `error`, without its closing newline.
[[nodiscard]] std::string error_message(const Error& error);

// Success, or the error that stopped the work.
using Status = std::optional<Error>;

// A value, or the error that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  [[nodiscard]] bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  [[nodiscard]] T& value() { return std::get<T>(state_); }
  [[nodiscard]] const T& value() const { return std::get<T>(state_); }
  [[nodiscard]] T* operator->() { return &value(); }
  [[nodiscard]] const T* operator->() const { return &value(); }
  [[nodiscard]] T& operator*() { return value(); }
  [[nodiscard]] const T& operator*() const { return value(); }
  [[nodiscard]] const Error& error() const { return std::get<Error>(state_); }
  [[nodiscard]] Error take_error() { return std::move(std::get<Error>(state_)); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace crx
