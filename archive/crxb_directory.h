// The directory of a CRXB archive, ordered by data offset.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>

namespace crx {

// CRXB archive, little-endian:
//    0  4              magic        "CRXB"
//    4  4              -            not interpreted
//    8  u32            entry_count  number of directory records
//   12  4              -            not interpreted
//   16  32*entry_count directory    CrxbRecord records, back to back
//   anywhere           entry data   found through each record's data_offset
//
// CrxbRecord, 32 bytes:
//    0  u32 data_offset  first byte of the entry, from the start of the archive
//    4  4   -            not interpreted
//    8  24  name         ended by a NUL inside the field, or all 24 bytes
inline constexpr std::size_t kCrxbHeaderSize = 16;
inline constexpr std::size_t kCrxbEntrySize = 32;
inline constexpr std::size_t kCrxbNameSize = 24;

struct CrxbRecord {
  std::uint32_t data_offset = 0;
  std::array<std::uint8_t, kCrxbEntrySize> record{};  // the whole record as stored
};

// Keyed by data_offset; of several records with one offset the last one stays.
using CrxbDirectory = std::map<std::uint32_t, CrxbRecord>;

struct CrxbReadResult {
  CrxbDirectory directory;
  std::uint32_t entry_count = 0;   // as the header says
  std::uint32_t records_read = 0;  // those that lie wholly inside the archive
};

// Reads the directory of `archive`, which holds at least the 16-byte header.
[[nodiscard]] CrxbReadResult read_crxb_directory(std::span<const std::uint8_t> archive);

// The record's name, up to its NUL: a view into the record.
[[nodiscard]] std::string_view crxb_entry_name(const CrxbRecord& record);

// The next higher data offset minus this one; for the last entry the archive size minus
// its data offset. 32-bit arithmetic: an offset past the end wraps round.
[[nodiscard]] std::uint32_t crxb_entry_length(const CrxbDirectory& directory,
                                              std::uint64_t archive_size,
                                              CrxbDirectory::const_iterator position);

// The bytes of an entry that the archive holds: at most `length` from `data_offset`,
// empty when the offset lies past the end.
[[nodiscard]] std::span<const std::uint8_t> crxb_entry_data(std::span<const std::uint8_t> archive,
                                                            std::uint32_t data_offset,
                                                            std::uint32_t length);

}  // namespace crx
