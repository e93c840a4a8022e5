// zlib's uncompress itself: the result every inflater here is held to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace crx {

struct Uncompressed {
  std::size_t length = 0;  // what uncompress leaves in its output length argument
  int result = 0;          // its return code (Z_OK, Z_BUF_ERROR, Z_DATA_ERROR, ...)
};

// Calls uncompress with `out` as the destination. It writes only the bytes it produces,
// and its length argument ends as their count, whatever the result code.
[[nodiscard]] Uncompressed zlib_uncompress(std::span<std::uint8_t> out,
                                           std::span<const std::uint8_t> in);

}  // namespace crx
