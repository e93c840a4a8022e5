// What the fuzz targets share: checks, expected errors, limits and blocks that keep an
// execution's cost in line with its input, and directories to run in.
#pragma once

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "common/error.h"
#include "testing/temp_dir.h"

// The entry point libFuzzer (or replay_main.cpp) calls with each input; returning -1 keeps
// an input out of the corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace crx::fuzz {

// Stops the fuzzer at a broken invariant: the input is saved as a finding.
[[noreturn]] inline void broken_invariant() {
  __builtin_trap();
}
inline void require(bool holds) {
  if (!holds) broken_invariant();
}

// Marks a harness function that coverage instrumentation leaves alone: the checks and the
// references they compare against run at full speed, and their loops add no edges of their
// own to the coverage that guides the fuzzer towards new behaviour of the code under test.
#if defined(__clang__)
#define CRX_FUZZ_UNINSTRUMENTED __attribute__((no_sanitize("coverage")))
#else
#define CRX_FUZZ_UNINSTRUMENTED
#endif

// The harness's own limit on the bytes an input may make a target allocate and check: 64 per
// input byte, never more than 4 MiB. A few header bytes can declare a picture of megabytes,
// and filling and checking it would then take up nearly all of the fuzzer's time; under this
// limit the cost of an execution follows the size of its input. The 4 MiB stay well above
// the 128 KiB from which the fast inflater takes streams, so every path remains reachable.
inline constexpr std::uint64_t kLimitBytesPerInputByte = 64;
inline constexpr std::uint64_t kMaxLimitBytes = std::uint64_t{4} << 20;
[[nodiscard]] inline std::uint64_t bytes_allowed(std::size_t input_size) {
  return std::min(kLimitBytesPerInputByte * input_size, kMaxLimitBytes);
}

// A block kept from one execution to the next, handed out as a span of the size asked for:
// fresh blocks of megabytes would spend most of the time in page faults. The bytes past the
// span are poisoned, so that AddressSanitizer still reports any access past its end; only the
// part whose state changes is poisoned or unpoisoned again.
class ReusedBlock {
 public:
  explicit ReusedBlock(std::size_t capacity) : bytes_(capacity) {
    ASAN_POISON_MEMORY_REGION(bytes_.data(), bytes_.size());
  }
  ReusedBlock(const ReusedBlock&) = delete;
  ReusedBlock& operator=(const ReusedBlock&) = delete;
  ~ReusedBlock() { ASAN_UNPOISON_MEMORY_REGION(bytes_.data(), bytes_.size()); }

  [[nodiscard]] std::size_t capacity() const { return bytes_.size(); }

  // The first `size` bytes (at most the capacity), as the last execution left them.
  [[nodiscard]] std::span<std::uint8_t> take(std::size_t size) {
    require(size <= bytes_.size());
    if (size > open_) {
      ASAN_UNPOISON_MEMORY_REGION(bytes_.data() + open_, size - open_);
    } else if (size < open_) {
      ASAN_POISON_MEMORY_REGION(bytes_.data() + size, open_ - size);
    }
    open_ = size;
    return {bytes_.data(), size};
  }

  // The same, every byte set to `value`.
  [[nodiscard]] std::span<std::uint8_t> take_filled(std::size_t size, std::uint8_t value) {
    const std::span<std::uint8_t> bytes = take(size);
    std::fill(bytes.begin(), bytes.end(), value);
    return bytes;
  }

  // The same, holding a copy of `source`.
  [[nodiscard]] std::span<std::uint8_t> take_copy(std::span<const std::uint8_t> source) {
    const std::span<std::uint8_t> bytes = take(source.size());
    std::copy(source.begin(), source.end(), bytes.begin());
    return bytes;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t open_ = 0;  // bytes_[0, open_) unpoisoned
};

// An error that stops a run is one the input can cause: any other kind is a finding.
inline void require_one_of(const Error& error, std::initializer_list<ErrorKind> expected) {
  for (const ErrorKind kind : expected)
    if (error.kind == kind) return;
  broken_invariant();
}

// True when every byte of `bytes` is `value`. Comparing the span with itself one byte on
// goes through memcmp, which stays fast in an instrumented build.
[[nodiscard]] inline bool all_bytes_are(std::span<const std::uint8_t> bytes, std::uint8_t value) {
  return bytes.empty() ||
         (bytes[0] == value && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

// True when `a` and `b` hold the same bytes: one comparison of the whole spans.
[[nodiscard]] inline bool same_bytes(std::span<const std::uint8_t> a,
                                     std::span<const std::uint8_t> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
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
