// The deflate validator: walks a stream under rules at least as strict as zlib's, producing
// nothing.
#include "inflate/deflate_validator.h"

#include <array>
#include <bit>
#include <cstring>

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

constexpr unsigned kMaxCodeLength = 15;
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

// A decoded symbol, packed in 32 bits:
//   bits 0-7    code length in bits
//   bits 8-11   extra bits that follow
//   bit 12      kLengthSymbol: a length, a distance follows
//   bit 13      kSpecial: end of block, no symbol (see the value), or a code longer than
//               the table
//   bits 16-31  value: bytes produced (1 for a literal, the length base for a length), the
//               distance base, a code length symbol, or for kSpecial one of kNoSymbol,
//               kEndOfBlock, kLongCode
using Symbol = std::uint32_t;
constexpr Symbol kLengthSymbol = 1u << 12;
constexpr Symbol kSpecial = 1u << 13;
constexpr unsigned kNoSymbol = 0;
constexpr unsigned kEndOfBlock = 1;
constexpr unsigned kLongCode = 2;
constexpr Symbol make_symbol(Symbol flags, unsigned extra, unsigned value) {
  return (value << 16) | (extra << 8) | flags;
}
constexpr Symbol kInvalidSymbol = make_symbol(kSpecial, 0, kNoSymbol);
constexpr unsigned code_bits(Symbol e) {
  return e & 0xFF;
}
constexpr unsigned extra_bits(Symbol e) {
  return (e >> 8) & 0x0F;
}
constexpr unsigned symbol_value(Symbol e) {
  return e >> 16;
}

Symbol litlen_symbol(unsigned symbol) {
  if (symbol < kEndOfBlockSymbol) return make_symbol(0, 0, 1);
  if (symbol == kEndOfBlockSymbol) return make_symbol(kSpecial, 0, kEndOfBlock);
  const unsigned slot = symbol - kEndOfBlockSymbol - 1;
  if (slot >= kLengthBase.size()) return kInvalidSymbol;  // 286, 287
  return make_symbol(kLengthSymbol, kLengthExtra[slot], kLengthBase[slot]);
}
Symbol distance_symbol(unsigned symbol) {
  if (symbol >= kDistanceBase.size()) return kInvalidSymbol;  // 30, 31
  return make_symbol(0, kDistanceExtra[symbol], kDistanceBase[symbol]);
}
Symbol code_length_symbol(unsigned symbol) {
  return make_symbol(0, 0, symbol);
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
    if (end_ - next_ >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, next_, sizeof(word));
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      bits_ |= word << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return true;
    }
    if (!within_input()) return false;
    while (count_ <= 56) {
      if (next_ != end_) {
        bits_ |= static_cast<std::uint64_t>(*next_++) << count_;
      } else {
        ++padding_bytes_;
      }
      count_ += 8;
    }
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
  const std::uint8_t* begin_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  std::size_t padding_bytes_ = 0;
};

// A canonical Huffman code: a table indexed by the next kTableBits bits of the input for
// codes up to that long, and a bit-by-bit walk for the longer (rare) ones.
template <unsigned kTableBits, unsigned kSymbols>
class HuffmanCode {
 public:
  // False when zlib would refuse these code lengths: over-subscribed or incomplete. Only
  // when `allow_sparse` does zlib take a lone code of one bit (the other codeword is then
  // invalid) or no code at all (any use is then invalid).
  [[nodiscard]] bool build(std::span<const std::uint8_t> lengths, Symbol (*symbol_of)(unsigned),
                           bool allow_sparse) {
    count_.fill(0);
    for (const std::uint8_t length : lengths) ++count_[length];
    count_[0] = 0;
    int left = 1;
    unsigned max_length = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      left = left * 2 - count_[length];
      if (left < 0) return false;  // over-subscribed
      if (count_[length] != 0) max_length = length;
    }
    if (left > 0 && (max_length > 1 || !allow_sparse)) return false;  // incomplete

    std::array<std::uint16_t, kMaxCodeLength + 2> offset{};
    for (unsigned length = 1; length <= kMaxCodeLength; ++length)
      offset[length + 1] = static_cast<std::uint16_t>(offset[length] + count_[length]);
    for (unsigned symbol = 0; symbol < lengths.size(); ++symbol)
      if (lengths[symbol] != 0)
        sorted_[offset[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);

    table_.fill(kInvalidSymbol);
    unsigned code = 0;  // canonical code, most significant bit first
    std::size_t index = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      for (unsigned i = 0; i < count_[length]; ++i, ++code) {
        const unsigned symbol = sorted_[index++];
        symbols_[symbol] = symbol_of(symbol) | length;
        const unsigned reversed = reverse_bits(code, length);
        if (length <= kTableBits) {
          for (unsigned at = reversed; at < (1u << kTableBits); at += 1u << length)
            table_[at] = symbols_[symbol];
        } else {
          table_[reversed & ((1u << kTableBits) - 1)] = kLongCodeSymbol;
        }
      }
      code <<= 1;
    }
    return true;
  }

  // The table's entry for the code at the low end of `bits`: kLongCode for longer codes.
  [[nodiscard]] Symbol lookup(std::uint64_t bits) const {
    return table_[bits & ((1u << kTableBits) - 1)];
  }
  // The entry for the code at the low end of `bits` (at least 15 valid bits).
  [[nodiscard]] Symbol decode(std::uint64_t bits) const {
    const Symbol e = lookup(bits);
    if (e != kLongCodeSymbol) return e;
    // Walk the code bit by bit, as the canonical order permits.
    unsigned code = 0;
    unsigned first = 0;
    unsigned index = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      code |= static_cast<unsigned>(bits >> (length - 1)) & 1u;
      const unsigned count = count_[length];
      if (code - first < count) return symbols_[sorted_[index + code - first]];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return kInvalidSymbol;
  }

 private:
  static constexpr Symbol kLongCodeSymbol = make_symbol(kSpecial, 0, kLongCode);
  static unsigned reverse_bits(unsigned code, unsigned length) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    return reversed;
  }

  std::array<Symbol, (1u << kTableBits)> table_{};
  std::array<std::uint16_t, kMaxCodeLength + 1> count_{};
  std::array<std::uint16_t, kSymbols> sorted_{};
  std::array<Symbol, kSymbols> symbols_{};
};

// 11 bits for literals and lengths: with 10, more of the codes of pictures' row streams are
// longer than the table and walked bit by bit; a 12-bit table costs more to fill for each
// block than it saves (validate_deflate in bench/inflate_bench.cpp).
using LitlenCode = HuffmanCode<11, kLitlenSymbols>;
using DistanceCode = HuffmanCode<9, kDistanceSymbols>;
using CodeLengthCode = HuffmanCode<7, kCodeLengthSymbols>;

struct BlockCodes {
  LitlenCode litlen;
  DistanceCode distance;
};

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
    const bool complete = built.litlen.build(litlen, litlen_symbol, false) &&
                          built.distance.build(distance, distance_symbol, false);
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
  CodeLengthCode code_lengths;
  if (!code_lengths.build(code_length_lengths, code_length_symbol, false)) return false;

  const unsigned total = litlen_count + distance_count;
  std::array<std::uint8_t, kMaxLitlenCodes + kMaxDistanceCodes> lengths{};
  unsigned have = 0;
  while (have < total) {
    if (!in.refill()) return false;
    const Symbol e = code_lengths.decode(in.peek());
    if ((e & kSpecial) != 0) return false;
    in.drop(code_bits(e));
    const unsigned symbol = symbol_value(e);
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
  return codes.litlen.build(all.first(litlen_count), litlen_symbol, true) &&
         codes.distance.build(all.subspan(litlen_count), distance_symbol, true);
}

// Walks one block's symbols up to its end of block, counting what it would produce.
bool validate_coded_block(BitReader& reader, const BlockCodes& codes, std::uint64_t& produced,
                          std::uint64_t capacity) {
  BitReader in = reader;  // a local copy stays in registers
  std::uint64_t out = produced;
  constexpr Symbol kNotLiteral = kSpecial | kLengthSymbol;
  for (;;) {
    if (!in.refill()) return false;
    // Up to three literals per refill: 3 x 15 bits fit in the 56 bits it guarantees.
    Symbol e = codes.litlen.lookup(in.peek());
    if ((e & kNotLiteral) == 0) {
      in.drop(code_bits(e));
      ++out;
      e = codes.litlen.lookup(in.peek());
      if ((e & kNotLiteral) == 0) {
        in.drop(code_bits(e));
        ++out;
        e = codes.litlen.lookup(in.peek());
        if ((e & kNotLiteral) == 0) {
          in.drop(code_bits(e));
          ++out;
          continue;
        }
      }
    }
    if ((e & kSpecial) != 0) {
      e = codes.litlen.decode(in.peek());  // a long code, end of block, or no symbol
      if ((e & kSpecial) != 0) {
        if (symbol_value(e) != kEndOfBlock) return false;  // 286, 287, or no symbol
        in.drop(code_bits(e));
        break;
      }
      in.drop(code_bits(e));
      if ((e & kLengthSymbol) == 0) {
        ++out;
        continue;
      }
    } else {
      in.drop(code_bits(e));
    }
    // A length, then 5 + 15 + 13 bits at most.
    if (!in.refill()) return false;
    const unsigned length = symbol_value(e) + in.take(extra_bits(e));
    const Symbol d = codes.distance.decode(in.peek());
    if ((d & kSpecial) != 0) return false;  // 30, 31, or no symbol
    in.drop(code_bits(d));
    const unsigned distance = symbol_value(d) + in.take(extra_bits(d));
    if (distance > out) return false;  // before the start of the output
    out += length;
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
