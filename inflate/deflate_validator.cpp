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

// Walks one block's symbols up to its end of block, counting what it would produce. What
// bounds the walk is the chain from one code's position to the next: one table look-up for
// a run of literals, or for a length with its extra bits, its distance's code and extra bits
// where they fit the root, and one more for the distance elsewhere (a length with a long code
// or many extra bits, a long distance code), or for a code longer than the root. Distances
// are found only where they could reach before the start of the output.
bool validate_coded_block(BitReader& reader, const BlockCodes& codes, std::uint64_t& produced,
                          std::uint64_t capacity) {
  BitReader in = reader;  // a local copy stays in registers
  std::uint64_t out = produced;
  if (!in.refill()) return false;
  TableEntry e = codes.litlen.root_entry(in.peek());
  for (;;) {
    // 56 bits here: a length and distance joined take 12 + 13 at most; apart, a length
    // through its subtable takes 15 + 5, and its distance 15 + 13 after a refill. `e` was
    // looked up before the refill, from the same low bits.
    if ((e & (kSpecialEntry | kDistanceFollows)) != 0) [[unlikely]] {
      // The kind bits mean something only in a kSpecialEntry.
      if ((e & kSpecialEntry) != 0) {
        if ((e & kSubtable) != 0) e = codes.litlen.subtable_entry(e, in.peek());
        if ((e & kSpecialEntry) != 0) {
          if ((e & kExtraFollow) != 0) {
            e = resolved_length(e, in.peek());
          } else {
            if ((e & kEndOfBlockEntry) == 0) return false;  // 286, 287, or no symbol
            in.drop(entry_bits(e));
            break;
          }
        }
      }
      if ((e & kDistanceFollows) != 0) {
        in.drop(entry_bits(e));
        if (!in.refill()) return false;
        const TableEntry d = distance_entry(codes.distance, in.peek());
        if ((d & kSpecialEntry) != 0) return false;                    // 30, 31, or no symbol
        if (entry_value_plus_extra(d, in.peek()) > out) return false;  // before the start
        in.drop(entry_bits(d));
        out += entry_value(e);
        e = codes.litlen.root_entry(in.peek());  // 28 bits left at least
        if (!in.refill()) return false;
        continue;
      }
    }
    if (out < kWindowBytes && (e & kMatchEntry) != 0) [[unlikely]] {
      if (!distance_within(codes.distance, e, in.peek(), out)) return false;
    }
    in.drop(entry_bits(e));
    out += entry_value(e);
    // At least 31 bits left: the next entry is looked up while the refill waits for its
    // bytes, off the chain from one code to the next.
    e = codes.litlen.root_entry(in.peek());
    if (!in.refill()) return false;
  }
  // Checked once per block: a block cannot run on past the end of the input.
  reader = in;
  produced = out;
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
