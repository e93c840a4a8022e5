// The entry table of a PCK archive: read, checked for belief, and taken apart.
#include "archive/pck_table.h"

#include <string>

#include "archive/archive_messages.h"
#include "common/buffer.h"
#include "common/byte_reader.h"
#include "common/file_io.h"

namespace crx {

// `record` must hold a full 64-byte record: the unchecked reads reach its last byte, 63. The name
// is copied into the entry, so the result does not depend on the table staying in memory.
PckEntry parse_pck_entry(std::span<const std::uint8_t> record) {
  PckEntry entry;
  entry.name = name_in_field(record.first(kPckNameSize));
  entry.offset = get_le32_unchecked(record, kPckNameSize);
  entry.size = get_le32_unchecked(record, kPckNameSize + 4);
  return entry;
}

// An error means that reading or memory failed. A file that does not fit the format gives a
// warning and an empty table instead, so the result alone does not tell it from an archive of no
// entries.
Result<PckTable> read_pck_table(const FileDescriptor& archive, std::string_view archive_path,
                                Diagnostics& diagnostics) {
  std::uint8_t count_bytes[4] = {};
  const Result<std::size_t> count_read = read_into(archive, archive_path, count_bytes);
  if (!count_read) return count_read.error();
  if (*count_read < sizeof count_bytes) {
    warn_pck_too_short(diagnostics, archive_path);
    return PckTable{};
  }
  // This comes before the count check because "CRXB" read as a count is 0x42585243, far over the
  // limit, and would be reported as too large a count.
  if (has_magic(count_bytes, "CRXB")) {
    warn_pck_is_crxb(diagnostics, archive_path);
    return PckTable{};
  }
  const std::uint32_t entry_count = get_le32_unchecked(count_bytes, 0);
  if (entry_count >= kMaxPckEntries) {
    warn_pck_count_too_large(diagnostics, archive_path, entry_count);
    return PckTable{};
  }

  // The table lies past the skipped block, which is never read. Its size is checked
  // against the file before anything is allocated for it.
  const std::uint64_t table_offset = 4 + std::uint64_t{kPckSkippedBytesPerEntry} * entry_count;
  // Both sums are 64-bit because the largest accepted count needs 4,831,838,140 bytes up to the
  // table's end, more than 32 bits hold. Three entries put the table at 28 with 192 bytes, so the
  // file must have at least 220.
  const std::uint64_t table_size = std::uint64_t{kPckEntrySize} * entry_count;
  const Result<std::uint64_t> archive_size = file_size(archive, archive_path);
  if (!archive_size) return archive_size.error();
  if (table_offset + table_size > *archive_size) {
    warn_pck_table_past_end(diagnostics, archive_path, entry_count, table_offset + table_size,
                            *archive_size);
    return PckTable{};
  }
  PckTable found;
  Buffer& table = found.records;
  if (!allocate_uninitialized(table, table_size))
    return out_of_memory(std::string(archive_path), table_size);
  const Result<std::size_t> table_read = read_at(archive, archive_path, table.span(), table_offset);
  if (!table_read) return table_read.error();
  // The read can still come up short if the file shrinks after its size was taken; a partial table
  // is dropped whole.
  if (*table_read < table_size) {
    warn_pck_table_cut_short(diagnostics, archive_path);
    return PckTable{};
  }
  found.entry_count = entry_count;
  return found;
}

bool pck_table_plausible(std::span<const std::uint8_t> records, std::uint32_t entry_count,
                         std::uint64_t file_size) {
  if (entry_count == 0) return file_size <= 4;
  // Must come before the loop, whose subspan calls rely on every record being there.
  if (records.size() < std::uint64_t{kPckEntrySize} * entry_count) return false;
  for (std::uint32_t index = 0; index < entry_count; ++index) {
    const auto record = records.subspan(std::size_t{index} * kPckEntrySize, kPckEntrySize);
    const std::string_view name = name_in_field(record.first(kPckNameSize));
    // A name of all 56 bytes means that no zero byte was found in the field.
    if (name.empty() || name.size() == kPckNameSize) return false;
    const std::uint32_t offset = get_le32_unchecked(record, kPckNameSize);
    const std::uint32_t size = get_le32_unchecked(record, kPckNameSize + 4);
    // Only the start is tested, not offset + size. In a file of 1000 bytes, offset 1000 passes
    // with size 0 and fails with size 1, while offset 999 passes with any size.
    if (offset > file_size || (offset == file_size && size != 0)) return false;
  }
  return true;
}

PckEntry pck_entry(const PckTable& table, std::uint32_t index) {
  return parse_pck_entry(
      table.records.span().subspan(std::size_t{index} * kPckEntrySize, kPckEntrySize));
}

}  // namespace crx
