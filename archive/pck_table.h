// The entry table of a PCK archive: read, checked for belief, and taken apart.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/buffer.h"
#include "common/diagnostics.h"
#include "common/error.h"
#include "common/file_io.h"

namespace crx {

// PCK archive, all integers unsigned 32-bit little-endian; there is no magic number:
//   0                    4                  entry_count
//   4                    8 * entry_count    a block the extractor passes over
//   4 + 8 * entry_count  64 * entry_count   PckEntry records, in stored order
//   anywhere             as the records say entry data
//
// PckEntry, 64 bytes:
//    0  56  name    bytes before the first zero byte (all 56 when there is none)
//   56  u32 offset  position of the entry's first byte in the archive
//   60  u32 size    length of the entry in bytes
inline constexpr std::size_t kPckEntrySize = 64;
inline constexpr std::size_t kPckNameSize = 56;
inline constexpr std::size_t kPckSkippedBytesPerEntry = 8;
// A table of 2^26 records or more would not fit 32 bits of byte count.
inline constexpr std::uint32_t kMaxPckEntries = 1u << 26;

struct PckEntry {
  std::string name;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// One record of the entry table; `record` holds kPckEntrySize bytes.
[[nodiscard]] PckEntry parse_pck_entry(std::span<const std::uint8_t> record);

// The entry table of a PCK archive, read whole; no entries when the file is no PCK archive
// or its table is cut short, which is warned about. The errors: reading the file, memory.
struct PckTable {
  Buffer records;  // entry_count records of kPckEntrySize bytes
  std::uint32_t entry_count = 0;
};
[[nodiscard]] Result<PckTable> read_pck_table(const FileDescriptor& archive,
                                              std::string_view archive_path,
                                              Diagnostics& diagnostics);

// Whether `records` (entry_count records, the whole table) make a PCK archive of `file_size`
// bytes believable, for a file that has no magic to tell it by: every name non-empty and
// ending in a zero byte within its field, every entry starting inside the file (an empty
// one may start at its very end), and no entries only in a file that ends with its count.
// hoardrift, told by the user that a file is a PCK archive, does not ask this.
[[nodiscard]] bool pck_table_plausible(std::span<const std::uint8_t> records,
                                       std::uint32_t entry_count, std::uint64_t file_size);

// Entry `index` (below entry_count) of the table.
[[nodiscard]] PckEntry pck_entry(const PckTable& table, std::uint32_t index);

}  // namespace crx
