// What the tests that hand written files to outside readers (Pillow, ImageMagick) share.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace crx::test {

// Under continuous integration (CI=true) every outside reader must be there: a missing one
// fails its test instead of skipping it, so that a machine without it cannot pass unseen.
inline bool missing_reader_fails() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// Bytes as lower-case hex digits, as the readers' dumps print them.
inline std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace crx::test
