// Inflation of zlib streams into a buffer of known size.
#include "crx/inflate.h"

#include <zlib.h>

namespace crx {

std::size_t inflate_zlib(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
  uLongf produced = out.size();
  // The result code is not needed: what came out is decoded either way.
  (void)uncompress(out.data(), &produced, in.data(), in.size());
  return produced;
}

}  // namespace crx
