// Difference entries of a CRXB archive: composed over the BMP of their base entry.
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
#include "common/error.h"
#include "common/file_io.h"
#include "crx/decode_crxg.h"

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

// What a difference entry is extracted against: the archive and its directory, the names
// of the entry being extracted, and what the walk has learnt so far.
struct CrxdContext {
  const CrxbDirectory& directory;
  std::span<const std::uint8_t> archive;
  std::string_view archive_prefix;  // archive stem + "+"
  std::string_view output_name;     // archive_prefix + the entry's name
  std::string_view bmp_path;        // archive_prefix + the name without extension + ".bmp"
  const OutputRules& rules;         // how its files are opened
  CrxjChainEnds& chain_ends;
};

// What a difference entry becomes: a picture composed over a base and written at the
// context's bmp_path, or a body written raw.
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

// Takes `entry` (the data at `data_offset`) when it is a difference entry; declines,
// having written nothing, anything else. The picture is
// composed over the BMP of the base entry and written at `bmp_path`;
// references are followed through the directory, the outermost entry's base and name
// governing the chain. What cannot be decoded (an unknown body, a reference to nothing
// or back into the chain, an unsafe base name) is written raw, without the header, under
// `output_name`. The errors are those of decode_crxg and of writing the raw file.
[[nodiscard]] Result<Claim> decode_crxd(const CrxdContext& context, std::uint32_t data_offset,
                                        std::span<const std::uint8_t> entry,
                                        Diagnostics& diagnostics);

}  // namespace crx
