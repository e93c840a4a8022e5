// Bounds-checked little-endian reads from a byte span.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace crx {

// Little-endian values built from bytes; the caller guarantees the bytes are there.
inline std::uint16_t get_le16_unchecked(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t get_le32_unchecked(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void put_le16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A cursor over a byte span. Every read checks what remains first and changes nothing
// when the bytes are not there.
struct ByteReader {
  std::span<const std::uint8_t> data;
  std::size_t position = 0;

  explicit ByteReader(std::span<const std::uint8_t> bytes) : data(bytes) {}

  [[nodiscard]] std::size_t remaining() const { return data.size() - position; }

  [[nodiscard]] bool read_u8(std::uint8_t& out) {
    if (remaining() < 1) return false;
    out = data[position++];
    return true;
  }
  [[nodiscard]] bool read_u16_le(std::uint16_t& out) {
    if (remaining() < 2) return false;
    out = get_le16_unchecked(data, position);
    position += 2;
    return true;
  }
  [[nodiscard]] bool read_u32_le(std::uint32_t& out) {
    if (remaining() < 4) return false;
    out = get_le32_unchecked(data, position);
    position += 4;
    return true;
  }
  [[nodiscard]] bool skip(std::size_t n) {
    if (n > remaining()) return false;
    position += n;
    return true;
  }
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> take(std::size_t n) {
    if (n > remaining()) return std::nullopt;
    auto out = data.subspan(position, n);
    position += n;
    return out;
  }
};

// True when the span begins with the four bytes of `magic`.
inline bool has_magic(std::span<const std::uint8_t> data, const char (&magic)[5]) {
  if (data.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (data[i] != static_cast<std::uint8_t>(magic[i])) return false;
  return true;
}

// How many bytes of the range of `length` bytes at `offset` a file of `file_size` bytes
// holds: all of them, the first part, or none when it starts at or past the end.
[[nodiscard]] inline std::uint64_t bytes_held(std::uint64_t offset, std::uint64_t length,
                                              std::uint64_t file_size) {
  return offset < file_size ? std::min(length, file_size - offset) : 0;
}

// A name stored in a fixed-size field: the bytes before the field's first NUL, or the
// whole field when it holds none.
[[nodiscard]] inline std::string_view name_in_field(std::span<const std::uint8_t> field) {
  std::size_t length = 0;
  while (length < field.size() && field[length] != 0) ++length;
  return {reinterpret_cast<const char*>(field.data()), length};
}

}  // namespace crx
