// Builders of CRXB archives and of the CRXD and CRXJ blocks stored in them.
#include "testing/crxb_builder.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "common/byte_reader.h"
#include "testing/little_endian.h"

namespace crx::test {
namespace {

// Serialises CRXB archives, either from named items whose offsets are computed here or from
// records taken exactly as given, and wraps bodies in CRXD and CRXJ blocks. Both archive builders
// write header, directory and data in that order through the same append helpers; a field's offset
// is simply where it lands in the growing vector, so the append order is the layout. build_crxb
// works out its data offsets with crxb_data_offset before writing a byte. Oversized names, bad
// indices and values over 32 bits end in std::invalid_argument from require.
void require(bool condition, const std::string& what) {
  if (!condition) throw std::invalid_argument("crxb_builder: " + what);
}

// The char[5] reference makes a literal of any length but four characters fail to compile; its NUL
// is not copied.
void append_magic(std::vector<std::uint8_t>& out, const char (&magic)[5]) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  std::copy_n(magic, 4, out.begin() + static_cast<std::ptrdiff_t>(at));
}

void append_unused(std::vector<std::uint8_t>& out, std::size_t count) {
  out.insert(out.end(), count, kUnusedFill);
}

// A NUL-padded name field of `field_size` bytes; a name of exactly that size has no NUL.
void append_name(std::vector<std::uint8_t>& out, std::string_view name, std::size_t field_size) {
  // Must precede the padding: for a longer name the unsigned field_size - name.size() would wrap
  // to a huge count.
  require(name.size() <= field_size,
          "name \"" + std::string(name) + "\" is longer than " + std::to_string(field_size));
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), field_size - name.size(), 0);
}

// CrxbHeader, 16 bytes: 0 "CRXB" | 4 unused | 8 u32 entry_count | 12 unused.
void append_header(std::vector<std::uint8_t>& out, std::uint32_t entry_count) {
  append_magic(out, "CRXB");
  append_unused(out, 4);
  append_le32(out, entry_count);
  append_unused(out, 4);
}

// CrxbEntry, 32 bytes: 0 u32 data_offset | 4 unused | 8 name[24].
void append_record(std::vector<std::uint8_t>& out, std::uint32_t data_offset,
                   std::string_view name) {
  append_le32(out, data_offset);
  append_unused(out, 4);
  append_name(out, name, kCrxbNameSize);
}

// Takes 64 bits so that a sum reaches the check untruncated: 4294967295 passes, 4294967296 throws.
std::uint32_t checked_u32(std::uint64_t value) {
  require(value <= std::numeric_limits<std::uint32_t>::max(), "archive larger than 4 GiB");
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t crxb_data_offset(std::size_t record_count, std::span<const std::size_t> item_sizes,
                               std::size_t index) {
  // An index equal to the item count is allowed and gives the end of the last item's data.
  require(index <= item_sizes.size(), "item index out of range");
  // The braces widen the product to 64 bits. Two records with items of 100 and 50 bytes: item 0 is
  // at 16 + 64 = 80, item 1 at 180.
  std::uint64_t offset = kCrxbHeaderSize + std::uint64_t{kCrxbRecordSize} * record_count;
  for (std::size_t i = 0; i < index; ++i) offset += item_sizes[i];
  return checked_u32(offset);
}

CrxbArchive build_crxb(std::span<const CrxbItem> items, const CrxbOptions& options) {
  std::vector<std::size_t> record_items = options.record_order;
  // Empty means 0, 1, 2, ..., so items without a single record cannot be requested here;
  // build_crxb_raw can produce that.
  if (record_items.empty()) {
    record_items.resize(items.size());
    std::iota(record_items.begin(), record_items.end(), std::size_t{0});
  }
  // Checked up front because the directory loop below indexes data_offsets and items with these
  // values.
  for (const std::size_t item : record_items)
    require(item < items.size(), "record_order names item " + std::to_string(item));

  std::vector<std::size_t> sizes;
  for (const CrxbItem& item : items) sizes.push_back(item.data.size());
  CrxbArchive archive;
  for (std::size_t i = 0; i < items.size(); ++i)
    archive.data_offsets.push_back(crxb_data_offset(record_items.size(), sizes, i));

  std::vector<std::uint8_t>& out = archive.bytes;
  append_header(out, options.entry_count.value_or(checked_u32(record_items.size())));
  for (const std::size_t item : record_items)
    append_record(out, archive.data_offsets[item], items[item].name);
  // No padding between items: crxb_data_offset sums bare sizes, so the two must change together.
  for (const CrxbItem& item : items) out.insert(out.end(), item.data.begin(), item.data.end());
  out.insert(out.end(), options.trailing.begin(), options.trailing.end());
  return archive;
}

std::vector<std::uint8_t> build_crxb_raw(std::span<const CrxbRecord> records,
                                         std::span<const std::uint8_t> data_after_directory,
                                         std::optional<std::uint32_t> entry_count) {
  std::vector<std::uint8_t> out;
  append_header(out, entry_count.value_or(checked_u32(records.size())));
  // Offsets go out unchecked; a name over 24 bytes still throws.
  for (const CrxbRecord& record : records) append_record(out, record.data_offset, record.name);
  out.insert(out.end(), data_after_directory.begin(), data_after_directory.end());
  return out;
}

// CrxdHeader, 32 bytes: 0 "CRXD" | 4 unused[8] | 12 base_name[20]; then the body.
std::vector<std::uint8_t> make_crxd(std::string_view base_name,
                                    std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> out;
  out.reserve(kCrxdHeaderSize + body.size());
  append_magic(out, "CRXD");
  append_unused(out, 8);
  // 4 + 8 + 20 bytes fill the 32-byte header, so the body starts at 32.
  append_name(out, base_name, kCrxdBaseNameSize);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// CrxjReference, 12 bytes: 0 "CRXJ" | 4 unused | 8 u32 target_offset.
std::vector<std::uint8_t> make_crxj(std::uint32_t target_offset) {
  std::vector<std::uint8_t> out;
  out.reserve(kCrxjSize);
  append_magic(out, "CRXJ");
  append_unused(out, 4);
  append_le32(out, target_offset);
  return out;
}

}  // namespace crx::test
