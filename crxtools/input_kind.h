// What a file given to crxtools is, told by its content and never by its name.
#pragma once

#include <cstdint>
#include <span>

namespace crx {

enum class InputKind : std::uint8_t { kCrxbArchive, kCrxgImage, kPckArchive, kUnrecognised };

// "CRXB" first: a CRXB archive; "CRXG" first: a CRX image; otherwise a PCK archive when its
// entry count is below 2^26 and its entry table lies inside the file; else unrecognised.
// `file_start` holds the file's first bytes (at least 4 when the file has them).
[[nodiscard]] InputKind input_kind(std::span<const std::uint8_t> file_start,
                                   std::uint64_t file_size);

}  // namespace crx
