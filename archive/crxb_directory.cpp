// The directory of a CRXB archive, ordered by data offset.
#include "archive/crxb_directory.h"

#include <algorithm>

#include "common/byte_reader.h"

namespace crx {

// Copies the directory records into a map sorted by data offset, which lets an entry's length be
// derived from its neighbour. crxb_entry_length needs an iterator into that same map, and its
// result is passed to crxb_entry_data, which clips it to the archive.
CrxbReadResult read_crxb_directory(std::span<const std::uint8_t> archive) {
  CrxbReadResult result;
  result.entry_count = get_le32_unchecked(archive, 8);
  // Unsigned subtraction, hence the header precondition. A 100-byte archive gives 84 / 32 = 2
  // records; the partial third is ignored.
  const std::uint64_t records_present = (archive.size() - kCrxbHeaderSize) / kCrxbEntrySize;
  result.records_read =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(result.entry_count, records_present));
  for (std::uint32_t i = 0; i < result.records_read; ++i) {
    const auto record =
        archive.subspan(kCrxbHeaderSize + std::size_t{i} * kCrxbEntrySize, kCrxbEntrySize);
    CrxbRecord stored;
    stored.data_offset = get_le32_unchecked(record, 0);
    std::copy(record.begin(), record.end(), stored.record.begin());
    // Repeated offsets overwrite, so the map can hold fewer entries than records_read.
    result.directory.insert_or_assign(stored.data_offset, stored);
  }
  return result;
}

std::string_view crxb_entry_name(const CrxbRecord& record) {
  return name_in_field(std::span(record.record).subspan(8, kCrxbNameSize));
}

std::uint32_t crxb_entry_length(const CrxbDirectory& directory, std::uint64_t archive_size,
                                CrxbDirectory::const_iterator position) {
  const auto next = std::next(position);
  // With offsets 100 and 150, the first length is 50.
  const std::uint32_t end =
      next != directory.end() ? next->first : static_cast<std::uint32_t>(archive_size);
  return end - position->first;
}

std::span<const std::uint8_t> crxb_entry_data(std::span<const std::uint8_t> archive,
                                              std::uint32_t data_offset, std::uint32_t length) {
  // Clamped because subspan is undefined for an offset beyond the size.
  return archive.subspan(std::min<std::size_t>(data_offset, archive.size()),
                         bytes_held(data_offset, length, archive.size()));
}

}  // namespace crx
