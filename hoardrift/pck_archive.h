// Reading the directory of a PCK archive and extracting its entries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/diagnostics.h"
#include "common/error.h"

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

// Extracts every entry of the archive at `archive_path` into the archive's directory,
// each as "<archive stem>+<name>". A file that is not a PCK archive, or whose directory
// is cut short, is warned about and left alone. The first error (opening or reading the
// archive, or any output) stops the extraction; what was written before it stays.
[[nodiscard]] Status extract_pck(std::string_view archive_path, Diagnostics& diagnostics);

// The same with the outputs named from `output_prefix` instead of the archive's stem.
[[nodiscard]] Status extract_pck(std::string_view archive_path, std::string_view output_prefix,
                                 Diagnostics& diagnostics);

}  // namespace crx
