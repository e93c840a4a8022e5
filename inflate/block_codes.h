// The codes of a deflate block, read from its header and checked as zlib checks them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "inflate/bit_reader.h"
#include "inflate/decode_table.h"
#include "inflate/deflate_validator.h"

namespace crx {

// A code's decode table and the codes that fit its root. Literals and lengths at 12 bits of
// root, where most of a picture's row stream takes one entry per step, a length joined with
// its distance (11 bits hold fewer of them, 13 measure alike with twice the table to fill
// for each block); distances at 10; code lengths at 7, their longest code. Longer codes go
// through a subtable, one look-up more.
template <unsigned kRootBits, unsigned kSymbols>
class DecodeTable {
 public:
  [[nodiscard]] bool build(std::span<const std::uint8_t> lengths, MeaningOf meaning_of,
                           bool allow_sparse) {
    return build_decode_table(lengths, meaning_of, allow_sparse, kRootBits, table_, root_codes_);
  }
  [[nodiscard]] std::span<TableEntry> root() { return std::span(table_).first(1u << kRootBits); }
  [[nodiscard]] const RootCodes& root_codes() const { return root_codes_; }
  [[nodiscard]] TableEntry root_entry(std::uint64_t bits) const {
    return table_[bits & ((1u << kRootBits) - 1)];
  }
  [[nodiscard]] TableEntry subtable_entry(TableEntry pointer, std::uint64_t bits) const {
    const unsigned index =
        static_cast<unsigned>(bits >> kRootBits) & ((1u << entry_code_bits(pointer)) - 1);
    return table_[entry_value(pointer) + index];
  }

 private:
  std::array<TableEntry, decode_table_size(kRootBits, kSymbols)> table_{};
  RootCodes root_codes_;
};

inline constexpr unsigned kLitlenSymbols = 288;   // 286 and 287 exist only in fixed blocks
inline constexpr unsigned kDistanceSymbols = 32;  // 30 and 31 likewise
inline constexpr unsigned kCodeLengthSymbols = 19;

using LitlenTable = DecodeTable<12, kLitlenSymbols>;
using DistanceTable = DecodeTable<10, kDistanceSymbols>;

struct BlockCodes {
  LitlenTable litlen;
  DistanceTable distance;
};

// What a literal's entry holds: for the walk that produces nothing, only that it is one
// byte; for the inflater, the byte itself. Either way two literals whose codes fit the root
// together join in one entry.
enum class Literals : std::uint8_t { kCounted, kValued };

// The codes of fixed blocks (built once for each kind of literal entry).
[[nodiscard]] const BlockCodes& fixed_codes(Literals literals);

// Reads a dynamic block's header after BTYPE and builds its codes into `codes`, with their
// lengths joined with the distances after them: false where zlib refuses the header.
[[nodiscard]] bool read_dynamic_codes(BitReader& in, BlockCodes& codes, Literals literals);

// A length whose extra bits the table left to the reader, resolved as the table resolves
// the others: a length whose distance follows.
inline TableEntry resolved_length(TableEntry e, std::uint64_t bits) {
  const unsigned length_bits = entry_bits(e);
  return (entry_value_plus_extra(e, bits) << 16) | kMatchEntry | kDistanceFollows |
         (length_bits << 8) | length_bits;
}

// The entry of the distance whose code is at the low end of `bits`: no symbol for 30, 31 or
// a codeword the code lacks.
inline TableEntry distance_entry(const DistanceTable& table, std::uint64_t bits) {
  const TableEntry d = table.root_entry(bits);
  if ((d & kSubtable) == 0) return d;
  return table.subtable_entry(d, bits);
}

// A literal/length entry with kSpecialEntry made what it stands for: through its subtable,
// and a length with its extra bits resolved (its distance then follows). What is still a
// kSpecialEntry is the end of block (kEndOfBlockEntry) or no symbol.
inline TableEntry resolved_special(const LitlenTable& table, TableEntry e, std::uint64_t bits) {
  if ((e & kSubtable) != 0) e = table.subtable_entry(e, bits);
  if ((e & kSpecialEntry) != 0 && (e & kExtraFollow) != 0) e = resolved_length(e, bits);
  return e;
}

// Reads the distance after a length whose entry left it apart (kDistanceFollows), the
// length's bits dropped. False for 30, 31 or a codeword the code lacks.
inline bool read_distance(BitReader& in, const DistanceTable& table, unsigned& distance) {
  if (!in.refill()) return false;
  const TableEntry d = distance_entry(table, in.peek());
  if ((d & kSpecialEntry) != 0) return false;
  distance = entry_value_plus_extra(d, in.peek());
  in.drop(entry_bits(d));
  return true;
}

// Takes a coded block's symbols up to its end of block, the literals and matches going to
// `producer`: `producer.apart(length, distance)` for a length whose distance was read apart,
// `producer.step(e, bits)` for any other entry (one or two literals, or a length joined with
// its distance, whose code and extra bits follow the length's in `bits` at
// entry_length_bits(e)). Either returns false to stop the walk, which then fails. What bounds
// the walk is the chain from one code's position to the next: one table look-up for a run of
// literals, or for a length with its extra bits, its distance's code and extra bits where
// they fit the root, and one more for the distance elsewhere (a length with a long code or
// many extra bits, a long distance code), or for a code longer than the root.
template <class Producer>
[[gnu::always_inline]] inline bool walk_symbols(BitReader& reader, const BlockCodes& codes,
                                                Producer& producer) {
  BitReader in = reader;  // a local copy stays in registers
  if (!in.refill()) return false;
  TableEntry e = codes.litlen.root_entry(in.peek());
  for (;;) {
    // 56 bits here: a length and distance joined take 12 + 13 at most; apart, a length
    // through its subtable takes 15 + 5, and its distance 15 + 13 after a refill. `e` was
    // looked up before the refill, from the same low bits.
    if ((e & (kSpecialEntry | kDistanceFollows)) != 0) [[unlikely]] {
      // The kind bits mean something only in a kSpecialEntry.
      if ((e & kSpecialEntry) != 0) {
        e = resolved_special(codes.litlen, e, in.peek());
        if ((e & kSpecialEntry) != 0) {
          if ((e & kEndOfBlockEntry) == 0) return false;  // 286, 287, or no symbol
          in.drop(entry_bits(e));
          break;
        }
      }
      if ((e & kDistanceFollows) != 0) {
        in.drop(entry_bits(e));
        unsigned distance = 0;
        if (!read_distance(in, codes.distance, distance) ||
            !producer.apart(entry_value(e), distance))
          return false;
        e = codes.litlen.root_entry(in.peek());  // 28 bits left at least
        if (!in.refill()) return false;
        continue;
      }
    }
    if (!producer.step(e, in.peek())) return false;
    in.drop(entry_bits(e));
    // At least 31 bits left: the next entry is looked up while the refill waits for its
    // bytes, off the chain from one code to the next.
    e = codes.litlen.root_entry(in.peek());
    if (!in.refill()) return false;
  }
  reader = in;
  return true;
}

// Reads the raw deflate `blocks` block by block, the headers read and checked here: a stored
// block goes to `walker.stored(in, length)` with `in` at its first byte, a coded one to
// `walker.coded(in, codes)` with `in` at its first code. Each takes the block to its end and
// returns false where zlib refuses it or the output would not fit. Returns the extent of the
// blocks (with the output `walker.produced()` reports) when the final block ends within the
// input; nothing otherwise.
template <class Walker>
std::optional<DeflateExtent> walk_blocks(std::span<const std::uint8_t> blocks, Literals literals,
                                         Walker& walker) {
  BitReader in(blocks);
  BlockCodes dynamic_codes;
  bool final_block = false;
  std::uint64_t final_flag_bit = 0;
  while (!final_block) {
    if (!in.refill()) return std::nullopt;
    final_flag_bit = in.bits_used();
    final_block = in.take(1) == 1;     // BFINAL
    const unsigned type = in.take(2);  // BTYPE
    if (type == 0) {
      in.align_to_byte();
      const unsigned length = in.take(16);   // LEN
      const unsigned inverse = in.take(16);  // NLEN
      if ((length ^ 0xFFFF) != inverse || !walker.stored(in, length)) return std::nullopt;
      continue;
    }
    if (type == 3) return std::nullopt;
    if (type == 2 && !read_dynamic_codes(in, dynamic_codes, literals)) return std::nullopt;
    if (!walker.coded(in, type == 1 ? fixed_codes(literals) : dynamic_codes)) return std::nullopt;
  }
  if (!in.within_input()) return std::nullopt;
  return DeflateExtent{in.bytes_used(), walker.produced(), final_flag_bit, in.bits_used()};
}

}  // namespace crx
