// Builders of CRXB archives and of the CRXD and CRXJ blocks stored in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crx::test {

// Sizes of the fixed parts of a CRXB archive.
inline constexpr std::size_t kCrxbHeaderSize = 16;
inline constexpr std::size_t kCrxbRecordSize = 32;
inline constexpr std::size_t kCrxbNameSize = 24;
inline constexpr std::size_t kCrxdHeaderSize = 32;
inline constexpr std::size_t kCrxdBaseNameSize = 20;
inline constexpr std::size_t kCrxjSize = 12;

// The byte written into every field that the extractor does not interpret.
inline constexpr std::uint8_t kUnusedFill = 0xEE;

struct CrxbItem {
  std::string name{};  // up to 24 bytes; 24 = no NUL in the record
  std::vector<std::uint8_t> data{};
};

struct CrxbOptions {
  // Which item each directory record describes, record by record; empty = one record
  // per item in item order. A permutation reorders the directory; an item may also be
  // listed twice (two records sharing a data offset) or not at all (data without a
  // record). The data are laid out in item order whatever this says.
  std::vector<std::size_t> record_order{};
  std::vector<std::uint8_t> trailing{};        // bytes after the last item's data
  std::optional<std::uint32_t> entry_count{};  // overrides the header's count only
};

struct CrxbArchive {
  std::vector<std::uint8_t> bytes{};
  std::vector<std::uint32_t> data_offsets{};  // per item, in item order
};

// A CRXB archive: the header, the directory records, then every item's data in item
// order right after the directory, then `trailing`. Throws std::invalid_argument for
// names over 24 bytes or record indices out of range.
[[nodiscard]] CrxbArchive build_crxb(std::span<const CrxbItem> items,
                                     const CrxbOptions& options = {});

// Where build_crxb puts item `index`'s data in an archive of `record_count` directory
// records whose items have `item_sizes` bytes: known before the archive is built, so
// that a CRXJ block (always 12 bytes) can point at a later item.
[[nodiscard]] std::uint32_t crxb_data_offset(std::size_t record_count,
                                             std::span<const std::size_t> item_sizes,
                                             std::size_t index);

struct CrxbRecord {
  std::uint32_t data_offset = 0;
  std::string name{};  // up to 24 bytes; 24 = no NUL
};

// A CRXB archive with the records exactly as given (shared offsets, offsets past the
// end, ...) followed by `data_after_directory`; the header's count is `entry_count` or
// the number of records.
[[nodiscard]] std::vector<std::uint8_t> build_crxb_raw(
    std::span<const CrxbRecord> records, std::span<const std::uint8_t> data_after_directory,
    std::optional<std::uint32_t> entry_count = {});

// A CRXD entry: "CRXD", 8 unused bytes, the 20-byte `base_name` (NUL-padded; 20 bytes
// leave no NUL), then `body` (an inline CRXG image or a CRXJ block).
[[nodiscard]] std::vector<std::uint8_t> make_crxd(std::string_view base_name,
                                                  std::span<const std::uint8_t> body);

// A CRXJ reference block: "CRXJ", 4 unused bytes, u32 target_offset.
[[nodiscard]] std::vector<std::uint8_t> make_crxj(std::uint32_t target_offset);

}  // namespace crx::test
