// zlib's uncompress itself: the result every inflater here is held to.
#include "inflate/uncompress.h"

#include <zlib.h>

namespace crx {

Uncompressed zlib_uncompress(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
  uLongf length = out.size();
  const int result = uncompress(out.data(), &length, in.data(), in.size());
  return {static_cast<std::size_t>(length), result};
}

}  // namespace crx
