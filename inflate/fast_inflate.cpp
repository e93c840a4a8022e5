// The fast path: the strict inflater, whose result stands wherever it finishes a stream.
#include "inflate/fast_inflate.h"

#include <cstring>

#include "inflate/inflate.h"
#include "inflate/strict_inflate.h"
#include "inflate/whole_inflate.h"
#include "inflate/zlib_stream.h"

namespace crx {

namespace {

// zlib's verdict on a stream whose deflate data it inflates to the end: with the whole
// trailer there it compares the checksum; with less it just runs out of input after
// producing everything. Bytes after the trailer are never read.
bool checksum_disagrees(std::span<const std::uint8_t> blocks, std::size_t blocks_size,
                        std::uint32_t adler) {
  std::uint32_t stored = 0;
  return stored_adler32(blocks, blocks_size, stored) && stored != adler;
}

}  // namespace

std::optional<Inflated> inflate_fast(std::span<std::uint8_t> out,
                                     std::span<const std::uint8_t> in) {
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
                                               std::uint64_t capacity, std::size_t most_left,
                                               SliceSink sink) {
  if (!zlib_header_ok(in)) return std::nullopt;
  const std::span<const std::uint8_t> blocks = in.subspan(kZlibHeaderSize);
  const std::optional<SlicedExtent> inflated =
      strict_inflate_in_slices(blocks, capacity, most_left, sink);
  if (!inflated) return std::nullopt;
  return Inflated{static_cast<std::size_t>(inflated->extent.output_bytes),
                  checksum_disagrees(blocks, inflated->extent.input_bytes, inflated->adler)};
}

}  // namespace crx
