// Reading the directory of a PCK archive and extracting its entries.
#include "hoardrift/pck_archive.h"

#include <cstring>
#include <set>

#include "common/buffer.h"
#include "common/byte_reader.h"
#include "common/file_io.h"
#include "common/messages.h"
#include "common/path.h"

namespace crx {

// Reads the directory of a PCK archive and copies each entry's byte range to a file of its own.
// The one-argument extract_pck derives an output prefix and calls the other, which checks the
// entry count and the table's extent, loads the whole table, then walks it record by record
// through parse_pck_entry. An archive it turns down is reported and still gives 0, as a full run
// does.
PckEntry parse_pck_entry(std::span<const std::uint8_t> record) {
  PckEntry entry;
  const auto name_field = record.first(kPckNameSize);
  // A name that fills its field has no terminator, so the search stops at the field's end rather
  // than running on into the offset.
  const void* nul = std::memchr(name_field.data(), 0, name_field.size());
  const std::size_t name_length =
      nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - name_field.data())
          : kPckNameSize;
  entry.name.assign(reinterpret_cast<const char*>(name_field.data()), name_length);
  entry.offset = get_le32_unchecked(record, kPckNameSize);
  entry.size = get_le32_unchecked(record, kPckNameSize + 4);
  return entry;
}

int extract_pck(const std::string& archive_path) {
  // For "dir/p.pck" the prefix is "dir/p+", so an entry "a.txt" lands beside the archive as
  // "dir/p+a.txt".
  return extract_pck(archive_path, path_stem(archive_path, false) + "+");
}

int extract_pck(const std::string& archive_path, const std::string& output_prefix) {
  const FileDescriptor archive = open_or_exit(archive_path, kReadFlags, 0);

  std::uint8_t count_bytes[4] = {};
  if (read_or_exit(archive, archive_path, count_bytes) < sizeof count_bytes) {
    report("%s: not a PCK archive (shorter than its 4-byte entry count)\n", archive_path.c_str());
    return 0;
  }
  // Tested before the count is decoded, because the same four bytes would otherwise be taken for a
  // number of entries.
  if (has_magic(count_bytes, "CRXB")) {
    report("%s: this is a CRXB archive (use vessilk)\n", archive_path.c_str());
    return 0;
  }
  const std::uint32_t entry_count = get_le32_unchecked(count_bytes, 0);
  if (entry_count >= kMaxPckEntries) {
    report("%s: not a PCK archive (entry count %u is too large)\n", archive_path.c_str(),
           entry_count);
    return 0;
  }

  // The table lies past the skipped block, which is never read. Its size is checked
  // against the file before anything is allocated for it.
  const std::uint64_t table_offset = 4 + std::uint64_t{kPckSkippedBytesPerEntry} * entry_count;
  // Widened to 64 bits before multiplying, so that a large count cannot wrap to a small size and
  // pass the check below.
  const std::uint64_t table_size = std::uint64_t{kPckEntrySize} * entry_count;
  const std::uint64_t archive_size = file_length(archive, archive_path);
  if (table_offset + table_size > archive_size) {
    report("%s: directory cut short (%u entries need %llu bytes, the file has %llu)\n",
           archive_path.c_str(), entry_count,
           static_cast<unsigned long long>(table_offset + table_size),
           static_cast<unsigned long long>(archive_size));
    return 0;
  }
  Buffer table;
  if (!allocate_uninitialized(table, table_size)) fail_out_of_memory(archive_path, table_size);
  // The file may have shrunk since its length was taken, so a short read is still possible here.
  if (read_at_or_exit(archive, archive_path, table.span(), table_offset) < table_size) {
    report("%s: directory cut short\n", archive_path.c_str());
    return 0;
  }

  std::set<std::string> written;
  const OutputRules rules{.written = &written};
  for (std::uint32_t index = 0; index < entry_count; ++index) {
    const PckEntry entry =
        parse_pck_entry(table.span().subspan(index * kPckEntrySize, kPckEntrySize));
    // Only this entry is dropped; the walk goes on with the next.
    if (has_parent_component(entry.name)) {
      report("%s: entry \"%s\" skipped as unsafe (its name leads out of the archive's directory)\n",
             archive_path.c_str(), entry.name.c_str());
      continue;
    }
    const std::string output_path = output_prefix + entry.name;
    const std::uint64_t held =
        copy_range_to_file(archive, archive_path, output_path, entry.offset, entry.size, rules);
    // With 100 bytes in the archive, an entry at offset 90 of size 20 has 10 held, and is reported
    // as 10 of 20.
    if (held < entry.size) {
      report(
          "%s: entry runs past the end of the archive (%llu of %u bytes there, only those "
          "written)\n",
          output_path.c_str(), static_cast<unsigned long long>(held), entry.size);
    }
  }
  return 0;
}

}  // namespace crx
