// Builder of PCK archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace crx::test {

inline constexpr std::size_t kPckSkippedSize = 8;  // per entry, before the table
inline constexpr std::size_t kPckRecordSize = 64;
inline constexpr std::size_t kPckNameSize = 56;

struct PckItem {
  std::string name{};  // up to 56 bytes; 56 = no NUL
  std::vector<std::uint8_t> bytes{};
  // Explicit offset: the record points there and `bytes` are not stored.
  std::optional<std::uint32_t> offset{};
  std::optional<std::uint32_t> size{};  // override of the record's size
};

struct PckOptions {
  std::optional<std::uint32_t> entry_count{};  // overrides the stored count only
};

// A PCK archive: u32 entry_count, 8 skipped bytes per item (the text "skipped." each
// time, so a reader that does not skip them meets recognisable bytes), one 64-byte
// record per item (56-byte NUL-padded name, u32 offset, u32 size), then the bytes of
// every item without an explicit offset, in item order, right after the table. The
// layout always follows the number of items, whatever `entry_count` says. Throws
// std::invalid_argument for names over 56 bytes.
[[nodiscard]] std::vector<std::uint8_t> build_pck(std::span<const PckItem> items,
                                                  const PckOptions& options = {});

}  // namespace crx::test
