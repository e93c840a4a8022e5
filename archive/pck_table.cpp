// The entry table of a PCK archive: read, checked for belief, and taken apart.
#include "archive/pck_table.h"

#include <string>

#include "common/buffer.h"
#include "common/byte_reader.h"
#include "common/file_io.h"

namespace crx {

PckEntry parse_pck_entry(std::span<const std::uint8_t> record) {
  PckEntry entry;
  entry.name = name_in_field(record.first(kPckNameSize));
  entry.offset = get_le32_unchecked(record, kPckNameSize);
  entry.size = get_le32_unchecked(record, kPckNameSize + 4);
  return entry;
}

Result<PckTable> read_pck_table(const FileDescriptor& archive, std::string_view archive_path,
                                Diagnostics& diagnostics) {
  const int path_length = static_cast<int>(archive_path.size());
  const char* const path = archive_path.data();

  std::uint8_t count_bytes[4] = {};
  const Result<std::size_t> count_read = read_into(archive, archive_path, count_bytes);
  if (!count_read) return count_read.error();
  if (*count_read < sizeof count_bytes) {
    warn(diagnostics, "%.*s: not a PCK archive (shorter than its 4-byte entry count)", path_length,
         path);
    return PckTable{};
  }
  if (has_magic(count_bytes, "CRXB")) {
    warn(diagnostics, "%.*s: this is a CRXB archive (use vessilk)", path_length, path);
    return PckTable{};
  }
  const std::uint32_t entry_count = get_le32_unchecked(count_bytes, 0);
  if (entry_count >= kMaxPckEntries) {
    warn(diagnostics, "%.*s: not a PCK archive (entry count %u is too large)", path_length, path,
         entry_count);
    return PckTable{};
  }

  // The table lies past the skipped block, which is never read. Its size is checked
  // against the file before anything is allocated for it.
  const std::uint64_t table_offset = 4 + std::uint64_t{kPckSkippedBytesPerEntry} * entry_count;
  const std::uint64_t table_size = std::uint64_t{kPckEntrySize} * entry_count;
  const Result<std::uint64_t> archive_size = file_size(archive, archive_path);
  if (!archive_size) return archive_size.error();
  if (table_offset + table_size > *archive_size) {
    warn(diagnostics, "%.*s: directory cut short (%u entries need %llu bytes, the file has %llu)",
         path_length, path, entry_count, static_cast<unsigned long long>(table_offset + table_size),
         static_cast<unsigned long long>(*archive_size));
    return PckTable{};
  }
  PckTable found;
  Buffer& table = found.records;
  if (!allocate_uninitialized(table, table_size))
    return out_of_memory(std::string(archive_path), table_size);
  const Result<std::size_t> table_read = read_at(archive, archive_path, table.span(), table_offset);
  if (!table_read) return table_read.error();
  if (*table_read < table_size) {
    warn(diagnostics, "%.*s: directory cut short", path_length, path);
    return PckTable{};
  }
  found.entry_count = entry_count;
  return found;
}

bool pck_table_plausible(std::span<const std::uint8_t> records, std::uint32_t entry_count,
                         std::uint64_t file_size) {
  if (entry_count == 0) return file_size <= 4;
  if (records.size() < std::uint64_t{kPckEntrySize} * entry_count) return false;
  for (std::uint32_t index = 0; index < entry_count; ++index) {
    const auto record = records.subspan(std::size_t{index} * kPckEntrySize, kPckEntrySize);
    const std::string_view name = name_in_field(record.first(kPckNameSize));
    if (name.empty() || name.size() == kPckNameSize) return false;
    const std::uint32_t offset = get_le32_unchecked(record, kPckNameSize);
    const std::uint32_t size = get_le32_unchecked(record, kPckNameSize + 4);
    if (offset > file_size || (offset == file_size && size != 0)) return false;
  }
  return true;
}

PckEntry pck_entry(const PckTable& table, std::uint32_t index) {
  return parse_pck_entry(
      table.records.span().subspan(std::size_t{index} * kPckEntrySize, kPckEntrySize));
}

void warn_entry_past_end(Diagnostics& diagnostics, std::string_view output_path, std::uint64_t held,
                         std::uint32_t size) {
  warn(diagnostics,
       "%.*s: entry runs past the end of the archive (%llu of %u bytes there, only those "
       "written)",
       static_cast<int>(output_path.size()), output_path.data(),
       static_cast<unsigned long long>(held), size);
}

}  // namespace crx
