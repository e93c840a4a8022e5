// Inflation of zlib streams into a buffer of known size: a fast inflater, checked against zlib.
#include "crx/inflate.h"

#include <isa-l/igzip_lib.h>
#include <pthread.h>
#include <zlib.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace crx {

namespace {

// zlib stream layout:
//   offset 0   u8      CMF: bits 0-3 CM (8 = deflate), bits 4-7 CINFO (window log2 - 8, at most 7)
//   offset 1   u8      FLG: bits 0-4 FCHECK (CMF * 256 + FLG is a multiple of 31),
//                      bit 5 FDICT (a preset dictionary is needed), bits 6-7 FLEVEL (unused)
//   offset 2   ...     raw deflate blocks, up to and including the one with BFINAL set
//   then       u32 BE  ADLER32 of the inflated bytes; zlib compares it only when all four bytes
//                      are there, so a stream cut at or inside the trailer still inflates fully
constexpr std::size_t kZlibHeaderSize = 2;
constexpr std::size_t kAdler32Size = 4;
constexpr unsigned kCmDeflate = 8;
constexpr unsigned kMaxCinfo = 7;
constexpr unsigned kFdict = 1u << 5;

// The header checks zlib's inflate makes before the first block.
bool zlib_header_ok(std::span<const std::uint8_t> in) {
  if (in.size() < kZlibHeaderSize) return false;
  const unsigned cmf = in[0];
  const unsigned flg = in[1];
  if ((cmf & 0x0F) != kCmDeflate) return false;   // CM
  if ((cmf >> 4) > kMaxCinfo) return false;       // CINFO
  if ((cmf * 256 + flg) % 31 != 0) return false;  // FCHECK
  return (flg & kFdict) == 0;                     // FDICT: zlib stops, asking for it
}

std::uint32_t get_be32_unchecked(std::span<const std::uint8_t> b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

// Below this output size the fast path, checked in line, gains nothing over zlib; from it
// on the check runs on a second thread, whose start costs far less than the work it saves.
constexpr std::size_t kFastPathBytes = std::size_t{128} << 10;

// ---------------------------------------------------------------------------------------
// The check. The fast inflater accepts some code sets that zlib refuses (incomplete ones),
// so every stream is first walked block by block, symbol by symbol, without producing any
// output, under rules at least as strict as zlib's. Only a stream that passes is handed to
// the fast inflater: zlib inflates it to its end, so both give the same bytes.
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
using Entry = std::uint32_t;
constexpr Entry kLengthSymbol = 1u << 12;
constexpr Entry kSpecial = 1u << 13;
constexpr unsigned kNoSymbol = 0;
constexpr unsigned kEndOfBlock = 1;
constexpr unsigned kLongCode = 2;
constexpr Entry make_entry(Entry flags, unsigned extra, unsigned value) {
  return (value << 16) | (extra << 8) | flags;
}
constexpr Entry kNoSymbolEntry = make_entry(kSpecial, 0, kNoSymbol);
constexpr unsigned entry_length(Entry e) {
  return e & 0xFF;
}
constexpr unsigned entry_extra(Entry e) {
  return (e >> 8) & 0x0F;
}
constexpr unsigned entry_value(Entry e) {
  return e >> 16;
}

Entry litlen_entry(unsigned symbol) {
  if (symbol < kEndOfBlockSymbol) return make_entry(0, 0, 1);
  if (symbol == kEndOfBlockSymbol) return make_entry(kSpecial, 0, kEndOfBlock);
  const unsigned slot = symbol - kEndOfBlockSymbol - 1;
  if (slot >= kLengthBase.size()) return kNoSymbolEntry;  // 286, 287
  return make_entry(kLengthSymbol, kLengthExtra[slot], kLengthBase[slot]);
}
Entry distance_entry(unsigned symbol) {
  if (symbol >= kDistanceBase.size()) return kNoSymbolEntry;  // 30, 31
  return make_entry(0, kDistanceExtra[symbol], kDistanceBase[symbol]);
}
Entry code_length_entry(unsigned symbol) {
  return make_entry(0, 0, symbol);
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
  [[nodiscard]] bool build(std::span<const std::uint8_t> lengths, Entry (*entry_of)(unsigned),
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

    table_.fill(kNoSymbolEntry);
    unsigned code = 0;  // canonical code, most significant bit first
    std::size_t index = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      for (unsigned i = 0; i < count_[length]; ++i, ++code) {
        const unsigned symbol = sorted_[index++];
        entries_[symbol] = entry_of(symbol) | length;
        const unsigned reversed = reverse_bits(code, length);
        if (length <= kTableBits) {
          for (unsigned at = reversed; at < (1u << kTableBits); at += 1u << length)
            table_[at] = entries_[symbol];
        } else {
          table_[reversed & ((1u << kTableBits) - 1)] = kLongCodeEntry;
        }
      }
      code <<= 1;
    }
    return true;
  }

  // The table's entry for the code at the low end of `bits`: kLongCode for longer codes.
  [[nodiscard]] Entry lookup(std::uint64_t bits) const {
    return table_[bits & ((1u << kTableBits) - 1)];
  }
  // The entry for the code at the low end of `bits` (at least 15 valid bits).
  [[nodiscard]] Entry decode(std::uint64_t bits) const {
    const Entry e = lookup(bits);
    if (e != kLongCodeEntry) return e;
    // Walk the code bit by bit, as the canonical order permits.
    unsigned code = 0;
    unsigned first = 0;
    unsigned index = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      code |= static_cast<unsigned>(bits >> (length - 1)) & 1u;
      const unsigned count = count_[length];
      if (code - first < count) return entries_[sorted_[index + code - first]];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return kNoSymbolEntry;
  }

 private:
  static constexpr Entry kLongCodeEntry = make_entry(kSpecial, 0, kLongCode);
  static unsigned reverse_bits(unsigned code, unsigned length) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    return reversed;
  }

  std::array<Entry, (1u << kTableBits)> table_{};
  std::array<std::uint16_t, kMaxCodeLength + 1> count_{};
  std::array<std::uint16_t, kSymbols> sorted_{};
  std::array<Entry, kSymbols> entries_{};
};

using LitlenCode = HuffmanCode<10, kLitlenSymbols>;
using DistanceCode = HuffmanCode<9, kDistanceSymbols>;
using CodeLengthCode = HuffmanCode<7, kCodeLengthSymbols>;

struct BlockCodes {
  LitlenCode litlen;
  DistanceCode distance;
};

// The codes of fixed blocks: 286, 287, 30 and 31 have codes but are invalid symbols.
bool build_fixed(BlockCodes& codes) {
  std::array<std::uint8_t, kLitlenSymbols> litlen{};
  for (unsigned s = 0; s < kLitlenSymbols; ++s)
    litlen[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  std::array<std::uint8_t, kDistanceSymbols> distance{};
  distance.fill(5);
  return codes.litlen.build(litlen, litlen_entry, false) &&
         codes.distance.build(distance, distance_entry, false);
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
  if (!code_lengths.build(code_length_lengths, code_length_entry, false)) return false;

  const unsigned total = litlen_count + distance_count;
  std::array<std::uint8_t, kMaxLitlenCodes + kMaxDistanceCodes> lengths{};
  unsigned have = 0;
  while (have < total) {
    if (!in.refill()) return false;
    const Entry e = code_lengths.decode(in.peek());
    if ((e & kSpecial) != 0) return false;
    in.drop(entry_length(e));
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
  return codes.litlen.build(all.first(litlen_count), litlen_entry, true) &&
         codes.distance.build(all.subspan(litlen_count), distance_entry, true);
}

// Walks one block's symbols up to its end of block, counting what it would produce.
bool skim_coded_block(BitReader& reader, const BlockCodes& codes, std::uint64_t& produced,
                      std::uint64_t capacity) {
  BitReader in = reader;  // a local copy stays in registers
  std::uint64_t out = produced;
  constexpr Entry kNotLiteral = kSpecial | kLengthSymbol;
  for (;;) {
    if (!in.refill()) return false;
    // Up to three literals per refill: 3 x 15 bits fit in the 56 bits it guarantees.
    Entry e = codes.litlen.lookup(in.peek());
    if ((e & kNotLiteral) == 0) {
      in.drop(entry_length(e));
      ++out;
      e = codes.litlen.lookup(in.peek());
      if ((e & kNotLiteral) == 0) {
        in.drop(entry_length(e));
        ++out;
        e = codes.litlen.lookup(in.peek());
        if ((e & kNotLiteral) == 0) {
          in.drop(entry_length(e));
          ++out;
          continue;
        }
      }
    }
    if ((e & kSpecial) != 0) {
      e = codes.litlen.decode(in.peek());  // a long code, end of block, or no symbol
      if ((e & kSpecial) != 0) {
        if (entry_value(e) != kEndOfBlock) return false;  // 286, 287, or no symbol
        in.drop(entry_length(e));
        break;
      }
      in.drop(entry_length(e));
      if ((e & kLengthSymbol) == 0) {
        ++out;
        continue;
      }
    } else {
      in.drop(entry_length(e));
    }
    // A length, then 5 + 15 + 13 bits at most.
    if (!in.refill()) return false;
    const unsigned length = entry_value(e) + in.take(entry_extra(e));
    const Entry d = codes.distance.decode(in.peek());
    if ((d & kSpecial) != 0) return false;  // 30, 31, or no symbol
    in.drop(entry_length(d));
    const unsigned distance = entry_value(d) + in.take(entry_extra(d));
    if (distance > out) return false;  // before the start of the output
    out += length;
  }
  // Checked once per block: a block cannot run on past the end of the input.
  reader = in;
  produced = out;
  return produced <= capacity;
}

struct Skimmed {
  std::size_t blocks_size;  // bytes of deflate data, up to the end of the final block
  std::uint64_t produced;   // bytes they inflate to
};

// Walks the deflate blocks. Returns nothing unless zlib would inflate them to the end of
// the final block without any error, into `capacity` bytes.
std::optional<Skimmed> skim_deflate(std::span<const std::uint8_t> blocks, std::uint64_t capacity) {
  BitReader in(blocks);
  BlockCodes codes;
  std::uint64_t produced = 0;
  bool final_block = false;
  while (!final_block) {
    if (!in.refill()) return std::nullopt;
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
    if (type == 1) {
      if (!build_fixed(codes)) return std::nullopt;
    } else if (type == 2) {
      if (!read_dynamic_codes(in, codes)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (!skim_coded_block(in, codes, produced, capacity)) return std::nullopt;
  }
  if (!in.within_input()) return std::nullopt;
  return Skimmed{in.bytes_used(), produced};
}

// Runs skim_deflate on a second thread while the caller inflates: the two take about as
// long, so a large stream costs the time of one. Where no thread can be had, result()
// runs it in line.
class BackgroundSkim {
 public:
  BackgroundSkim(std::span<const std::uint8_t> blocks, std::uint64_t capacity)
      : blocks_(blocks), capacity_(capacity) {
    running_ = pthread_create(&thread_, nullptr, &BackgroundSkim::run, this) == 0;
  }
  BackgroundSkim(const BackgroundSkim&) = delete;
  BackgroundSkim& operator=(const BackgroundSkim&) = delete;
  ~BackgroundSkim() { (void)result(); }

  [[nodiscard]] std::optional<Skimmed> result() {
    if (running_) {
      (void)pthread_join(thread_, nullptr);
      running_ = false;
    } else if (!done_) {
      result_ = skim_deflate(blocks_, capacity_);
    }
    done_ = true;
    return result_;
  }

 private:
  static void* run(void* self) {
    auto* job = static_cast<BackgroundSkim*>(self);
    job->result_ = skim_deflate(job->blocks_, job->capacity_);
    return nullptr;
  }

  std::span<const std::uint8_t> blocks_;
  std::uint64_t capacity_;
  std::optional<Skimmed> result_;
  pthread_t thread_{};
  bool running_ = false;
  bool done_ = false;
};

// ---------------------------------------------------------------------------------------

struct InflateStateDeleter {
  void operator()(inflate_state* p) const { std::free(p); }
};

// The fast inflater counts input and output in 32 bits.
constexpr std::size_t kMaxFastBytes = std::numeric_limits<std::uint32_t>::max();

using InflateState = std::unique_ptr<inflate_state, InflateStateDeleter>;

// The fast inflater's state, set to read the raw deflate `blocks` (at most 2^32 - 1 bytes):
// about 90 KB of decoding tables and history, from the heap and without exceptions. Null
// when the memory cannot be had.
InflateState start_raw_inflate(std::span<const std::uint8_t> blocks) {
  InflateState state(static_cast<inflate_state*>(std::calloc(1, sizeof(inflate_state))));
  if (!state) return state;
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_DEFLATE;  // raw blocks: the zlib header and trailer are checked here
  // The inflater only reads through next_in; its C interface lacks the const.
  state->next_in = const_cast<std::uint8_t*>(blocks.data());
  state->avail_in = static_cast<std::uint32_t>(blocks.size());
  return state;
}

// Inflates raw deflate blocks with the fast inflater. Returns the bytes produced and the
// bytes of input used, or nothing when it reports anything but a finished stream.
std::optional<Skimmed> inflate_blocks_fast(std::span<std::uint8_t> out,
                                           std::span<const std::uint8_t> blocks) {
  const InflateState state = start_raw_inflate(blocks);
  if (!state) return std::nullopt;
  state->next_out = out.data();
  state->avail_out = static_cast<std::uint32_t>(out.size());
  if (isal_inflate_stateless(state.get()) != ISAL_DECOMP_OK) return std::nullopt;
  if (state->block_state != ISAL_BLOCK_FINISH || state->read_in_length < 0) return std::nullopt;
  // What was taken, less whole bytes still unread in its bit buffer.
  const std::size_t taken = blocks.size() - state->avail_in;
  const std::size_t unread = static_cast<std::size_t>(state->read_in_length) / 8;
  if (unread > taken) return std::nullopt;
  return Skimmed{taken - unread, state->total_out};
}

// What zlib's uncompress leaves: it writes only the bytes it produced, and its length
// argument ends as the count of those bytes, whatever the result code.
std::size_t inflate_with_uncompress(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
  uLongf produced = out.size();
  (void)uncompress(out.data(), &produced, in.data(), in.size());
  return produced;
}

}  // namespace

std::optional<std::size_t> inflate_fast(std::span<std::uint8_t> out,
                                        std::span<const std::uint8_t> in) {
  if (out.empty()) return 0;  // what uncompress reports, whatever the stream
  if (!zlib_header_ok(in)) return std::nullopt;
  const std::span<const std::uint8_t> blocks = in.subspan(kZlibHeaderSize);
  if (out.size() > kMaxFastBytes || blocks.size() > kMaxFastBytes) return std::nullopt;

  std::optional<Skimmed> expected;
  std::optional<Skimmed> inflated;
  if (out.size() >= kFastPathBytes) {
    BackgroundSkim check(blocks, out.size());
    inflated = inflate_blocks_fast(out, blocks);
    expected = check.result();
  } else {
    expected = skim_deflate(blocks, out.size());
    if (!expected) return std::nullopt;
    inflated = inflate_blocks_fast(out, blocks);
  }
  if (!expected || !inflated || inflated->blocks_size != expected->blocks_size ||
      inflated->produced != expected->produced)
    return std::nullopt;
  const auto produced = static_cast<std::size_t>(inflated->produced);

  // With the whole trailer present zlib compares it; with less it just runs out of input
  // after producing everything. Bytes after the trailer are never read. A checksum that
  // disagrees is left to zlib: it is also the last guard against the two inflaters
  // disagreeing on a stream that an encoder wrote.
  if (blocks.size() - expected->blocks_size >= kAdler32Size) {
    const std::uint32_t stored = get_be32_unchecked(blocks, expected->blocks_size);
    if (isal_adler32(1, out.data(), produced) != stored) return std::nullopt;
  }
  // The inflater may have stored scratch bytes past the end of its output.
  if (produced < out.size()) std::memset(out.data() + produced, 0, out.size() - produced);
  return produced;
}

std::optional<std::size_t> inflate_fast_in_slices(std::span<const std::uint8_t> in,
                                                  std::uint64_t capacity,
                                                  std::span<std::uint8_t> window,
                                                  const SliceConsumer& consume) {
  if (!zlib_header_ok(in)) return std::nullopt;
  const std::span<const std::uint8_t> blocks = in.subspan(kZlibHeaderSize);
  if (capacity > kMaxFastBytes || blocks.size() > kMaxFastBytes || window.size() > kMaxFastBytes)
    return std::nullopt;

  BackgroundSkim check(blocks, capacity);
  // The state also keeps the last 32 KB of output, which the window need not keep.
  const InflateState state = start_raw_inflate(blocks);
  if (!state) return std::nullopt;

  std::uint64_t produced = 0;
  std::uint32_t adler = 1;
  std::size_t held = 0;  // bytes at the front of the window that the consumer left
  while (state->block_state != ISAL_BLOCK_FINISH) {
    // At `capacity` one byte more is asked for: a stream that still gives one is longer
    // than the buffer uncompress would fill, and is left to zlib.
    const bool full = produced == capacity;
    std::uint8_t beyond = 0;
    const std::size_t room = full ? 1
                                  : static_cast<std::size_t>(std::min<std::uint64_t>(
                                        window.size() - held, capacity - produced));
    if (room == 0) return std::nullopt;  // the consumer takes nothing from a full window
    state->next_out = full ? &beyond : window.data() + held;
    state->avail_out = static_cast<std::uint32_t>(room);
    if (isal_inflate(state.get()) != ISAL_DECOMP_OK) return std::nullopt;
    const std::size_t got = room - state->avail_out;
    if (full && got > 0) return std::nullopt;
    // No progress before the end: the input ran out (a cut stream).
    if (got == 0 && state->block_state != ISAL_BLOCK_FINISH) return std::nullopt;
    if (got == 0) break;
    adler = isal_adler32(adler, window.data() + held, got);
    produced += got;
    const std::size_t filled = held + got;
    const std::size_t used = consume(window.first(filled));
    held = filled - used;
    if (held > 0 && used > 0) std::memmove(window.data(), window.data() + used, held);
  }

  // Where the deflate data ended, as in inflate_blocks_fast(); then the same checks as
  // inflate_fast() makes.
  if (state->read_in_length < 0) return std::nullopt;
  const std::size_t taken = blocks.size() - state->avail_in;
  const std::size_t unread = static_cast<std::size_t>(state->read_in_length) / 8;
  if (unread > taken) return std::nullopt;
  const std::optional<Skimmed> expected = check.result();
  if (!expected || taken - unread != expected->blocks_size || produced != expected->produced)
    return std::nullopt;
  if (blocks.size() - expected->blocks_size >= kAdler32Size &&
      adler != get_be32_unchecked(blocks, expected->blocks_size))
    return std::nullopt;
  return static_cast<std::size_t>(produced);
}

std::size_t inflate_zlib(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
  // uncompress inflates nothing into an empty buffer, and reports 0 bytes.
  if (out.empty()) return 0;
  // Small buffers go to zlib, and so do headers it refuses before writing a byte.
  if (out.size() >= kFastPathBytes && zlib_header_ok(in)) {
    if (const std::optional<std::size_t> produced = inflate_fast(out, in)) return *produced;
  }

  // The fast attempt may have written anywhere in `out`, and `out` need not have arrived
  // zeroed. zlib overwrites what it produces; the rest is cleared.
  const std::size_t produced = inflate_with_uncompress(out, in);
  if (produced < out.size()) std::memset(out.data() + produced, 0, out.size() - produced);
  return produced;
}

}  // namespace crx
