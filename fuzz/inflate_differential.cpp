// Fuzz target: inflate_zlib, and the fast path wherever it takes a stream, must leave the
// same bytes and length as zlib's uncompress.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/harness.h"
#include "inflate/inflate.h"
#include "inflate/uncompress.h"

namespace {

constexpr std::size_t kMaxOutput = std::size_t{1} << 20;

}  // namespace

// Input layout:
//   offset 0   u24 LE  output buffer size in bytes, capped at 1 MiB and at the harness's limit
//                      for an input of this size (fuzz/harness.h)
//   offset 3   ...     the zlib stream handed to both inflaters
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
  const std::span<std::uint8_t> reference = reference_buffer.take_filled(out_size, 0);
  const std::size_t reference_length = crx::zlib_uncompress(reference, stream).length;

  const std::span<std::uint8_t> inflated = inflated_buffer.take_filled(out_size, 0);
  if (crx::inflate_zlib(inflated, stream) != reference_length) __builtin_trap();
  if (!crx::fuzz::same_bytes(inflated, reference)) __builtin_trap();

  // inflate_zlib leaves small buffers to zlib; the fast path on its own is checked at every
  // size.
  const std::span<std::uint8_t> fast = fast_buffer.take_filled(out_size, 0);
  if (const std::optional<std::size_t> fast_length = crx::inflate_fast(fast, stream)) {
    if (*fast_length != reference_length) __builtin_trap();
    if (!crx::fuzz::same_bytes(fast, reference)) __builtin_trap();
  }
  return 0;
}
