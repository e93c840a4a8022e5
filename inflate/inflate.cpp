// The choice between the fast inflater and zlib for a stream inflated whole.
#include "inflate/inflate.h"

#include <cstring>

#include "inflate/uncompress.h"
#include "inflate/zlib_stream.h"

namespace crx {

std::size_t inflate_zlib(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
  // uncompress inflates nothing into an empty buffer, and reports 0 bytes.
  if (out.empty()) return 0;
  // Small buffers go to zlib, and so do headers it refuses before writing a byte.
  if (out.size() >= kFastPathBytes && zlib_header_ok(in)) {
    if (const std::optional<std::size_t> produced = inflate_fast(out, in)) return *produced;
  }

  // The fast attempt may have written anywhere in `out`, and `out` need not have arrived
  // zeroed. zlib overwrites what it produces; the rest is cleared.
  const std::size_t produced = zlib_uncompress(out, in).length;
  if (produced < out.size()) std::memset(out.data() + produced, 0, out.size() - produced);
  return produced;
}

}  // namespace crx
