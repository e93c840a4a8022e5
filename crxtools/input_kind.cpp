// What a file given to crxtools is, told by its content and never by its name.
#include "crxtools/input_kind.h"

#include "common/byte_reader.h"
#include "hoardrift/pck_archive.h"

namespace crx {

InputKind input_kind(std::span<const std::uint8_t> file_start, std::uint64_t file_size) {
  if (file_start.size() < 4 || file_size < 4) return InputKind::kUnrecognised;
  if (has_magic(file_start, "CRXB")) return InputKind::kCrxbArchive;
  if (has_magic(file_start, "CRXG")) return InputKind::kCrxgImage;
  // A PCK archive has no magic: its entry count, then a skipped block of 8 bytes and a
  // table of 64 bytes per entry, both inside the file.
  const std::uint32_t entry_count = get_le32_unchecked(file_start, 0);
  if (entry_count >= kMaxPckEntries) return InputKind::kUnrecognised;
  const std::uint64_t table_end =
      4 + std::uint64_t{kPckSkippedBytesPerEntry + kPckEntrySize} * entry_count;
  return table_end <= file_size ? InputKind::kPckArchive : InputKind::kUnrecognised;
}

}  // namespace crx
