// Inflation of zlib streams into a buffer of known size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace crx {

// Inflates the zlib stream `in` into `out` and returns the number of bytes produced,
// exactly what zlib's uncompress leaves in its output length: for damaged or truncated
// streams the bytes that came out before the fault. Nothing past `out` is written.
// `out` must arrive zero-filled; it leaves holding byte for byte what uncompress would
// have left there: the bytes produced, then the zeros. A fast inflater does the work
// whenever its result is known to equal zlib's, and zlib itself otherwise.
[[nodiscard]] std::size_t inflate_zlib(std::span<std::uint8_t> out,
                                       std::span<const std::uint8_t> in);

// The fast path alone, at any size (inflate_zlib leaves small buffers to zlib). Returns the
// number of bytes produced when they and the count equal what uncompress gives (bytes of
// `out` past them are then zero); returns nullopt when zlib must decide, and `out` may
// then hold anything. Large streams are checked on a second thread.
[[nodiscard]] std::optional<std::size_t> inflate_fast(std::span<std::uint8_t> out,
                                                      std::span<const std::uint8_t> in);

}  // namespace crx
