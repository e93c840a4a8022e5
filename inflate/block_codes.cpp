// The codes of a deflate block, read from its header and checked as zlib checks them.
#include "inflate/block_codes.h"

#include <array>

namespace crx {

namespace {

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

constexpr unsigned kMaxLitlenCodes = 286;
constexpr unsigned kMaxDistanceCodes = 30;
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

// For the inflater a literal's entry holds its byte.
SymbolMeaning valued_litlen_meaning(unsigned symbol) {
  if (symbol < kEndOfBlockSymbol) return {Kind::kLiteralByte, 0, symbol};
  return litlen_meaning(symbol);
}
MeaningOf litlen_meaning_of(Literals literals) {
  return literals == Literals::kValued ? valued_litlen_meaning : litlen_meaning;
}

using CodeLengthTable = DecodeTable<7, kCodeLengthSymbols>;

// Builds a block's two codes and joins them: false when zlib would refuse either.
bool build_block_codes(BlockCodes& codes, std::span<const std::uint8_t> litlen_lengths,
                       std::span<const std::uint8_t> distance_lengths, bool allow_sparse,
                       Literals literals) {
  if (!codes.litlen.build(litlen_lengths, litlen_meaning_of(literals), allow_sparse) ||
      !codes.distance.build(distance_lengths, distance_meaning, allow_sparse))
    return false;
  join_entries(codes.litlen.root(), codes.litlen.root_codes(), codes.distance.root_codes());
  return true;
}

// The codes of fixed blocks: 286, 287, 30 and 31 have codes but are invalid symbols. They
// are the same for every stream, so they are built once.
BlockCodes make_fixed_codes(Literals literals) {
  std::array<std::uint8_t, kLitlenSymbols> litlen{};
  for (unsigned s = 0; s < kLitlenSymbols; ++s)
    litlen[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  std::array<std::uint8_t, kDistanceSymbols> distance{};
  distance.fill(5);
  BlockCodes built;
  const bool complete = build_block_codes(built, litlen, distance, false, literals);
  (void)complete;  // both fixed codes are complete by their definition
  return built;
}

}  // namespace

const BlockCodes& fixed_codes(Literals literals) {
  static const BlockCodes counted = make_fixed_codes(Literals::kCounted);
  static const BlockCodes valued = make_fixed_codes(Literals::kValued);
  return literals == Literals::kValued ? valued : counted;
}

bool read_dynamic_codes(BitReader& in, BlockCodes& codes, Literals literals) {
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
  return build_block_codes(codes, all.first(litlen_count), all.subspan(litlen_count), true,
                           literals);
}

}  // namespace crx
