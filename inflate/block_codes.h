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
