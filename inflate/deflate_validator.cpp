// The deflate validator: walks a stream under rules at least as strict as zlib's, producing
// nothing.
#include "inflate/deflate_validator.h"

#include <array>
#include <bit>
#include <cstring>

#include "inflate/decode_table.h"

namespace crx {

namespace {

// The fast inflater accepts some code sets that zlib refuses (incomplete ones), so it is
// trusted only with streams this walk has passed: zlib inflates them to their end, and both
// inflaters give the same bytes.
//
// Deflate block layout (bits are taken from the least significant end of each byte;
// Huffman codes are packed starting from their most significant bit):
//   1 bit    BFINAL   set on the last block
//   2 bits   BTYPE    0 stored, 1 fixed codes, 2 dynamic codes, 3 invalid
//   stored:  up to the next byte boundary, then u16 LE LEN, u16 LE NLEN (LEN ^ 0xFFFF),
//            then LEN bytes
//   dynamic: 5 bits HLIT (literal/length codes - 257, at most 286 codes),
//            5 bits HDIST (distance codes - 1, at most 30 codes),
//            4 bits HCLEN (code length codes - 4), HCLEN x 3 bits of code length code
//            lengths in kCodeLengthOrder, then HLIT + HDIST code lengths coded with them
//            (0-15: a length, 16: the previous one 3-6 times, 17: zero 3-10 times,
//            18: zero 11-138 times)
//   fixed and dynamic: coded symbols up to end of block (256); a length symbol is
//            followed by its extra bits, a distance code and the distance's extra bits

constexpr unsigned kLitlenSymbols = 288;   // 286 and 287 exist only in fixed blocks, unused
constexpr unsigned kDistanceSymbols = 32;  // 30 and 31 likewise
constexpr unsigned kMaxLitlenCodes = 286;
constexpr unsigned kMaxDistanceCodes = 30;
constexpr unsigned kCodeLengthSymbols = 19;
constexpr unsigned kEndOfBlockSymbol = 256;
constexpr std::array<std::uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

using Kind = SymbolMeaning::Kind;

SymbolMeaning litlen_meaning(unsigned symbol) {
  if (symbol < kEndOfBlockSymbol) return {Kind::kLiteral, 0, symbol};
  if (symbol == kEndOfBlockSymbol) return {Kind::kEndOfBlock, 0, 0};
  const unsigned slot = symbol - kEndOfBlockSymbol - 1;
  if (slot >= kLengthBase.size()) return {};  // 286, 287
  return {Kind::kLength, kLengthExtra[slot], kLengthBase[slot]};
}
SymbolMeaning distance_meaning(unsigned symbol) {
  if (symbol >= kDistanceBase.size()) return {};  // 30, 31
  return {Kind::kDistance, kDistanceExtra[symbol], kDistanceBase[symbol]};
}
SymbolMeaning code_length_meaning(unsigned symbol) {
  return {Kind::kPlain, 0, symbol};
}

// Reads bits from the low end of a 64-bit buffer. Past the end of the input it reads
// zeros and counts them, so that a stream that needed them is refused at the end.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> in)
      : begin_(in.data()), next_(in.data()), end_(in.data() + in.size()) {}

  // Afterwards at least 56 bits are in the buffer. False once the bits taken so far went
  // past the end of the input.
  [[nodiscard]] bool refill() {
    if (end_ - next_ < 8) [[unlikely]] {
      *this = refilled_near_end(*this);
      return within_input();
    }
    std::uint64_t word = 0;
    std::memcpy(&word, next_, sizeof(word));
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    bits_ |= word << count_;
    next_ += (63 - count_) >> 3;
    count_ |= 56;
    return true;
  }
  [[nodiscard]] std::uint64_t peek() const { return bits_; }
  void drop(unsigned n) {
    bits_ >>= n;
    count_ -= n;
  }
  // n <= 32, and the buffer holds them.
  unsigned take(unsigned n) {
    const auto value = static_cast<unsigned>(bits_ & ((std::uint64_t{1} << n) - 1));
    drop(n);
    return value;
  }
  // Drops bits up to the next byte boundary of the input.
  void align_to_byte() { drop(count_ % 8); }
  // After align_to_byte: skips n whole bytes. False when the input has fewer.
  [[nodiscard]] bool skip_bytes(std::size_t n) {
    while (n > 0 && count_ >= 8) {
      drop(8);
      --n;
    }
    if (n == 0) return true;
    if (padding_bytes_ > 0 || static_cast<std::size_t>(end_ - next_) < n) return false;
    bits_ = 0;  // stale look-ahead of the bytes skipped
    next_ += n;
    return true;
  }
  // Whether every bit taken so far came from the input.
  [[nodiscard]] bool within_input() const { return count_ >= 8 * padding_bytes_; }
  // Bits taken so far.
  [[nodiscard]] std::uint64_t bits_used() const {
    return 8 * (static_cast<std::uint64_t>(next_ - begin_) + padding_bytes_) - count_;
  }
  // Bytes used so far, counting a partly used last byte.
  [[nodiscard]] std::size_t bytes_used() const {
    return static_cast<std::size_t>(next_ - begin_) + padding_bytes_ - count_ / 8;
  }

 private:
  // Out of line, and on a copy: the walk's loop keeps the reader in registers.
  [[gnu::noinline]] static BitReader refilled_near_end(BitReader reader) {
    if (!reader.within_input()) return reader;
    while (reader.count_ <= 56) {
      if (reader.next_ != reader.end_) {
        reader.bits_ |= static_cast<std::uint64_t>(*reader.next_++) << reader.count_;
      } else {
        ++reader.padding_bytes_;  // within_input() keeps its answer: count_ grows by 8 too
      }
      reader.count_ += 8;
    }
    return reader;
  }

  const std::uint8_t* begin_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  std::size_t padding_bytes_ = 0;
};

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

using LitlenTable = DecodeTable<12, kLitlenSymbols>;
using DistanceTable = DecodeTable<10, kDistanceSymbols>;
using CodeLengthTable = DecodeTable<7, kCodeLengthSymbols>;

struct BlockCodes {
  LitlenTable litlen;
  DistanceTable distance;
};

// Builds a block's two codes and joins them: false when zlib would refuse either.
bool build_block_codes(BlockCodes& codes, std::span<const std::uint8_t> litlen_lengths,
                       std::span<const std::uint8_t> distance_lengths, bool allow_sparse) {
  if (!codes.litlen.build(litlen_lengths, litlen_meaning, allow_sparse) ||
      !codes.distance.build(distance_lengths, distance_meaning, allow_sparse))
    return false;
  join_entries(codes.litlen.root(), codes.litlen.root_codes(), codes.distance.root_codes());
  return true;
}

// The codes of fixed blocks: 286, 287, 30 and 31 have codes but are invalid symbols. They
// are the same for every stream, so they are built once.
const BlockCodes& fixed_codes() {
  static const BlockCodes codes = [] {
    std::array<std::uint8_t, kLitlenSymbols> litlen{};
    for (unsigned s = 0; s < kLitlenSymbols; ++s)
      litlen[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    std::array<std::uint8_t, kDistanceSymbols> distance{};
    distance.fill(5);
    BlockCodes built;
    const bool complete = build_block_codes(built, litlen, distance, false);
    (void)complete;  // both fixed codes are complete by their definition
    return built;
  }();
  return codes;
}

// Reads a dynamic block's code lengths and builds its codes, as zlib checks them.
bool read_dynamic_codes(BitReader& in, BlockCodes& codes) {
  if (!in.refill()) return false;
  const unsigned litlen_count = in.take(5) + 257;     // HLIT
  const unsigned distance_count = in.take(5) + 1;     // HDIST
  const unsigned code_length_count = in.take(4) + 4;  // HCLEN
  if (litlen_count > kMaxLitlenCodes || distance_count > kMaxDistanceCodes) return false;

  std::array<std::uint8_t, kCodeLengthSymbols> code_length_lengths{};
  for (unsigned i = 0; i < code_length_count; ++i) {
    if (!in.refill()) return false;
    code_length_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in.take(3));
  }
  // zlib takes no incomplete code here. It does take an empty one, but then reads every
  // length as zero and refuses the block for lacking an end-of-block code.
  CodeLengthTable code_lengths;
  if (!code_lengths.build(code_length_lengths, code_length_meaning, false)) return false;

  const unsigned total = litlen_count + distance_count;
  std::array<std::uint8_t, kMaxLitlenCodes + kMaxDistanceCodes> lengths{};
  unsigned have = 0;
  while (have < total) {
    if (!in.refill()) return false;
    const TableEntry e = code_lengths.root_entry(in.peek());  // codes of 7 bits at most
    if ((e & kSpecialEntry) != 0) return false;
    in.drop(entry_bits(e));
    const unsigned symbol = entry_value(e);
    if (symbol < 16) {
      lengths[have++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    unsigned times = 0;
    if (symbol == 16) {
      if (have == 0) return false;  // nothing to repeat
      repeated = lengths[have - 1];
      times = 3 + in.take(2);
    } else if (symbol == 17) {
      times = 3 + in.take(3);
    } else {
      times = 11 + in.take(7);
    }
    if (times > total - have) return false;  // runs past the last code
    for (unsigned i = 0; i < times; ++i) lengths[have++] = repeated;
  }
  if (lengths[kEndOfBlockSymbol] == 0) return false;  // the block could not end
  const std::span<const std::uint8_t> all(lengths.data(), total);
  return build_block_codes(codes, all.first(litlen_count), all.subspan(litlen_count), true);
}

// Distances can reach before the start of the output only within its first 32 KiB.
constexpr std::uint64_t kWindowBytes = 32768;

// A length whose extra bits the table left to the walk, resolved as the table resolves the
// others.
TableEntry resolved_length(TableEntry e, std::uint64_t bits) {
  const unsigned length_bits = entry_bits(e);
  return (entry_value_plus_extra(e, bits) << 16) | kMatchEntry | kDistanceFollows |
         (length_bits << 8) | length_bits;
}

// The entry of the distance whose code is at the low end of `bits`: no symbol for 30, 31 or
// a codeword the code lacks.
TableEntry distance_entry(const DistanceTable& table, std::uint64_t bits) {
  const TableEntry d = table.root_entry(bits);
  if ((d & kSubtable) == 0) return d;
  return table.subtable_entry(d, bits);
}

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
  BitReader in(blocks);
  BlockCodes dynamic_codes;
  std::uint64_t produced = 0;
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
      if ((length ^ 0xFFFF) != inverse) return std::nullopt;
      if (!in.skip_bytes(length)) return std::nullopt;
      produced += length;
      if (produced > capacity) return std::nullopt;
      continue;
    }
    if (type == 3) return std::nullopt;
    if (type == 2 && !read_dynamic_codes(in, dynamic_codes)) return std::nullopt;
    const BlockCodes& codes = type == 1 ? fixed_codes() : dynamic_codes;
    if (!validate_coded_block(in, codes, produced, capacity)) return std::nullopt;
  }
  if (!in.within_input()) return std::nullopt;
  return DeflateExtent{in.bytes_used(), produced, final_flag_bit, in.bits_used()};
}

}  // namespace crx
