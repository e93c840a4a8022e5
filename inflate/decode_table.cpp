// Decode tables of canonical Huffman codes, built as zlib checks the code lengths.
#include "inflate/decode_table.h"

#include <algorithm>
#include <array>
#include <bit>

namespace crx {

namespace {

using Kind = SymbolMeaning::Kind;

// Codes are packed starting from their most significant bit, and the input is read from the
// least significant end, so the table is indexed by codes with their bits reversed.
//
// The next canonical code of `length` bits, bit-reversed: set the highest clear bit and clear
// the set bits above it. The code after the last of a complete code set does not exist.
unsigned next_reversed_code(unsigned reversed, unsigned length) {
  const unsigned clear = reversed ^ ((1u << length) - 1);
  if (clear == 0) return reversed;
  const unsigned bit = 1u << (std::bit_width(clear) - 1);
  return (reversed & (bit - 1)) | bit;
}

TableEntry plain_entry(unsigned bits, TableEntry flags, unsigned value) {
  return (value << 16) | flags | bits;
}

// The entry of a code of `length` bits, its extra bits left to the walk.
TableEntry entry_of(const SymbolMeaning& meaning, unsigned length) {
  switch (meaning.kind) {
    case Kind::kLiteral:
      return plain_entry(length, 0, 1);
    case Kind::kLiteralByte:
      return plain_entry(length, 1u << kLiteralCountShift, meaning.value);
    case Kind::kPlain:
      return plain_entry(length, 0, meaning.value);
    case Kind::kEndOfBlock:
      return plain_entry(length, kSpecialEntry | kEndOfBlockEntry | (length << 8), 0);
    case Kind::kLength:
      return plain_entry(length + meaning.extra_bits, kSpecialEntry | kExtraFollow | (length << 8),
                         meaning.value);
    case Kind::kDistance:
      return plain_entry(length + meaning.extra_bits, length << 8, meaning.value);
    case Kind::kNone:
      break;
  }
  return plain_entry(length, kNoSymbolEntry, 0);
}

void fill(std::span<TableEntry> table, std::size_t first, std::size_t step, std::size_t end,
          TableEntry e) {
  for (std::size_t at = first; at < end; at += step) table[at] = e;
}

// A length whose code and extra bits fit the root: one entry per value of its extra bits,
// each with the whole length.
void fill_resolved_length(std::span<TableEntry> root, unsigned reversed, unsigned length,
                          const SymbolMeaning& meaning) {
  const unsigned bits = length + meaning.extra_bits;
  for (unsigned extra = 0; extra < (1u << meaning.extra_bits); ++extra)
    fill(root, reversed | (extra << length), std::size_t{1} << bits, root.size(),
         plain_entry(bits, kMatchEntry | kDistanceFollows | (bits << 8), meaning.value + extra));
}

}  // namespace

bool build_decode_table(std::span<const std::uint8_t> lengths, MeaningOf meaning_of,
                        bool allow_sparse, unsigned root_bits, std::span<TableEntry> table,
                        RootCodes& root_codes) {
  std::array<std::uint16_t, kMaxCodeBits + 1> count{};
  for (const std::uint8_t length : lengths) ++count[length];
  count[0] = 0;
  int left = 1;
  unsigned max_length = 0;
  for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
    left = left * 2 - count[length];
    if (left < 0) return false;  // over-subscribed
    if (count[length] != 0) max_length = length;
  }
  if (left > 0 && (max_length > 1 || !allow_sparse)) return false;  // incomplete

  // The symbols in canonical order: by code length, then by symbol.
  std::array<std::uint16_t, kMaxCodeBits + 2> offset{};
  for (unsigned length = 1; length <= kMaxCodeBits; ++length)
    offset[length + 1] = static_cast<std::uint16_t>(offset[length] + count[length]);
  std::array<std::uint16_t, 320> sorted{};
  for (unsigned symbol = 0; symbol < lengths.size(); ++symbol)
    if (lengths[symbol] != 0)
      sorted[offset[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);

  const std::size_t root_size = std::size_t{1} << root_bits;
  const std::span<TableEntry> root = table.first(root_size);
  const unsigned sub_bits = max_length > root_bits ? max_length - root_bits : 0;
  // A complete code covers every entry; only a sparse one leaves some with no symbol.
  if (left > 0) std::fill(root.begin(), root.end(), kNoSymbolEntry);
  std::size_t next_subtable = root_size;
  std::size_t subtable = 0;
  std::size_t subtable_prefix = root_size;  // none yet
  unsigned reversed = 0;
  std::size_t index = 0;
  root_codes.count = 0;
  for (unsigned length = 1; length <= max_length; ++length) {
    for (unsigned i = 0; i < count[length]; ++i) {
      const SymbolMeaning meaning = meaning_of(sorted[index++]);
      if (length <= root_bits)
        root_codes.codes[root_codes.count++] = {static_cast<std::uint16_t>(reversed),
                                                static_cast<std::uint8_t>(length), meaning};
      if (meaning.kind == Kind::kLength && length + meaning.extra_bits <= root_bits) {
        fill_resolved_length(root, reversed, length, meaning);
      } else if (length <= root_bits) {
        fill(root, reversed, std::size_t{1} << length, root_size, entry_of(meaning, length));
      } else {
        // Longer codes sharing their first root_bits bits are neighbours in canonical order,
        // so each subtable is made whole before the next.
        const std::size_t prefix = reversed & (root_size - 1);
        if (prefix != subtable_prefix) {
          subtable_prefix = prefix;
          subtable = next_subtable;
          next_subtable += std::size_t{1} << sub_bits;
          std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(subtable),
                      std::size_t{1} << sub_bits, kNoSymbolEntry);
          root[prefix] = plain_entry(0, kSpecialEntry | kSubtable | (sub_bits << 8),
                                     static_cast<unsigned>(subtable));
        }
        fill(table, subtable + (reversed >> root_bits), std::size_t{1} << (length - root_bits),
             subtable + (std::size_t{1} << sub_bits), entry_of(meaning, length));
      }
      reversed = next_reversed_code(reversed, length);
    }
  }
  return true;
}

void join_entries(std::span<TableEntry> litlen_root, const RootCodes& litlen_codes,
                  const RootCodes& distance_codes) {
  const auto root_bits = static_cast<unsigned>(std::bit_width(litlen_root.size()) - 1);
  const std::span<const RootCode> litlen(litlen_codes.codes.data(), litlen_codes.count);
  const std::span<const RootCode> distances(distance_codes.codes.data(), distance_codes.count);
  for (const RootCode& first : litlen) {
    const SymbolMeaning& meaning = first.meaning;
    if (meaning.kind == Kind::kLiteral || meaning.kind == Kind::kLiteralByte) {
      // Two literals, the second code after the first.
      for (const RootCode& second : litlen) {
        const unsigned bits = first.length + second.length;
        if (bits > root_bits) break;  // and so are all the codes after it
        if (second.meaning.kind != meaning.kind) continue;
        const TableEntry pair = meaning.kind == Kind::kLiteral
                                    ? plain_entry(bits, 0, 2)
                                    : plain_entry(bits, 2u << kLiteralCountShift,
                                                  meaning.value | (second.meaning.value << 8));
        fill(litlen_root, first.reversed | (unsigned{second.reversed} << first.length),
             std::size_t{1} << bits, litlen_root.size(), pair);
      }
    } else if (meaning.kind == Kind::kLength) {
      // Each value of the length's extra bits, then the code of the distance after it.
      const unsigned length_bits = first.length + meaning.extra_bits;
      if (length_bits >= root_bits) continue;
      for (unsigned extra = 0; extra < (1u << meaning.extra_bits); ++extra) {
        const unsigned at = first.reversed | (extra << first.length);
        for (const RootCode& distance : distances) {
          const unsigned bits = length_bits + distance.length;
          if (bits > root_bits) break;
          if (distance.meaning.kind != Kind::kDistance) continue;  // 30, 31
          fill(litlen_root, at | (unsigned{distance.reversed} << length_bits),
               std::size_t{1} << bits, litlen_root.size(),
               plain_entry(bits + distance.meaning.extra_bits, kMatchEntry | (length_bits << 8),
                           meaning.value + extra));
        }
      }
    }
  }
}

}  // namespace crx
