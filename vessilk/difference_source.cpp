// What a difference entry is made of, found from headers alone.
#include "vessilk/difference_source.h"

#include <set>

#include "common/byte_reader.h"
#include "vessilk/decode_crxd.h"

namespace crx {

std::optional<DifferenceSource> find_difference_source(const CrxbDirectory& directory,
                                                       std::span<const std::uint8_t> archive,
                                                       std::uint32_t data_offset,
                                                       std::span<const std::uint8_t> entry) {
  if (!is_difference_entry(entry)) return std::nullopt;
  DifferenceSource source;
  source.base_name = crxd_base_name(entry);

  // A reference to another difference entry carries on with that entry's body; the
  // offsets seen so far stop a loop.
  std::set<std::uint32_t> chain{data_offset};
  std::span<const std::uint8_t> level = entry;
  for (;;) {
    const auto body = level.subspan(kCrxdHeaderSize);
    source.raw_body = body;
    if (body.size() < kCrxjReferenceSize || !has_magic(body, "CRXJ")) {
      if (has_magic(body, "CRXG")) source.image = body;
      return source;
    }
    const std::uint32_t target_offset = get_le32_unchecked(body, 8);
    const auto target = directory.find(target_offset);
    if (target == directory.end() || chain.contains(target_offset)) return source;
    const auto target_data = crxb_entry_data(archive, target_offset,
                                             crxb_entry_length(directory, archive.size(), target));
    if (!is_difference_entry(target_data)) {
      source.image = target_data;
      return source;
    }
    chain.insert(target_offset);
    level = target_data;
  }
}

}  // namespace crx
