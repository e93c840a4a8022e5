// The deflate validator: tells, without producing output, whether zlib inflates a stream cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace crx {

// How far a valid run of deflate blocks reaches.
struct DeflateExtent {
  std::size_t input_bytes = 0;     // bytes of deflate data, up to the end of the final block
  std::uint64_t output_bytes = 0;  // bytes they inflate to
  // Counted in bits from the first bit of the data, least significant bit of a byte first:
  std::uint64_t final_flag_bit = 0;  // the BFINAL bit of the final block
  std::uint64_t end_bit = 0;         // the bit after the final block's last
};

// Walks the raw deflate `blocks` block by block, symbol by symbol, under rules at least as
// strict as zlib's. Returns their extent when zlib would inflate them to the end of the
// final block without any error into `capacity` bytes; nothing otherwise.
[[nodiscard]] std::optional<DeflateExtent> validate_deflate(std::span<const std::uint8_t> blocks,
                                                            std::uint64_t capacity);

}  // namespace crx
