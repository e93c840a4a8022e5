// Scratch directories and whole-file helpers for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crx::test {

// A fresh, empty directory under the system's temporary directory, removed with
// everything in it when the object goes out of scope. Failures throw
// std::runtime_error (a test framework reports it as a failed test).
struct TempDir {
  std::filesystem::path path;

  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of `name` inside the directory; `name` may hold subdirectories.
  [[nodiscard]] std::string file(std::string_view name) const;
};

// The bytes of a text, for files and fixtures given as strings.
[[nodiscard]] inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Creates or truncates `path` and writes `bytes`; throws std::runtime_error on failure.
void write_bytes(const std::string& path, std::span<const std::uint8_t> bytes);

// The whole content of `path`; throws std::runtime_error when it cannot be read, so a
// missing output never passes for an empty one.
[[nodiscard]] std::vector<std::uint8_t> read_bytes(const std::string& path);

// Names of every non-directory entry below `dir` (files, symbolic links, ...), relative
// to `dir` with "/" between components, sorted. Subdirectories are searched, not listed.
[[nodiscard]] std::vector<std::string> list_files(const std::filesystem::path& dir);

}  // namespace crx::test
