// Difference entries of a CRXB archive: composed over the BMP of their base entry.
#include "vessilk/decode_crxd.h"

#include <cstring>
#include <set>

#include "common/byte_reader.h"
#include "common/file_io.h"
#include "common/messages.h"
#include "common/path.h"
#include "crx/decode_crxg.h"

namespace crx {

namespace {

// Turns an entry that carries a CRXD header into a picture composed over a base BMP, or into raw
// bytes when that fails. The header supplies the base name, from which the base path is built;
// references are then followed through the directory until there is data to offer to decode_crxg.
// An entry without the header is declined with false and nothing is written; in every other case
// the result is true.
bool is_difference_entry(std::span<const std::uint8_t> data) {
  return data.size() >= kCrxdHeaderSize && has_magic(data, "CRXD");
}

// The name ends at the first NUL, or takes the whole field when there is none. The header size
// must have been checked before the call.
std::string header_base_name(std::span<const std::uint8_t> entry) {
  const auto field = entry.subspan(kCrxdBaseNameOffset, kCrxdBaseNameSize);
  const void* nul = std::memchr(field.data(), 0, field.size());
  const std::size_t length =
      nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field.data())
          : kCrxdBaseNameSize;
  return {reinterpret_cast<const char*>(field.data()), length};
}

}  // namespace

bool decode_crxd(const CrxdContext& context, std::uint32_t data_offset,
                 std::span<const std::uint8_t> entry) {
  if (!is_difference_entry(entry)) return false;

  const std::string base_name = header_base_name(entry);
  if (has_parent_component(base_name)) {
    report("%s: unsafe base name \"%s\", difference written raw\n", context.output_name.c_str(),
           base_name.c_str());
    write_file(context.output_name, entry.subspan(kCrxdHeaderSize));
    return true;
  }
  const std::string base_bmp_path = path_stem(context.archive_prefix + base_name, false) + ".bmp";
  const std::string composed_path = path_stem(context.output_name, false) + ".bmp";

  // A reference to another difference entry carries on with that entry's body under
  // this entry's base and names; the offsets seen so far stop a loop.
  std::set<std::uint32_t> chain{data_offset};
  std::span<const std::uint8_t> level = entry;
  for (;;) {
    const auto body = level.subspan(kCrxdHeaderSize);
    if (body.size() >= kCrxjReferenceSize && has_magic(body, "CRXJ")) {
      // The size test above is what permits this unchecked read.
      const std::uint32_t target_offset = get_le32_unchecked(body, 8);
      const auto target = context.directory.find(target_offset);
      // With entry 100 referring to 200 and 200 back to 100, the second lookup finds 100 in the
      // chain, so the body of 200 is written raw.
      if (target != context.directory.end() && !chain.contains(target_offset)) {
        const auto target_data =
            entry_data(context.archive, target_offset,
                       entry_length(context.directory, context.archive.size(), target));
        if (is_difference_entry(target_data)) {
          chain.insert(target_offset);
          level = target_data;
          continue;
        }
        // The target is passed whole, as it has no difference header to strip. If it is declined,
        // the reference body itself is written below, not the target.
        if (decode_crxg(context.output_name, composed_path, target_data, base_bmp_path))
          return true;
      }
    } else if (decode_crxg(context.output_name, composed_path, body, base_bmp_path)) {
      return true;
    }
    write_file(context.output_name, body);
    return true;
  }
}

}  // namespace crx
