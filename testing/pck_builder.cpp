// Builder of PCK archives.
#include "testing/pck_builder.h"

#include <limits>
#include <stdexcept>
#include <string_view>

#include "testing/little_endian.h"

namespace crx::test {
namespace {

// Serialises a PCK archive in two passes over the items, first the table and then the stored
// bytes. The passes must agree: an item with an explicit offset neither advances the running
// position nor has its bytes appended. Computed values beyond 32 bits throw rather than being
// truncated.
std::uint32_t checked_u32(std::uint64_t value) {
  if (value > std::numeric_limits<std::uint32_t>::max())
    throw std::invalid_argument("pck_builder: archive larger than 4 GiB");
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// Layout, little-endian:
//   0                      u32 entry_count
//   4                      8 * count skipped bytes
//   4 + 8 * count          count PckEntry records of 64 bytes:
//                            0 name[56] | 56 u32 offset | 60 u32 size
//   4 + 72 * count         the stored bytes
std::vector<std::uint8_t> build_pck(std::span<const PckItem> items, const PckOptions& options) {
  const std::uint64_t count = items.size();
  // Two items give 4 + 72 * 2 = 148, the first stored byte.
  std::uint64_t stored_at = 4 + (kPckSkippedSize + kPckRecordSize) * count;

  std::vector<std::uint8_t> out;
  append_le32(out, options.entry_count.value_or(checked_u32(count)));
  constexpr std::string_view kSkipped = "skipped.";
  // Text of another length would shift the table away from the computed offsets.
  static_assert(kSkipped.size() == kPckSkippedSize);
  for (std::uint64_t i = 0; i < count; ++i) out.insert(out.end(), kSkipped.begin(), kSkipped.end());
  for (const PckItem& item : items) {
    // Checked before the padding, whose unsigned subtraction would otherwise wrap.
    if (item.name.size() > kPckNameSize)
      throw std::invalid_argument("pck_builder: name \"" + item.name + "\" is over 56 bytes");
    out.insert(out.end(), item.name.begin(), item.name.end());
    out.insert(out.end(), kPckNameSize - item.name.size(), 0);
    std::uint32_t offset = 0;
    if (item.offset) {
      offset = *item.offset;
    } else {
      offset = checked_u32(stored_at);
      stored_at += item.bytes.size();
    }
    append_le32(out, offset);
    // An override changes this field only; stored_at still advances by the real byte count.
    append_le32(out, item.size.value_or(checked_u32(item.bytes.size())));
  }
  for (const PckItem& item : items)
    if (!item.offset) out.insert(out.end(), item.bytes.begin(), item.bytes.end());
  return out;
}

}  // namespace crx::test
