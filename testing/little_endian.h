// Little-endian fields for the data makers and the tests: appended to bytes being built, as
// bytes of their own, or read back with a bounds check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "common/byte_reader.h"

namespace crx::test {

inline void append_le16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.resize(out.size() + 2);
  put_le16(out, out.size() - 2, value);
}

inline void append_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  put_le32(out, out.size() - 4, value);
}

[[nodiscard]] inline std::vector<std::uint8_t> le16_bytes(std::uint16_t value) {
  std::vector<std::uint8_t> out;
  append_le16(out, value);
  return out;
}

[[nodiscard]] inline std::vector<std::uint8_t> le32_bytes(std::uint32_t value) {
  std::vector<std::uint8_t> out;
  append_le32(out, value);
  return out;
}

// The field at `at`; throws std::out_of_range when the bytes end before it does, so a
// short file fails the check that reads it instead of reading past its end.
[[nodiscard]] inline std::uint16_t read_le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) throw std::out_of_range("read_le16 past the end");
  return get_le16_unchecked(bytes, at);
}

[[nodiscard]] inline std::uint32_t read_le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) throw std::out_of_range("read_le32 past the end");
  return get_le32_unchecked(bytes, at);
}

}  // namespace crx::test
