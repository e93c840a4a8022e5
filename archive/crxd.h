// Difference entries of a CRXB archive: what each becomes, its chain of references followed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "archive/crxb_directory.h"
#include "common/byte_reader.h"
#include "common/diagnostics.h"

namespace crx {

// CrxdHeader, the first 32 bytes of a difference entry:
//    0  4   magic      "CRXD"
//    4  8   -          not interpreted
//   12  20  base_name  directory name of the base entry, ended by a NUL or all 20 bytes
//   32  ... body       a CrxjReference or a whole CRX image
inline constexpr std::size_t kCrxdHeaderSize = 32;
inline constexpr std::size_t kCrxdBaseNameOffset = 12;
inline constexpr std::size_t kCrxdBaseNameSize = 20;

// CrxjReference, a body that names another entry holding the difference:
//    0  4   magic          "CRXJ"
//    4  4   -              not interpreted
//    8  u32 target_offset  data_offset of that entry
inline constexpr std::size_t kCrxjReferenceSize = 12;

// True when `data` holds a whole CrxdHeader: a difference entry.
[[nodiscard]] inline bool is_difference_entry(std::span<const std::uint8_t> data) {
  return data.size() >= kCrxdHeaderSize && has_magic(data, "CRXD");
}

// The base_name field of a difference entry, up to its NUL: a view into the entry.
[[nodiscard]] inline std::string_view crxd_base_name(std::span<const std::uint8_t> entry) {
  return name_in_field(entry.subspan(kCrxdBaseNameOffset, kCrxdBaseNameSize));
}

// For each difference entry met so far (by data offset), the difference entry whose body
// ends the walk of references that starts at it. Kept for the whole archive, so that each
// chain is walked once however many entries lead into it.
using CrxjChainEnds = std::unordered_map<std::uint32_t, std::uint32_t>;

// What a difference entry is resolved against: the archive and its directory, the names
// of the entry, and what the walk has learnt so far.
struct CrxdContext {
  const CrxbDirectory& directory;
  std::span<const std::uint8_t> archive;
  std::string_view archive_prefix;  // archive stem + "+"
  std::string_view output_name;     // archive_prefix + the entry's name
  CrxjChainEnds& chain_ends;
};

// What a difference entry becomes: a picture composed over a base, or a body written raw.
struct CrxdResolution {
  std::span<const std::uint8_t> picture;   // the CRX image; empty when the body goes raw
  std::span<const std::uint8_t> raw_body;  // written under output_name when there is none
  std::string base_bmp_path;               // the BMP file it is composed over
};

// Follows a difference entry to what it becomes, without decoding or writing anything;
// nullopt when `entry` is not a difference entry. Appends the warning of an unsafe base
// name, whose body goes raw.
[[nodiscard]] std::optional<CrxdResolution> resolve_crxd(const CrxdContext& context,
                                                         std::uint32_t data_offset,
                                                         std::span<const std::uint8_t> entry,
                                                         Diagnostics& diagnostics);

}  // namespace crx
