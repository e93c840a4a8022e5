// The fast path: the strict inflater, whose result stands wherever it finishes a stream.
#include "inflate/fast_inflate.h"

#include <algorithm>
#include <cstring>

#include "common/buffer.h"
#include "inflate/inflate.h"
#include "inflate/strict_inflate.h"
#include "inflate/whole_inflate.h"
#include "inflate/zlib_stream.h"

namespace crx {

namespace {

// Up to this output size a sliced inflation holds the stream whole for the strict inflater:
// its size more in memory, touched only as far as the stream produces. Larger ones go to
// zlib, which never holds them.
constexpr std::uint64_t kMaxWholeBytes = std::uint64_t{128} << 20;

// zlib's verdict on a stream whose deflate data it inflates to the end: with the whole
// trailer there it compares the checksum; with less it just runs out of input after
// producing everything. Bytes after the trailer are never read.
bool checksum_disagrees(std::span<const std::uint8_t> blocks, std::size_t blocks_size,
                        std::uint32_t adler) {
  std::uint32_t stored = 0;
  return stored_adler32(blocks, blocks_size, stored) && stored != adler;
}

}  // namespace

std::optional<Inflated> inflate_fast(std::span<std::uint8_t> out, std::span<const std::uint8_t> in,
                                     CheckThread /*check: no walk apart*/) {
  if (out.empty()) return Inflated{};  // what uncompress reports, whatever the stream
  if (!zlib_header_ok(in)) return std::nullopt;
  const std::span<const std::uint8_t> blocks = in.subspan(kZlibHeaderSize);
  const std::optional<DeflateExtent> inflated = strict_inflate(out, blocks);
  if (!inflated) return std::nullopt;
  const auto produced = static_cast<std::size_t>(inflated->output_bytes);
  const bool damaged =
      checksum_disagrees(blocks, inflated->input_bytes, adler32_of(1, out.first(produced)));
  if (produced < out.size()) std::memset(out.data() + produced, 0, out.size() - produced);
  return Inflated{produced, damaged};
}

std::optional<Inflated> inflate_fast_in_slices(std::span<const std::uint8_t> in,
                                               std::uint64_t capacity, SliceWindow& window,
                                               CheckThread /*check: no walk apart*/) {
  if (!zlib_header_ok(in) || capacity > kMaxWholeBytes) return std::nullopt;
  const std::span<const std::uint8_t> blocks = in.subspan(kZlibHeaderSize);

  Buffer whole_bytes;
  if (!allocate_uninitialized(whole_bytes, capacity)) return std::nullopt;
  const std::optional<DeflateExtent> inflated = strict_inflate(whole_bytes.span(), blocks);
  if (!inflated) return std::nullopt;  // nothing handed on: no restart

  // Handed on in slices, the checksum taken of each slice while it is in the caches.
  const auto produced = static_cast<std::size_t>(inflated->output_bytes);
  SliceWindow whole{whole_bytes.span(), window.sink};
  whole.filled = produced;
  std::uint32_t adler = 1;
  for (std::size_t point = 0; point < produced;) {
    const std::size_t next = std::min(point + kSliceBytes, produced);
    adler = adler32_of(adler, whole_bytes.span().subspan(point, next - point));
    whole.offer_through(next);
    point = next;
  }
  return Inflated{produced, checksum_disagrees(blocks, inflated->input_bytes, adler)};
}

}  // namespace crx
