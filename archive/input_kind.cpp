// What kind of file a FILE is, told by its content and never by its name.
#include "archive/input_kind.h"

#include "archive/pck_table.h"
#include "common/byte_reader.h"

namespace crx {

InputKind magic_kind(std::span<const std::uint8_t> file_start) {
  if (has_magic(file_start, "CRXB")) return InputKind::kCrxbArchive;
  if (has_magic(file_start, "CRXG")) return InputKind::kCrxgImage;
  return InputKind::kUnrecognised;
}

bool is_crx_file_start(std::span<const std::uint8_t> file_start) {
  return magic_kind(file_start) != InputKind::kUnrecognised;
}

std::optional<PckTablePlace> pck_table_place(std::uint32_t entry_count, std::uint64_t file_size) {
  if (entry_count >= kMaxPckEntries) return std::nullopt;
  // Both products are formed in 64 bits, so that a large count cannot wrap and pass the check
  // below as a small table. A count of 0 gives offset 4 and size 0, which a four-byte file can
  // hold.
  const PckTablePlace place{4 + std::uint64_t{kPckSkippedBytesPerEntry} * entry_count,
                            std::uint64_t{kPckEntrySize} * entry_count};
  if (place.offset + place.size > file_size) return std::nullopt;
  return place;
}

InputKind input_kind(std::span<const std::uint8_t> file) {
  // The unchecked read of the count below needs these four bytes.
  if (file.size() < 4) return InputKind::kUnrecognised;
  if (const InputKind kind = magic_kind(file); kind != InputKind::kUnrecognised) return kind;
  const std::uint32_t entry_count = get_le32_unchecked(file, 0);
  const std::optional<PckTablePlace> place = pck_table_place(entry_count, file.size());
  if (!place) return InputKind::kUnrecognised;
  // The subspan stays within the file because pck_table_place has compared the table's end with
  // this same size.
  return pck_table_plausible(file.subspan(place->offset, place->size), entry_count, file.size())
             ? InputKind::kPckArchive
             : InputKind::kUnrecognised;
}

}  // namespace crx
