// Fuzz target: inflate_zlib, the fast paths (whole and sliced) wherever they take a stream,
// and sliced inflation must leave the same bytes and length as zlib's uncompress, and zlib's
// verdict on them; the deflate validator and the strict inflater pass the same streams, and
// whatever they pass, zlib inflates to its end.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/harness.h"
#include "inflate/deflate_validator.h"
#include "inflate/fast_inflate.h"
#include "inflate/inflate.h"
#include "inflate/slice_window.h"
#include "inflate/strict_inflate.h"
#include "inflate/uncompress.h"
#include "inflate/zlib_inflate.h"
#include "inflate/zlib_stream.h"
#include "testing/collecting_sink.h"

namespace {

constexpr std::size_t kMaxOutput = std::size_t{1} << 20;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// The validator and the strict inflater keep the same rules: they pass the same raw deflate
// `blocks` with the same extent. Where they do, zlib's raw inflate into `out` must reach the
// end of the final block without an error, at the same byte and with the same output.
void require_validator_like_zlib(std::span<const std::uint8_t> blocks,
                                 std::span<std::uint8_t> out) {
  const std::optional<crx::DeflateExtent> extent = crx::validate_deflate(blocks, out.size());
  const std::optional<crx::DeflateExtent> inflated = crx::strict_inflate(out, blocks);
  require(extent.has_value() == inflated.has_value());
  if (!extent) return;
  require(inflated->input_bytes == extent->input_bytes &&
          inflated->output_bytes == extent->output_bytes &&
          inflated->final_flag_bit == extent->final_flag_bit &&
          inflated->end_bit == extent->end_bit);
  z_stream z{};
  require(inflateInit2(&z, -15) == Z_OK);
  z.next_in = const_cast<Bytef*>(blocks.data());
  z.avail_in = static_cast<uInt>(blocks.size());
  std::uint8_t spare = 0;  // zlib takes no null output pointer, even with no room behind it
  z.next_out = out.empty() ? &spare : out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const bool same = result == Z_STREAM_END && z.total_in == extent->input_bytes &&
                    z.total_out == extent->output_bytes;
  inflateEnd(&z);
  require(same);
}

}  // namespace

// Input layout:
//   offset 0   u24 LE  output buffer size in bytes, capped at 1 MiB and at the harness's limit
//                      for an input of this size (fuzz/harness.h); its low 6 bits are also how
//                      many bytes the sliced sink leaves untaken each time
//   offset 3   ...     the zlib stream handed to every inflater
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kSizeBytes = 3;
  if (size < kSizeBytes) return 0;
  const std::span<const std::uint8_t> input(data, size);
  const std::size_t out_size =
      std::min({kMaxOutput, static_cast<std::size_t>(crx::fuzz::bytes_allowed(size)),
                static_cast<std::size_t>(input[0]) | (static_cast<std::size_t>(input[1]) << 8) |
                    (static_cast<std::size_t>(input[2]) << 16)});
  const std::span<const std::uint8_t> stream = input.subspan(kSizeBytes);

  // Kept from one execution to the next, and poisoned past the span in use.
  static crx::fuzz::ReusedBlock reference_buffer(kMaxOutput);
  static crx::fuzz::ReusedBlock inflated_buffer(kMaxOutput);
  static crx::fuzz::ReusedBlock fast_buffer(kMaxOutput);
  static crx::fuzz::ReusedBlock sliced_buffer(kMaxOutput);
  static crx::fuzz::ReusedBlock fast_sliced_buffer(kMaxOutput);
  const std::span<std::uint8_t> reference = reference_buffer.take_filled(out_size, 0);
  const crx::Uncompressed zlib = crx::zlib_uncompress(reference, stream);

  // inflate_zlib: bytes and length as uncompress, and a verdict that agrees with its result.
  const std::span<std::uint8_t> inflated = inflated_buffer.take_filled(out_size, 0);
  const crx::Inflated whole = crx::inflate_zlib(inflated, stream);
  require(whole.length == zlib.length);
  require(crx::fuzz::same_bytes(inflated, reference));
  if (whole.damaged) require(zlib.result == Z_DATA_ERROR);
  if (zlib.result == Z_OK) require(!whole.damaged);
  // zlib's own verdict, from zlib's inflate driven as uncompress drives it.
  crx::SliceWindow zlib_window{inflated, crx::SliceSink{}};
  const bool damaged =
      out_size != 0 && crx::inflate_with_zlib(stream, out_size, zlib_window).value().damaged;

  // The validator and the strict inflater on their own, at every size: what they pass, zlib
  // inflates to its end.
  if (crx::zlib_header_ok(stream))
    require_validator_like_zlib(stream.subspan(crx::kZlibHeaderSize),
                                fast_buffer.take_filled(out_size, 0));

  // inflate_zlib leaves small buffers to zlib; the fast path on its own is checked at every
  // size.
  const std::span<std::uint8_t> fast = fast_buffer.take_filled(out_size, 0);
  if (const std::optional<crx::Inflated> fast_result = crx::inflate_fast(fast, stream)) {
    require(fast_result->length == zlib.length);
    require(fast_result->damaged == damaged);
    require(crx::fuzz::same_bytes(fast, reference));
  }

  // The fast path of sliced inflation on its own, at every size but 0 (inflate_in_slices
  // leaves small outputs to zlib): where it takes the stream, the sink holds the reference's
  // bytes; where it gives up, the sink was told to restart (holds nothing).
  crx::test::CollectingSink fast_sink{fast_sliced_buffer.take_filled(out_size, 0),
                                      input[1] & 0x3Fu};
  std::optional<crx::Inflated> fast_sliced;
  if (out_size != 0) {
    fast_sliced =
        crx::inflate_fast_in_slices(stream, out_size, fast_sink.leave, fast_sink.slice_sink());
  }
  require(!fast_sink.overran);
  if (fast_sliced) {
    require(fast_sliced->length == zlib.length);
    require(fast_sliced->damaged == damaged);
    require(crx::fuzz::same_bytes(fast_sink.out, reference));
  } else {
    require(fast_sink.taken == 0);
  }

  // The strict inflater in small slices, so that matches and stored blocks cross the edges
  // of many: it passes what it passes whole, and hands on the same bytes.
  if (crx::zlib_header_ok(stream) && out_size != 0) {
    const std::span<const std::uint8_t> blocks = stream.subspan(crx::kZlibHeaderSize);
    const std::optional<crx::DeflateExtent> whole_extent =
        crx::strict_inflate(fast_buffer.take_filled(out_size, 0), blocks);
    crx::test::CollectingSink small_sink{fast_sliced_buffer.take_filled(out_size, 0),
                                         input[1] & 0x3Fu};
    const std::size_t slice_bytes = 64 + 64 * static_cast<std::size_t>(input[0] ^ input[1]);
    const std::optional<crx::SlicedExtent> small = crx::strict_inflate_in_slices(
        blocks, out_size, small_sink.leave, small_sink.slice_sink(), slice_bytes);
    require(!small_sink.overran);
    require(small.has_value() == whole_extent.has_value());
    if (small) {
      require(small->extent.output_bytes == zlib.length &&
              small->extent.input_bytes == whole_extent->input_bytes);
      require(crx::fuzz::same_bytes(small_sink.out, reference));
    } else {
      require(small_sink.taken == 0);
    }
  }

  // Sliced: what the sink holds at the end is the reference's bytes, all of them, no more.
  crx::test::CollectingSink sink{sliced_buffer.take_filled(out_size, 0), input[0] & 0x3Fu};
  const crx::Result<crx::Inflated> sliced =
      crx::inflate_in_slices(stream, out_size, sink.leave, sink.slice_sink());
  require(sliced.ok());
  require(!sink.overran);
  require(sliced->length == zlib.length);
  require(sliced->damaged == damaged);
  require(crx::fuzz::same_bytes(sink.out, reference));
  return 0;
}
