// The strict inflater: raw deflate blocks inflated under rules at least as strict as zlib's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "inflate/deflate_validator.h"

namespace crx {

// Inflates the raw deflate `blocks` into `out`, checking them as validate_deflate does while
// it writes. Returns their extent when zlib would inflate them to the end of the final block
// without any error into `out.size()` bytes, the bytes produced then being zlib's; nothing
// otherwise, and `out` may then hold anything (zlib has to decide). Nothing past `out` is
// written.
[[nodiscard]] std::optional<DeflateExtent> strict_inflate(std::span<std::uint8_t> out,
                                                          std::span<const std::uint8_t> blocks);

}  // namespace crx
