// What kind of file a FILE is, told by its content and never by its name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace crx {

enum class InputKind : std::uint8_t { kCrxbArchive, kCrxgImage, kPckArchive, kUnrecognised };

// What the first bytes alone tell: "CRXB" a CRXB archive, "CRXG" a CRX image; anything else
// is kUnrecognised until a PCK entry table has been looked at.
[[nodiscard]] InputKind magic_kind(std::span<const std::uint8_t> file_start);

// True when `file_start` begins as a CRX image or archive does: a file that is never
// replaced by a picture.
[[nodiscard]] bool is_crx_file_start(std::span<const std::uint8_t> file_start);

// Where the entry table of a PCK archive with `entry_count` entries lies: after the count and
// the skipped block. Nothing when the count is 2^26 or more or the table ends past the file.
struct PckTablePlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};
[[nodiscard]] std::optional<PckTablePlace> pck_table_place(std::uint32_t entry_count,
                                                           std::uint64_t file_size);

// What `file`, the whole of a file, is: a CRXB archive or a CRX image by its magic; a PCK
// archive when its entry table lies inside it and is believable throughout
// (pck_table_plausible); else unrecognised.
[[nodiscard]] InputKind input_kind(std::span<const std::uint8_t> file);

}  // namespace crx
