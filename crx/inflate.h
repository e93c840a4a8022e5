// Inflation of zlib streams into a buffer of known size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace crx {

// Inflates the zlib stream `in` into `out` and returns the number of bytes produced,
// exactly what zlib's uncompress leaves in its output length: for damaged or truncated
// streams the bytes that came out before the fault. Nothing past `out` is written.
[[nodiscard]] std::size_t inflate_zlib(std::span<std::uint8_t> out,
                                       std::span<const std::uint8_t> in);

}  // namespace crx
