// The choice between the strict inflater and zlib, for a stream inflated whole or in slices.
#include "inflate/inflate.h"

#include <algorithm>
#include <cstring>

#include "common/buffer.h"
#include "inflate/fast_inflate.h"
#include "inflate/slice_window.h"
#include "inflate/zlib_inflate.h"
#include "inflate/zlib_stream.h"

namespace crx {

namespace {

// zlib's state: about 7 KB, and a window of 32 KB.
constexpr std::uint64_t kZlibStateBytes = std::uint64_t{40} << 10;

}  // namespace

Inflated inflate_zlib(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
  // uncompress inflates nothing into an empty buffer, and reports 0 bytes.
  if (out.empty()) return {};
  // Small buffers go to zlib, and so do headers it refuses before writing a byte.
  if (out.size() >= kFastPathBytes && zlib_header_ok(in)) {
    if (const std::optional<Inflated> fast = inflate_fast(out, in)) return *fast;
  }

  // The fast attempt may have written anywhere in `out`, and `out` need not have arrived
  // zeroed. zlib overwrites what it produces; the rest is cleared.
  SliceWindow whole{out, SliceSink{}};
  const Inflated inflated = inflate_with_zlib(in, out.size(), whole).value_or(Inflated{});
  std::memset(out.data() + inflated.length, 0, out.size() - inflated.length);
  return inflated;
}

Result<Inflated> inflate_in_slices(std::span<const std::uint8_t> in, std::uint64_t capacity,
                                   std::size_t most_left, SliceSink sink) {
  if (capacity == 0) return Inflated{};  // as inflate_zlib into an empty buffer
  if (capacity >= kFastPathBytes) {
    if (const std::optional<Inflated> fast = inflate_fast_in_slices(in, capacity, most_left, sink))
      return *fast;
  }
  const std::uint64_t window_size = std::min<std::uint64_t>(capacity, kSliceBytes) + most_left;
  Buffer window_bytes;
  if (!allocate_uninitialized(window_bytes, window_size))
    return out_of_memory("the inflater's window", window_size);
  SliceWindow window{window_bytes.span(), sink};
  const std::optional<Inflated> inflated = inflate_with_zlib(in, capacity, window);
  if (!inflated) return out_of_memory("the inflater's state", kZlibStateBytes);
  return *inflated;
}

}  // namespace crx
