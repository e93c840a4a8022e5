// What the fuzz targets share: fatal errors as exceptions, and directories to run in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "common/messages.h"
#include "testing/temp_dir.h"

// The entry point libFuzzer (or replay_main.cpp) calls with each input; returning -1 keeps
// an input out of the corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace crx::fuzz {

// Thrown where the tools would end the program ("Could not open ...", a refused depth,
// memory that cannot be had), and caught by the target that made the call.
struct FatalError {};

[[noreturn]] inline void throw_fatal_error() {
  throw FatalError{};
}

// Makes crx::fail throw FatalError from now on.
inline void fail_by_throwing() {
  set_fail_handler(throw_fatal_error);
}

// Stops the fuzzer at a broken invariant: the input is saved as a finding.
[[noreturn]] inline void broken_invariant() {
  __builtin_trap();
}
inline void require(bool holds) {
  if (!holds) broken_invariant();
}

// True when every byte of `bytes` is `value`. Comparing the span with itself one byte on
// goes through memcmp, which stays fast in an instrumented build.
[[nodiscard]] inline bool all_bytes_are(std::span<const std::uint8_t> bytes, std::uint8_t value) {
  return bytes.empty() ||
         (bytes[0] == value && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

// A parent directory that holds nothing but the directory of the current run, so that a
// run which writes anywhere outside its own directory is caught: after each run the
// parent must be empty again. The parent lives as long as the process.
class Sandbox {
 public:
  // A fresh, empty directory for one run.
  [[nodiscard]] std::filesystem::path begin_run() {
    const std::filesystem::path run = parent_.path / "run";
    std::filesystem::create_directory(run);
    return run;
  }

  // Removes the run's directory, then checks that nothing else appeared in the parent.
  void end_run() {
    std::error_code ignored;
    std::filesystem::remove_all(parent_.path / "run", ignored);
    require(std::filesystem::is_empty(parent_.path));
  }

 private:
  test::TempDir parent_;
};

// True when every entry of `dir` is a regular file named `input_name` or starting with
// `output_prefix` (the tools create no directories and write only next to their input).
[[nodiscard]] inline bool only_outputs_of(const std::filesystem::path& dir,
                                          const std::string& input_name,
                                          const std::string& output_prefix) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file()) return false;
    if (name != input_name && name.compare(0, output_prefix.size(), output_prefix) != 0)
      return false;
  }
  return true;
}

// The base pictures that crxb_archive writes next to each archive before it is walked, so
// that difference entries naming "base" (3 bytes per pixel) or "base32" (4) find a BMP to be
// composed over: sample_artwork(kBaseWidth, kBaseHeight, bpp, kBaseSeed).
struct CrxbBase {
  const char* entry_name;
  std::uint32_t bpp;
};
inline constexpr CrxbBase kCrxbBases[] = {{"base", 3}, {"base32", 4}};
inline constexpr std::uint32_t kBaseWidth = 8;
inline constexpr std::uint32_t kBaseHeight = 6;
inline constexpr std::uint32_t kBaseSeed = 5;

}  // namespace crx::fuzz
