// The deflate validator: walks a stream under rules at least as strict as zlib's, producing
// nothing.
#include "inflate/deflate_validator.h"

#include "inflate/bit_reader.h"
#include "inflate/block_codes.h"
#include "inflate/decode_table.h"

namespace crx {

namespace {

// The walk finds where a stream's final block starts and ends (the PNG writer joins streams
// there) under the rules the strict inflater keeps as it writes; both read the blocks through
// walk_blocks (block_codes.h, the layout described in block_codes.cpp).

// Distances can reach before the start of the output only within its first 32 KiB.
constexpr std::uint64_t kWindowBytes = 32768;

// Whether the distance after the length of `e` reaches back no further than the `out`
// bytes produced so far.
bool distance_within(const DistanceTable& table, TableEntry e, std::uint64_t bits,
                     std::uint64_t out) {
  const std::uint64_t at_distance = bits >> entry_length_bits(e);
  return entry_value_plus_extra(distance_entry(table, at_distance), at_distance) <= out;
}

// Walks one block's symbols up to its end of block, counting what it would produce. Distances
// are found only where they could reach before the start of the output.
bool validate_coded_block(BitReader& in, const BlockCodes& codes, std::uint64_t& produced,
                          std::uint64_t capacity) {
  struct Counter {
    const DistanceTable& distances;
    std::uint64_t out;
    bool apart(unsigned length, unsigned distance) {
      out += length;
      return distance <= out - length;  // not before the start
    }
    bool step(TableEntry e, std::uint64_t bits) {
      if (out < kWindowBytes && (e & kMatchEntry) != 0) [[unlikely]] {
        if (!distance_within(distances, e, bits, out)) return false;
      }
      out += entry_value(e);
      return true;
    }
  } counter{codes.distance, produced};
  if (!walk_symbols(in, codes, counter)) return false;
  // Checked once per block: a block cannot run on past the end of the input.
  produced = counter.out;
  return produced <= capacity;
}

}  // namespace

std::optional<DeflateExtent> validate_deflate(std::span<const std::uint8_t> blocks,
                                              std::uint64_t capacity) {
  // Counts what the blocks produce, against the capacity.
  struct Walker {
    std::uint64_t capacity;
    std::uint64_t out = 0;
    bool stored(BitReader& in, unsigned length) {
      out += length;
      return in.skip_bytes(length) && out <= capacity;
    }
    bool coded(BitReader& in, const BlockCodes& codes) {
      return validate_coded_block(in, codes, out, capacity);
    }
    [[nodiscard]] std::uint64_t produced() const { return out; }
  } walker{capacity};
  return walk_blocks(blocks, Literals::kCounted, walker);
}

}  // namespace crx
