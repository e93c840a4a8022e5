// Difference entries of a CRXB archive: what each becomes, its chain of references followed.
#include "archive/crxd.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/archive_messages.h"
#include "common/byte_reader.h"
#include "common/path.h"
#include "crx/crxg_header.h"

namespace crx {

namespace {

// The data of the directory entry at `data_offset`, which is known to be there.
std::span<const std::uint8_t> difference_at(const CrxdContext& context, std::uint32_t data_offset) {
  const auto position = context.directory.find(data_offset);
  return crxb_entry_data(context.archive, data_offset,
                         crxb_entry_length(context.directory, context.archive.size(), position));
}

// The data offset of the difference entry that the body of the difference entry `entry`
// refers to, if it is a reference to one in the directory.
std::optional<std::uint32_t> referenced_difference(const CrxdContext& context,
                                                   std::span<const std::uint8_t> entry) {
  const auto body = entry.subspan(kCrxdHeaderSize);
  if (body.size() < kCrxjReferenceSize || !has_magic(body, "CRXJ")) return std::nullopt;
  const std::uint32_t target_offset = get_le32_unchecked(body, 8);
  const auto target = context.directory.find(target_offset);
  if (target == context.directory.end()) return std::nullopt;
  const auto target_data =
      crxb_entry_data(context.archive, target_offset,
                      crxb_entry_length(context.directory, context.archive.size(), target));
  if (!is_difference_entry(target_data)) return std::nullopt;
  return target_offset;
}

// A reference chain ends at the first entry whose body is not a reference to a difference
// entry of the directory, or whose reference leads back onto the walk (a ring, or a tail
// into one): the walk from an entry of a ring ends at the ring entry before it, and from a
// tail at the ring entry before the one where the tail meets the ring.
// `entry` holds the data of the difference entry at `start`.
std::uint32_t chain_end(const CrxdContext& context, std::uint32_t start,
                        std::span<const std::uint8_t> entry) {
  std::vector<std::uint32_t> walk;  // entries not resolved before, in walk order
  std::unordered_map<std::uint32_t, std::size_t> on_walk;
  std::uint32_t current = start;
  std::uint32_t end = start;
  for (;;) {
    if (const auto known = context.chain_ends.find(current); known != context.chain_ends.end()) {
      end = known->second;  // the same end as the walk from there
      break;
    }
    on_walk.emplace(current, walk.size());
    walk.push_back(current);
    const std::optional<std::uint32_t> next =
        referenced_difference(context, current == start ? entry : difference_at(context, current));
    if (!next) {
      end = current;
      break;
    }
    if (const auto seen = on_walk.find(*next); seen != on_walk.end()) {
      const std::size_t ring_start = seen->second;
      for (std::size_t i = ring_start; i < walk.size(); ++i)
        context.chain_ends[walk[i]] = walk[i == ring_start ? walk.size() - 1 : i - 1];
      end = walk.back();
      walk.resize(ring_start);
      break;
    }
    current = *next;
  }
  for (const std::uint32_t offset : walk) context.chain_ends[offset] = end;
  return context.chain_ends.at(start);
}

}  // namespace

std::optional<CrxdResolution> resolve_crxd(const CrxdContext& context, std::uint32_t data_offset,
                                           std::span<const std::uint8_t> entry,
                                           Diagnostics& diagnostics) {
  if (!is_difference_entry(entry)) return std::nullopt;

  CrxdResolution resolution;
  const std::string_view base_name = crxd_base_name(entry);
  if (has_parent_component(base_name)) {
    warn_unsafe_base_name(diagnostics, context.output_name, base_name);
    resolution.raw_body = entry.subspan(kCrxdHeaderSize);
    return resolution;
  }

  // A reference to another difference entry carries on with that entry's body under this
  // entry's base and names, to the end of the chain.
  const std::uint32_t end_offset = chain_end(context, data_offset, entry);
  const auto body = (end_offset == data_offset ? entry : difference_at(context, end_offset))
                        .subspan(kCrxdHeaderSize);
  resolution.raw_body = body;
  std::span<const std::uint8_t> picture = body;
  if (body.size() >= kCrxjReferenceSize && has_magic(body, "CRXJ")) {
    const std::uint32_t target_offset = get_le32_unchecked(body, 8);
    const auto target = context.directory.find(target_offset);
    if (target == context.directory.end()) return resolution;
    picture = crxb_entry_data(context.archive, target_offset,
                              crxb_entry_length(context.directory, context.archive.size(), target));
    // A difference entry here is the walk coming back onto itself: written raw.
    if (is_difference_entry(picture)) return resolution;
  }
  // The image decoder takes exactly what its header parser accepts.
  if (parse_crxg(picture)) {
    resolution.picture = picture;
    resolution.base_bmp_path = entry_bmp_path(context.archive_prefix, base_name);
  }
  return resolution;
}

}  // namespace crx
