// Decode tables of canonical Huffman codes: one look-up per symbol, several short literals
// per entry, and a length's extra bits resolved in the entry wherever they fit the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace crx {

// A table entry, packed in 32 bits so that the walk needs few instructions per symbol:
//   bits 0-5    bits the entry takes from the input: the code (or the codes of a run of
//               literals) with the extra bits the entry resolves; for a length joined with
//               the distance after it, the codes and extra bits of both
//   bit 6       kSpecialEntry: a pointer to a subtable, end of block, no symbol, or a length
//               whose extra bits are left to the walk
//   bit 7       kDistanceFollows: a length whose distance is still to be read
//   bits 8-9    in a literal entry whose value is its bytes (the inflater's tables): how many
//               (1 or 2), the first in the value's low byte
//   bits 8-13   after a length (kMatchEntry): the bits of the length's code and extra bits,
//               where its distance starts; in a kSpecialEntry or a distance, the code's bits
//               alone (bits 8-11) and in a kSpecialEntry what it is (bits 12-14)
//   bit 15      kMatchEntry: a length, joined with its distance or not
//   bits 16-31  value: the bytes a run of literals or a length produces (or the literals
//               themselves, as above), the base of a
//               length or distance whose extra bits follow, a code length symbol, or a
//               subtable's offset
using TableEntry = std::uint32_t;
constexpr TableEntry kSpecialEntry = 1u << 6;
constexpr TableEntry kDistanceFollows = 1u << 7;
constexpr TableEntry kSubtable = 1u << 12;
constexpr TableEntry kEndOfBlockEntry = 1u << 13;
constexpr TableEntry kExtraFollow = 1u << 14;  // a length base, its extra bits after the code
constexpr TableEntry kMatchEntry = 1u << 15;
constexpr TableEntry kNoSymbolEntry = kSpecialEntry;
constexpr unsigned kLiteralCountShift = 8;

// A literal entry with its bytes: how many it holds.
constexpr unsigned entry_literal_count(TableEntry e) {
  return (e >> kLiteralCountShift) & 3;
}

constexpr unsigned entry_bits(TableEntry e) {
  return e & 0x3F;
}
constexpr unsigned entry_code_bits(TableEntry e) {
  return (e >> 8) & 0x0F;
}
// After a length: where its distance's code starts.
constexpr unsigned entry_length_bits(TableEntry e) {
  return (e >> 8) & 0x3F;
}
constexpr unsigned entry_value(TableEntry e) {
  return e >> 16;
}
// A length or distance: the base with the extra bits after its code at the low end of
// `bits` added.
constexpr unsigned entry_value_plus_extra(TableEntry e, std::uint64_t bits) {
  const auto taken = static_cast<unsigned>(bits & ((std::uint64_t{1} << entry_bits(e)) - 1));
  return entry_value(e) + (taken >> entry_code_bits(e));
}

// What a symbol decodes to before its code is known.
struct SymbolMeaning {
  // kLiteral counts as one byte produced; kLiteralByte holds its byte (value).
  enum class Kind : std::uint8_t {
    kLiteral,
    kLiteralByte,
    kLength,
    kDistance,
    kPlain,
    kEndOfBlock,
    kNone
  };
  Kind kind = Kind::kNone;
  unsigned extra_bits = 0;  // after a length or distance code
  unsigned value = 0;       // length or distance base, or a code length symbol
};
using MeaningOf = SymbolMeaning (*)(unsigned symbol);

// The longest code a deflate code set has.
constexpr unsigned kMaxCodeBits = 15;

// Entries a table of `root_bits` needs for codes of `symbols` symbols: the root, and a
// subtable of at most 2^(15 - root_bits) entries per code longer than the root.
constexpr std::size_t decode_table_size(unsigned root_bits, unsigned symbols) {
  const unsigned sub_bits = kMaxCodeBits > root_bits ? kMaxCodeBits - root_bits : 0;
  return (std::size_t{1} << root_bits) + std::size_t{symbols} * (std::size_t{1} << sub_bits);
}

// The codes that fit a table's root, in canonical order (shortest first), as the joins of
// join_entries walk them.
struct RootCode {
  std::uint16_t reversed = 0;  // the code with its bits reversed, as the table is indexed
  std::uint8_t length = 0;     // bits of the code
  SymbolMeaning meaning;
};
struct RootCodes {
  std::array<RootCode, 288> codes;
  std::size_t count = 0;
};

// Builds `table` (decode_table_size entries) for the code with these `lengths` and a root of
// `root_bits`, and lists in `root_codes` its codes that fit the root. False when zlib refuses
// them: over-subscribed or incomplete. Only when `allow_sparse` does zlib take a lone code of
// one bit (the other codeword is then no symbol) or no code at all.
[[nodiscard]] bool build_decode_table(std::span<const std::uint8_t> lengths, MeaningOf meaning_of,
                                      bool allow_sparse, unsigned root_bits,
                                      std::span<TableEntry> table, RootCodes& root_codes);

// Joins entries of the literal/length table's root with what follows them where the root's
// bits hold that too: a literal with the literals after it in one entry, and a length with
// the distance table's entry for the distance after it (the length, the distance's code and
// its extra bits in one entry). The walk then needs the distance's value only where it could
// reach before the start of the output, and finds it again there.
// Each join is made code by code, writing only the entries it covers.
void join_entries(std::span<TableEntry> litlen_root, const RootCodes& litlen_codes,
                  const RootCodes& distance_codes);

}  // namespace crx
