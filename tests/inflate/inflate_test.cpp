// Tests of inflation against zlib's uncompress: valid, cut, damaged and hand-made streams.
#include "inflate/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "inflate/deflate_validator.h"
#include "inflate/slice_window.h"
#include "inflate/strict_inflate.h"
#include "inflate/uncompress.h"
#include "inflate/zlib_inflate.h"
#include "testing/collecting_sink.h"
#include "testing/crx_encoder.h"
#include "testing/sample_pictures.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lengths = std::vector<std::uint8_t>;

// From this output size on inflate_zlib takes its fast path (the strict inflater);
// smaller buffers go to zlib directly, and inflate_fast is called on its own.
constexpr std::size_t kLarge = kFastPathBytes;

// ---------------------------------------------------------------------------------------
// Comparison with zlib

// What zlib makes of a stream inflated into a zero-filled buffer of `out_size` bytes:
// uncompress's bytes, length and return code, and the verdict of inflate itself (as the
// fallback reports it, checked here against uncompress).
struct Reference {
  Bytes bytes;
  std::size_t length = 0;
  int result = Z_OK;
  bool damaged = false;
};

Reference with_uncompress(const Bytes& stream, std::size_t out_size) {
  Reference r{Bytes(out_size, 0)};
  const Uncompressed u = zlib_uncompress(r.bytes, stream);
  r.length = u.length;
  r.result = u.result;
  if (out_size > 0) {
    Bytes again(out_size, 0);
    SliceWindow window{again, SliceSink{}};
    const std::optional<Inflated> zlib = inflate_with_zlib(stream, out_size, window);
    EXPECT_TRUE(zlib && zlib->length == r.length && again == r.bytes)
        << "zlib's inflate, driven as uncompress drives it, differs from uncompress";
    if (zlib) r.damaged = zlib->damaged;
  }
  // A data error is one of the reasons uncompress gives Z_DATA_ERROR; a stream it inflates
  // cleanly has none.
  EXPECT_TRUE(!r.damaged || r.result == Z_DATA_ERROR)
      << "damaged, yet uncompress gave " << r.result;
  EXPECT_TRUE(r.result != Z_OK || !r.damaged) << "damaged, yet uncompress took it";
  return r;
}

// inflate_zlib and sliced inflation must leave exactly what uncompress leaves, and zlib's
// verdict, and so must inflate_fast wherever it takes the stream. Returns whether
// inflate_fast took it.
bool expect_like_zlib(const Bytes& stream, std::size_t out_size) {
  const Reference want = with_uncompress(stream, out_size);
  Bytes got(out_size, 0);
  const Inflated whole = inflate_zlib(got, stream);
  EXPECT_EQ(whole.length, want.length);
  EXPECT_EQ(whole.damaged, want.damaged);
  EXPECT_TRUE(got == want.bytes) << "inflate_zlib's bytes differ from zlib's";

  Bytes fast(out_size, 0);
  const std::optional<Inflated> fast_result = inflate_fast(fast, stream);
  if (fast_result) {
    EXPECT_EQ(fast_result->length, want.length);
    EXPECT_EQ(fast_result->damaged, want.damaged);
    EXPECT_TRUE(fast == want.bytes) << "inflate_fast's bytes differ from zlib's";
  }

  for (const std::size_t leave : {std::size_t{0}, std::size_t{37}}) {
    Bytes kept(out_size, 0);
    test::CollectingSink sink{kept, leave};
    const Result<Inflated> sliced = inflate_in_slices(stream, out_size, leave, sink.slice_sink());
    EXPECT_TRUE(sliced.ok());
    if (!sliced.ok()) continue;
    EXPECT_FALSE(sink.overran) << "more than the capacity, leaving " << leave;
    EXPECT_EQ(sliced->length, want.length) << "sliced, leaving " << leave;
    EXPECT_EQ(sliced->damaged, want.damaged) << "sliced, leaving " << leave;
    EXPECT_TRUE(kept == want.bytes)
        << "sliced inflation, leaving " << leave << ", handed on other bytes than zlib's";
  }
  return fast_result.has_value();
}

// ---------------------------------------------------------------------------------------
// Streams from zlib's encoder

Bytes zlib_compress(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());  // zlib's interface lacks the const
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A CRX row stream of sample artwork: what the decoder really inflates.
Bytes artwork_rows(std::uint32_t width, std::uint32_t height) {
  const test::Picture picture = test::sample_artwork(width, height, 4);
  const Bytes row_types = {1, 2, 3, 1, 4};
  return test::encode_row_stream(picture, row_types, 0);
}

Bytes noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

Bytes text(std::size_t size) {
  const std::string words = "the row stream of a picture, then its planes and runs; ";
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(words[i % words.size()]);
  return out;
}

// The ways a stream's end is handed over.
enum class Ending { kWhole, kTrailerCut, kTrailerPartly, kTrailingJunk, kBadChecksum };

Bytes with_ending(Bytes stream, Ending ending, std::size_t kept_of_trailer = 2) {
  switch (ending) {
    case Ending::kWhole:
      break;
    case Ending::kTrailerCut:
      stream.resize(stream.size() - 4);
      break;
    case Ending::kTrailerPartly:
      stream.resize(stream.size() - 4 + kept_of_trailer);
      break;
    case Ending::kTrailingJunk:
      stream.insert(stream.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11});
      break;
    case Ending::kBadChecksum:
      stream.back() ^= 0x01;
      break;
  }
  return stream;
}

struct EncodedCase {
  const char* name;
  Bytes data;
  int level;
  int strategy;
};

std::vector<EncodedCase> encoded_cases() {
  const Bytes artwork = artwork_rows(256, 256);
  std::vector<EncodedCase> cases;
  for (const int level : {0, 1, 6, 9}) {
    cases.push_back({"artwork", artwork, level, Z_DEFAULT_STRATEGY});
    cases.push_back({"noise", noise(140000, 3), level, Z_DEFAULT_STRATEGY});
    cases.push_back({"text", text(3000), level, Z_DEFAULT_STRATEGY});
    cases.push_back({"one byte", Bytes{0x42}, level, Z_DEFAULT_STRATEGY});
    cases.push_back({"empty", Bytes{}, level, Z_DEFAULT_STRATEGY});
  }
  for (const int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
    cases.push_back({"artwork", artwork, 6, strategy});
    cases.push_back({"text", text(3000), 6, strategy});
  }
  // More than 64 KiB of stored data takes several stored blocks, read through the fast
  // path.
  cases.push_back({"artwork", artwork_rows(1024, 300), 0, Z_DEFAULT_STRATEGY});
  cases.push_back({"artwork", artwork_rows(1024, 300), 6, Z_DEFAULT_STRATEGY});
  return cases;
}

// Every stream an encoder writes is taken by the fast path, whole, with its trailer cut
// off or cut short, followed by other bytes, or with a checksum that disagrees (damaged,
// as zlib has it). The result is zlib's.
TEST(InflateZlib, EncodedStreamsEndedEveryWay) {
  for (const EncodedCase& c : encoded_cases()) {
    const Bytes stream = zlib_compress(c.data, c.level, c.strategy);
    for (const Ending ending :
         {Ending::kWhole, Ending::kTrailerCut, Ending::kTrailingJunk, Ending::kBadChecksum}) {
      SCOPED_TRACE(testing::Message()
                   << c.name << " (" << c.data.size() << " bytes), level " << c.level
                   << ", strategy " << c.strategy << ", ending " << static_cast<int>(ending));
      EXPECT_TRUE(expect_like_zlib(with_ending(stream, ending), c.data.size()));
    }
    for (std::size_t kept = 1; kept < 4; ++kept) {
      SCOPED_TRACE(testing::Message()
                   << c.name << ", level " << c.level << ", " << kept << " bytes of the trailer");
      EXPECT_TRUE(
          expect_like_zlib(with_ending(stream, Ending::kTrailerPartly, kept), c.data.size()));
    }
  }
}

// The decoder's common case: a large picture, its trailer cut off, through inflate_zlib.
TEST(InflateZlib, LargePictureWithoutTrailerInflatesFully) {
  const Bytes rows = artwork_rows(800, 600);
  const Bytes stream = with_ending(zlib_compress(rows, 6), Ending::kTrailerCut);
  Bytes out(rows.size(), 0);
  const Inflated inflated = inflate_zlib(out, stream);
  EXPECT_EQ(inflated.length, rows.size());
  EXPECT_FALSE(inflated.damaged);
  EXPECT_TRUE(out == rows);
}

TEST(InflateZlib, OutputBuffersTooSmallAndTooLarge) {
  for (const Bytes& data : {artwork_rows(256, 256), text(3000)}) {
    const std::size_t n = data.size();
    const Bytes stream = zlib_compress(data, 6);
    for (const std::size_t out_size :
         {std::size_t{0}, std::size_t{1}, n / 2, n - 1, n, n + 1, n + kLarge, 2 * n + kLarge}) {
      for (const Ending ending : {Ending::kWhole, Ending::kTrailerCut}) {
        SCOPED_TRACE(testing::Message()
                     << n << " bytes into " << out_size << ", ending " << static_cast<int>(ending));
        const bool fast = expect_like_zlib(with_ending(stream, ending), out_size);
        EXPECT_EQ(fast, out_size >= n || out_size == 0);
      }
    }
  }
}

TEST(InflateZlib, EveryTruncationPointOfSmallStreams) {
  const Bytes data = text(700);
  for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    for (const int level : {0, 6}) {
      const Bytes stream = zlib_compress(data, level, strategy);
      for (std::size_t size = 0; size <= stream.size(); ++size) {
        SCOPED_TRACE(testing::Message() << "level " << level << ", strategy " << strategy
                                        << ", first " << size << " of " << stream.size());
        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
        expect_like_zlib(cut, data.size());
        expect_like_zlib(cut, data.size() + kLarge);
      }
    }
  }
}

TEST(InflateZlib, TruncatedLargeStreams) {
  const Bytes data = artwork_rows(512, 256);
  const Bytes stream = zlib_compress(data, 6);
  for (std::size_t size = 0; size < stream.size(); size += 1 + stream.size() / 40) {
    SCOPED_TRACE(testing::Message() << "first " << size << " of " << stream.size());
    expect_like_zlib(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size)),
                     data.size());
  }
}

// Flipped bits in the block headers (the first bytes) and all through the data, of a
// small stream and of one large enough for inflate_zlib's fast path.
TEST(InflateZlib, FlippedBits) {
  struct Damaged {
    Bytes data;
    std::size_t header_bits;  // every bit of the first ones, then a sample
    std::size_t step;
  };
  for (const Damaged& d : {Damaged{artwork_rows(48, 40), 8 * 100, 11},
                           Damaged{artwork_rows(256, 200), 8 * 40, 2003}}) {
    const Bytes stream = zlib_compress(d.data, 6);
    for (std::size_t bit = 0; bit < 8 * stream.size(); bit += bit < d.header_bits ? 1 : d.step) {
      SCOPED_TRACE(testing::Message() << "bit " << bit << " of " << 8 * stream.size());
      Bytes damaged = stream;
      damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      expect_like_zlib(damaged, d.data.size());
      if (d.data.size() < kLarge) expect_like_zlib(damaged, d.data.size() + kLarge);
    }
  }
}

// The two header bytes: zlib's checks, and what follows a rejected or a valid header.
TEST(InflateZlib, ZlibHeaders) {
  const Bytes body = zlib_compress(text(500), 6);
  const Bytes blocks(body.begin() + 2, body.end());
  auto with_header = [&](std::uint8_t cmf, std::uint8_t flg) {
    Bytes s = {cmf, flg};
    s.insert(s.end(), blocks.begin(), blocks.end());
    return s;
  };
  struct HeaderCase {
    const char* name;
    Bytes stream;
    int result;
  };
  const HeaderCase cases[] = {
      // Input that ends early with room left in the output: Z_DATA_ERROR.
      {"empty input", {}, Z_DATA_ERROR},
      {"one byte", {0x78}, Z_DATA_ERROR},
      {"header only", {0x78, 0x9C}, Z_DATA_ERROR},
      {"default header", with_header(0x78, 0x9C), Z_OK},
      {"smallest window (CINFO 0)", with_header(0x08, 0x1D), Z_OK},
      {"best compression flag", with_header(0x78, 0xDA), Z_OK},
      {"CM 7", with_header(0x77, 0x09), Z_DATA_ERROR},
      {"CINFO 8", with_header(0x88, 0x1C), Z_DATA_ERROR},
      {"bad FCHECK", with_header(0x78, 0x9D), Z_DATA_ERROR},
      {"garbage", noise(600, 9), Z_DATA_ERROR},
      // FDICT set (0x78 0xBB checks), then a dictionary id and the blocks: zlib stops at
      // the id, asking for the dictionary.
      {"preset dictionary",
       [&] {
         Bytes s = {0x78, 0xBB, 0x01, 0x02, 0x03, 0x04};
         s.insert(s.end(), blocks.begin(), blocks.end());
         return s;
       }(),
       Z_DATA_ERROR},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(with_uncompress(c.stream, 500).result, c.result);
    for (const std::size_t out_size : {std::size_t{500}, kLarge}) {
      EXPECT_EQ(expect_like_zlib(c.stream, out_size), c.result == Z_OK);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Hand-made deflate data

// Bits go in from the least significant end of each byte.
class BitWriter {
 public:
  // Bits past the 32nd are zeros.
  void put(std::uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) put_bit(i < 32 ? (value >> i) & 1u : 0u);
  }
  // Huffman codes go in from their most significant bit.
  void put_code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) put_bit((code >> i) & 1u);
  }
  void align() { used_ = 8; }
  void put_byte(std::uint8_t b) {
    align();
    bytes_.push_back(b);
  }
  [[nodiscard]] const Bytes& bytes() const { return bytes_; }

 private:
  void put_bit(unsigned bit) {
    if (used_ == 8) {
      bytes_.push_back(0);
      used_ = 0;
    }
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << used_));
    ++used_;
  }
  Bytes bytes_;
  unsigned used_ = 8;
};

// Canonical codes for code lengths, as deflate assigns them. Over-subscribed lengths
// still get codes (some collide), which is what a damaged stream looks like.
std::vector<std::uint32_t> canonical_codes(const Lengths& lengths) {
  std::array<std::uint32_t, 17> count{};
  for (const std::uint8_t l : lengths)
    if (l != 0) ++count[l];
  std::array<std::uint32_t, 17> next{};
  std::uint32_t code = 0;
  for (unsigned bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  return codes;
}

constexpr std::array<unsigned, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

struct CodeLengthOp {
  unsigned symbol;  // 0-15 a length; 16, 17, 18 repeats
  unsigned extra = 0;
};

// A complete code for the code lengths: 0-15 five bits each, 16 two bits, 17 and 18 three.
Lengths default_code_length_lengths() {
  Lengths l(19, 5);
  l[16] = 2;
  l[17] = 3;
  l[18] = 3;
  return l;
}

Lengths fixed_litlen_lengths() {
  Lengths l(288);
  for (unsigned s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return l;
}

// Writes deflate blocks symbol by symbol; each field noted as it is written.
class DeflateWriter {
 public:
  void stored_header(bool final, std::uint16_t len, std::uint16_t nlen_xor = 0xFFFF) {
    bits_.put(final, 1);  // BFINAL
    bits_.put(0, 2);      // BTYPE stored
    bits_.align();
    const auto nlen = static_cast<std::uint16_t>(len ^ nlen_xor);
    bits_.put_byte(static_cast<std::uint8_t>(len));  // LEN
    bits_.put_byte(static_cast<std::uint8_t>(len >> 8));
    bits_.put_byte(static_cast<std::uint8_t>(nlen));  // NLEN
    bits_.put_byte(static_cast<std::uint8_t>(nlen >> 8));
  }
  void stored(bool final, const Bytes& data, std::uint16_t nlen_xor = 0xFFFF) {
    stored_header(final, static_cast<std::uint16_t>(data.size()), nlen_xor);
    raw_bytes(data);
  }
  void raw_bytes(const Bytes& data) {
    for (const std::uint8_t b : data) bits_.put_byte(b);
  }
  void fixed(bool final) {
    bits_.put(final, 1);  // BFINAL
    bits_.put(1, 2);      // BTYPE fixed
    use_codes(fixed_litlen_lengths(), Lengths(32, 5));
  }
  // A dynamic block header. Without `ops` each code length is written as itself.
  void dynamic(bool final, const Lengths& litlen, const Lengths& distance,
               std::vector<CodeLengthOp> ops = {},
               const Lengths& code_length_lengths = default_code_length_lengths()) {
    if (ops.empty()) {
      for (const std::uint8_t l : litlen) ops.push_back({l});
      for (const std::uint8_t l : distance) ops.push_back({l});
    }
    bits_.put(final, 1);                                            // BFINAL
    bits_.put(2, 2);                                                // BTYPE dynamic
    bits_.put(static_cast<std::uint32_t>(litlen.size() - 257), 5);  // HLIT
    bits_.put(static_cast<std::uint32_t>(distance.size() - 1), 5);  // HDIST
    unsigned count = 19;
    while (count > 4 && code_length_lengths[kCodeLengthOrder[count - 1]] == 0) --count;
    bits_.put(count - 4, 4);  // HCLEN
    for (unsigned i = 0; i < count; ++i) bits_.put(code_length_lengths[kCodeLengthOrder[i]], 3);
    const std::vector<std::uint32_t> codes = canonical_codes(code_length_lengths);
    for (const CodeLengthOp& op : ops) {
      bits_.put_code(codes[op.symbol], code_length_lengths[op.symbol]);
      if (op.symbol == 16) bits_.put(op.extra, 2);  // repeat 3-6
      if (op.symbol == 17) bits_.put(op.extra, 3);  // zeros 3-10
      if (op.symbol == 18) bits_.put(op.extra, 7);  // zeros 11-138
    }
    use_codes(litlen, distance);
  }
  void symbol(unsigned s) { bits_.put_code(litlen_codes_.at(s), litlen_.at(s)); }
  void distance_code(unsigned s) { bits_.put_code(distance_codes_.at(s), distance_.at(s)); }
  void bits(std::uint32_t value, unsigned count) { bits_.put(value, count); }
  void literals(const std::string& s) {
    for (const char c : s) symbol(static_cast<std::uint8_t>(c));
  }
  // Length symbol 257 (3 bytes), then distance code `code` with `extra_bits` bits of 0.
  void match3(unsigned code, unsigned extra_bits = 0) {
    symbol(257);
    distance_code(code);
    bits(0, extra_bits);
  }
  // A match of `length` (3-258) bytes from `distance` (1-32768) back: its length symbol and
  // extra bits, then its distance code and extra bits.
  void match(unsigned length, unsigned distance) {
    static constexpr std::array<unsigned, 29> kLengthBase = {
        3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    unsigned slot = 28;
    while (kLengthBase[slot] > length) --slot;
    const unsigned length_extra = slot >= 8 && slot < 28 ? (slot - 4) / 4 : 0;
    symbol(257 + slot);
    bits(length - kLengthBase[slot], length_extra);
    unsigned code = 29;
    auto base = [](unsigned d) { return d < 4 ? d + 1 : ((2u + (d & 1u)) << (d / 2 - 1)) + 1; };
    while (base(code) > distance) --code;
    distance_code(code);
    bits(distance - base(code), code >= 4 ? code / 2 - 1 : 0);
  }
  void end_block() { symbol(256); }

  [[nodiscard]] const Bytes& deflate_data() const { return bits_.bytes(); }

  // The zlib stream: header 78 01, the blocks, and the Adler-32 of what zlib inflates
  // from them (as far as it gets).
  [[nodiscard]] Bytes zlib_stream() const {
    Bytes s = {0x78, 0x01};
    s.insert(s.end(), bits_.bytes().begin(), bits_.bytes().end());
    Bytes probe = s;
    probe.insert(probe.end(), 4, 0);
    Bytes out(std::size_t{1} << 20);
    const std::size_t length = zlib_uncompress(out, probe).length;
    const uLong adler = adler32(1, out.data(), static_cast<uInt>(length));
    for (int shift = 24; shift >= 0; shift -= 8)
      s.push_back(static_cast<std::uint8_t>(adler >> shift));
    return s;
  }

 private:
  void use_codes(const Lengths& litlen, const Lengths& distance) {
    litlen_ = litlen;
    distance_ = distance;
    litlen_codes_ = canonical_codes(litlen);
    distance_codes_ = canonical_codes(distance);
  }
  BitWriter bits_;
  Lengths litlen_, distance_;
  std::vector<std::uint32_t> litlen_codes_, distance_codes_;
};

// Literal/length code lengths: 'a' 1 bit, 'b' 3, end of block 3, length 257 2 bits.
Lengths small_litlen() {
  Lengths l(258, 0);
  l['a'] = 1;
  l['b'] = 3;
  l[256] = 3;
  l[257] = 2;
  return l;
}

// Stored blocks of `block` before a test's own: the output reaches kLarge. Returns the
// bytes they hold.
std::size_t write_long_prefix(DeflateWriter& w, const Bytes& block) {
  std::size_t written = 0;
  while (written < kLarge) {
    w.stored(false, block);
    written += block.size();
  }
  return written;
}

struct HandMadeCase {
  const char* name;
  void (*write)(DeflateWriter&);
  int result;  // what uncompress returns on its own
};

// Hand-made blocks with every kind of fault zlib detects, and the oddities it accepts.
const HandMadeCase kHandMade[] = {
    {"fixed block with length symbol 286",
     [](DeflateWriter& w) {
       w.fixed(true);
       w.literals("ab");
       w.symbol(286);
       w.distance_code(0);
       w.end_block();
     },
     Z_DATA_ERROR},
    {"fixed block with length symbol 287",
     [](DeflateWriter& w) {
       w.fixed(true);
       w.literals("ab");
       w.symbol(287);
       w.distance_code(0);
       w.end_block();
     },
     Z_DATA_ERROR},
    {"fixed block with distance code 30",
     [](DeflateWriter& w) {
       w.fixed(true);
       w.literals("abababab");
       w.match3(30, 13);
       w.end_block();
     },
     Z_DATA_ERROR},
    {"fixed block with distance code 31",
     [](DeflateWriter& w) {
       w.fixed(true);
       w.literals("abababab");
       w.match3(31, 13);
       w.end_block();
     },
     Z_DATA_ERROR},
    {"287 literal/length code lengths",
     [](DeflateWriter& w) {
       Lengths l = small_litlen();
       l.resize(287);
       w.dynamic(true, l, {1, 1});
       w.literals("abba");
       w.end_block();
     },
     Z_DATA_ERROR},
    {"288 literal/length code lengths, symbol 287 used",
     [](DeflateWriter& w) {
       Lengths l = small_litlen();
       l.resize(288);
       l[257] = 0;
       l[287] = 2;
       w.dynamic(true, l, {1, 1});
       w.literals("ab");
       w.symbol(287);
       w.distance_code(0);
       w.end_block();
     },
     Z_DATA_ERROR},
    {"31 distance code lengths",
     [](DeflateWriter& w) {
       Lengths d(31, 0);
       d[0] = 1;
       d[1] = 1;
       w.dynamic(true, small_litlen(), d);
       w.literals("abba");
       w.end_block();
     },
     Z_DATA_ERROR},
    {"32 distance code lengths, code 31 used",
     [](DeflateWriter& w) {
       Lengths d(32, 0);
       d[0] = 1;
       d[31] = 1;
       w.dynamic(true, small_litlen(), d);
       w.literals("abba");
       w.match3(31, 13);
       w.end_block();
     },
     Z_DATA_ERROR},
    {"incomplete literal/length code, only its codes used",
     [](DeflateWriter& w) {
       Lengths l = small_litlen();
       l[257] = 0;
       w.dynamic(true, l, {1, 1});
       w.literals("abba");
       w.end_block();
     },
     Z_DATA_ERROR},
    {"over-subscribed literal/length code",
     [](DeflateWriter& w) {
       Lengths l = small_litlen();
       l['c'] = 2;
       w.dynamic(true, l, {1, 1});
       w.literals("abba");
       w.end_block();
     },
     Z_DATA_ERROR},
    {"incomplete distance code (1 and 2 bits), only its codes used",
     [](DeflateWriter& w) {
       w.dynamic(true, small_litlen(), {1, 2});
       w.literals("abba");
       w.match3(0);
       w.end_block();
     },
     Z_DATA_ERROR},
    {"incomplete distance code (two of 15 bits), unused",
     [](DeflateWriter& w) {
       w.dynamic(true, small_litlen(), {15, 15});
       w.literals("abba");
       w.end_block();
     },
     Z_DATA_ERROR},
    {"over-subscribed distance code",
     [](DeflateWriter& w) {
       w.dynamic(true, small_litlen(), {1, 1, 1});
       w.literals("abba");
       w.end_block();
     },
     Z_DATA_ERROR},
    {"lone distance code of one bit, its codeword 0 used",
     [](DeflateWriter& w) {
       w.dynamic(true, small_litlen(), {1});
       w.literals("abba");
       w.match3(0);
       w.end_block();
     },
     Z_OK},
    {"lone distance code of one bit, the unused codeword 1 read",
     [](DeflateWriter& w) {
       w.dynamic(true, small_litlen(), {1});
       w.literals("abba");
       w.symbol(257);
       w.bits(1, 1);
       w.end_block();
     },
     Z_DATA_ERROR},
    {"no distance codes, only literals",
     [](DeflateWriter& w) {
       w.dynamic(true, small_litlen(), {0});
       w.literals("abba");
       w.end_block();
     },
     Z_OK},
    {"no distance codes, a length used",
     [](DeflateWriter& w) {
       w.dynamic(true, small_litlen(), {0});
       w.literals("abba");
       w.symbol(257);
       w.bits(0, 8);
       w.end_block();
     },
     Z_DATA_ERROR},
    {"lone literal/length code: end of block",
     [](DeflateWriter& w) {
       Lengths l(257, 0);
       l[256] = 1;
       w.dynamic(true, l, {1});
       w.end_block();
     },
     Z_OK},
    {"incomplete code length code",
     [](DeflateWriter& w) {
       Lengths c = default_code_length_lengths();
       c[18] = 0;
       w.dynamic(true, small_litlen(), {1, 1}, {}, c);
       w.literals("abba");
       w.end_block();
     },
     Z_DATA_ERROR},
    {"over-subscribed code length code",
     [](DeflateWriter& w) {
       Lengths c = default_code_length_lengths();
       c[18] = 2;
       w.dynamic(true, small_litlen(), {1, 1}, {}, c);
       w.literals("abba");
       w.end_block();
     },
     Z_DATA_ERROR},
    {"empty code length code",
     [](DeflateWriter& w) {
       w.dynamic(true, small_litlen(), {1, 1}, {{0}}, Lengths(19, 0));
       w.bits(0, 280);
     },
     Z_DATA_ERROR},
    {"repeat of the previous length first",
     [](DeflateWriter& w) {
       w.dynamic(true, small_litlen(), {1, 1}, {{16, 0}});
       w.bits(0, 300);
     },
     Z_DATA_ERROR},
    {"run of zero lengths past the last code",
     [](DeflateWriter& w) {
       std::vector<CodeLengthOp> ops;
       for (const std::uint8_t l : small_litlen()) ops.push_back({l});
       ops.push_back({1});
       ops.push_back({18, 0});  // 11 zeros where 1 length is left
       w.dynamic(true, small_litlen(), {1, 1}, ops);
       w.literals("abba");
       w.end_block();
     },
     Z_DATA_ERROR},
    {"repeat past the last code",
     [](DeflateWriter& w) {
       std::vector<CodeLengthOp> ops;
       for (const std::uint8_t l : small_litlen()) ops.push_back({l});
       ops.push_back({1});
       ops.push_back({16, 0});  // 3 repeats where 1 length is left
       w.dynamic(true, small_litlen(), {1, 1}, ops);
       w.literals("abba");
       w.end_block();
     },
     Z_DATA_ERROR},
    {"a repeat across the literal/length and distance code lengths",
     [](DeflateWriter& w) {
       Lengths l(258, 0);
       l['a'] = 1;
       l[256] = 2;
       l[257] = 2;
       // Zeros up to 'a', 'a', zeros up to 256 (138 + 20), 256, then 5 repeats: 257 and
       // distance codes 0-3.
       const std::vector<CodeLengthOp> ops = {{18, 'a' - 11}, {1}, {18, 138 - 11},
                                              {18, 20 - 11},  {2}, {16, 5 - 3}};
       w.dynamic(true, l, {2, 2, 2, 2}, ops);
       w.literals("aa");
       w.match3(1);
       w.end_block();
     },
     Z_OK},
    {"no end-of-block code",
     [](DeflateWriter& w) {
       Lengths l = small_litlen();
       l[256] = 0;
       l['c'] = 3;
       w.dynamic(true, l, {1, 1});
       w.literals("abc");
     },
     Z_DATA_ERROR},
    {"distance before the start of the output",
     [](DeflateWriter& w) {
       w.fixed(true);
       w.literals("a");
       w.match3(1);  // distance 2
       w.end_block();
     },
     Z_DATA_ERROR},
    {"distance back to the very first byte",
     [](DeflateWriter& w) {
       w.fixed(true);
       w.literals("ab");
       w.match3(1);  // distance 2
       w.end_block();
     },
     Z_OK},
    {"stored block with a wrong NLEN", [](DeflateWriter& w) { w.stored(true, text(40), 0xFFFE); },
     Z_DATA_ERROR},
    {"stored block longer than the input",
     [](DeflateWriter& w) {
       w.fixed(false);
       w.literals("ab");
       w.end_block();
       w.stored_header(true, 300);
       w.raw_bytes(text(10));
     },
     Z_DATA_ERROR},
    {"block type 3",
     [](DeflateWriter& w) {
       w.fixed(false);
       w.literals("ab");
       w.end_block();
       w.bits(1, 1);
       w.bits(3, 2);
     },
     Z_DATA_ERROR},
    {"no final block",
     [](DeflateWriter& w) {
       w.fixed(false);
       w.literals("abab");
       w.end_block();
     },
     Z_DATA_ERROR},
    {"stored, fixed and dynamic blocks",
     [](DeflateWriter& w) {
       w.stored(false, text(100));
       w.fixed(false);
       w.literals("ab");
       w.match3(0);
       w.end_block();
       w.stored(false, {});
       w.dynamic(true, small_litlen(), {1, 1});
       w.literals("abba");
       w.match3(1);
       w.end_block();
     },
     Z_OK},
    {"codes of 15 bits, distance before the start",
     [](DeflateWriter& w) {
       // Lengths 1, 2, ..., 14, 15, 15: a complete code whose last symbols are long.
       Lengths l(258, 0);
       const unsigned symbols[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                   'i', 'j', 'k', 'l', 'm', 'n', 256, 257};
       for (unsigned i = 0; i < 16; ++i)
         l[symbols[i]] = static_cast<std::uint8_t>(std::min(i + 1, 15u));
       Lengths d(30, 0);
       for (unsigned i = 0; i < 15; ++i) d[i] = static_cast<std::uint8_t>(i + 1);
       d[15] = 15;
       w.dynamic(true, l, d);
       w.literals("nmlkjihgfedcba");
       w.symbol(257);
       w.distance_code(15);  // 15 bits; distance 193 + 6 extra bits
       w.bits(0, 6);
       w.end_block();
     },
     Z_DATA_ERROR},  // distance 193 reaches before the 14 bytes
    {"codes of 15 bits, valid",
     [](DeflateWriter& w) {
       Lengths l(258, 0);
       const unsigned symbols[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                   'i', 'j', 'k', 'l', 'm', 'n', 256, 257};
       for (unsigned i = 0; i < 16; ++i)
         l[symbols[i]] = static_cast<std::uint8_t>(std::min(i + 1, 15u));
       Lengths d(30, 0);
       for (unsigned i = 0; i < 15; ++i) d[i] = static_cast<std::uint8_t>(i + 1);
       d[15] = 15;
       w.dynamic(false, l, d);
       for (int i = 0; i < 20; ++i) w.literals("nmlkjihgfedcba");
       w.symbol(257);
       w.distance_code(14);  // 15 bits; distance 129 + 6 extra bits
       w.bits(0, 6);
       w.end_block();
       w.fixed(true);
       w.end_block();
     },
     Z_OK},
};

// ---------------------------------------------------------------------------------------
// Random deflate data

// Random code lengths over `count` symbols: a complete code (the leaves of a random
// binary tree no deeper than `max_length`, given to random symbols, `wanted` among them),
// and one time in three a flaw: a length changed, dropped or added.
Lengths random_code(std::mt19937& rng, unsigned count, unsigned max_length, unsigned wanted) {
  const unsigned leaves = 1 + static_cast<unsigned>(rng() % std::min(count, 48u));
  std::vector<unsigned> depths = {0};
  for (unsigned tries = 0; depths.size() < leaves && tries < 4 * leaves; ++tries) {
    const std::size_t i = rng() % depths.size();
    if (depths[i] >= max_length) continue;
    ++depths[i];
    depths.push_back(depths[i]);
  }
  if (depths.size() == 1) depths[0] = 1;  // a lone code
  std::vector<unsigned> symbols(count);
  for (unsigned s = 0; s < count; ++s) symbols[s] = s;
  std::shuffle(symbols.begin(), symbols.end(), rng);
  if (wanted < count) {
    std::iter_swap(symbols.begin(), std::find(symbols.begin(), symbols.end(), wanted));
  }
  Lengths lengths(count, 0);
  for (std::size_t i = 0; i < depths.size(); ++i)
    lengths[symbols[i]] = static_cast<std::uint8_t>(depths[i]);
  if (rng() % 3 == 0) {
    std::uint8_t& l = lengths[rng() % count];
    switch (rng() % 3) {
      case 0:
        l = static_cast<std::uint8_t>(std::clamp<int>(l + 1, 1, static_cast<int>(max_length)));
        break;
      case 1:
        l = static_cast<std::uint8_t>(std::max<int>(l - 1, 0));
        break;
      default:
        l = static_cast<std::uint8_t>(1 + rng() % max_length);
        break;
    }
  }
  return lengths;
}

// The code lengths as code length symbols, with runs taken at random, and now and then a
// repeat with nothing to repeat or one that runs past the end.
std::vector<CodeLengthOp> random_ops(std::mt19937& rng, const Lengths& all) {
  std::vector<CodeLengthOp> ops;
  if (rng() % 40 == 0) ops.push_back({16, 0});
  for (std::size_t i = 0; i < all.size();) {
    std::size_t run = 1;
    while (i + run < all.size() && all[i + run] == all[i] && run < 138) ++run;
    if (all[i] == 0 && run >= 11 && rng() % 4 != 0) {
      ops.push_back({18, static_cast<unsigned>(run - 11)});
      i += run;
    } else if (all[i] == 0 && run >= 3 && rng() % 3 != 0) {
      const std::size_t n = std::min<std::size_t>(run, 10);
      ops.push_back({17, static_cast<unsigned>(n - 3)});
      i += n;
    } else if (i > 0 && all[i] == all[i - 1] && run >= 3 && rng() % 3 != 0) {
      const std::size_t n = std::min<std::size_t>(run, 6);
      ops.push_back({16, static_cast<unsigned>(n - 3)});
      i += n;
    } else {
      ops.push_back({all[i]});
      ++i;
    }
  }
  if (rng() % 40 == 0) ops.back() = {18, 127};
  return ops;
}

std::vector<unsigned> coded_among(const Lengths& lengths, unsigned from, unsigned to) {
  std::vector<unsigned> out;
  for (unsigned s = from; s < to && s < lengths.size(); ++s)
    if (lengths[s] != 0) out.push_back(s);
  return out;
}

// Random symbols of the current codes: literals, lengths with random extra bits, and
// distances that mostly reach back no further than the output so far.
void random_symbols(std::mt19937& rng, DeflateWriter& w, const Lengths& litlen,
                    const Lengths& distance, std::uint64_t& produced) {
  const std::vector<unsigned> literals = coded_among(litlen, 0, 256);
  const std::vector<unsigned> lengths = coded_among(litlen, 257, 288);
  const std::vector<unsigned> distances = coded_among(distance, 0, 32);
  const unsigned count = static_cast<unsigned>(rng() % 80);
  for (unsigned i = 0; i < count; ++i) {
    if ((rng() % 10 < 7 || lengths.empty() || distances.empty()) && !literals.empty()) {
      w.symbol(literals[rng() % literals.size()]);
      ++produced;
      continue;
    }
    if (lengths.empty() || distances.empty()) break;
    const unsigned length_symbol = lengths[rng() % lengths.size()];
    w.symbol(length_symbol);
    const unsigned slot = length_symbol - 257;
    const unsigned length_extra = slot >= 8 && slot < 28 ? (slot - 4) / 4 : 0;
    w.bits(static_cast<std::uint32_t>(rng()), length_extra);
    unsigned code = distances[rng() % distances.size()];
    if (rng() % 5 != 0) {  // the farthest code that still reaches no further back than allowed
      for (const unsigned d : distances) {
        const unsigned base = d < 4 ? d + 1 : ((2u + (d & 1u)) << (d / 2 - 1)) + 1;
        if (d < 30 && base <= produced) code = d;
      }
    }
    w.distance_code(code);
    const unsigned distance_extra = code >= 4 && code < 30 ? code / 2 - 1 : 0;
    w.bits(rng() % 2 == 0 ? 0 : static_cast<std::uint32_t>(rng()), distance_extra);
    produced += slot < 29 ? 3 + slot : 3;
  }
  if (litlen.size() > 256 && litlen[256] != 0 && rng() % 20 != 0) w.end_block();
}

Bytes random_stream(std::mt19937& rng, bool long_prefix) {
  DeflateWriter w;
  std::uint64_t produced = 0;
  if (long_prefix) produced = write_long_prefix(w, noise(35000, static_cast<std::uint32_t>(rng())));
  const unsigned blocks = 1 + static_cast<unsigned>(rng() % 3);
  for (unsigned b = 0; b < blocks; ++b) {
    const bool final = b + 1 == blocks;
    switch (rng() % 6) {
      case 0: {
        const Bytes data = noise(rng() % 50, static_cast<std::uint32_t>(rng()));
        w.stored(final, data, rng() % 10 == 0 ? 0xFFFE : 0xFFFF);
        produced += data.size();
        break;
      }
      case 1:
        w.fixed(final);
        random_symbols(rng, w, fixed_litlen_lengths(), Lengths(32, 5), produced);
        break;
      default: {
        const Lengths litlen = random_code(rng, 257 + static_cast<unsigned>(rng() % 32), 15, 256);
        const Lengths distance = random_code(rng, 1 + static_cast<unsigned>(rng() % 32), 15, 32);
        Lengths all = litlen;
        all.insert(all.end(), distance.begin(), distance.end());
        const std::vector<CodeLengthOp> ops = random_ops(rng, all);
        Lengths used(19, 0);
        for (const CodeLengthOp& op : ops) used[op.symbol] = 1;
        Lengths code_length_lengths = random_code(rng, 19, 7, ops.front().symbol);
        if (rng() % 4 != 0) {  // mostly a complete code over the symbols used
          code_length_lengths = Lengths(19, 0);
          const std::vector<unsigned> symbols = coded_among(used, 0, 19);
          // Depths of a random complete tree with one leaf per symbol used.
          std::vector<unsigned> depths = {0};
          while (depths.size() < symbols.size()) {
            const std::size_t i = rng() % depths.size();
            if (depths[i] >= 7) continue;
            ++depths[i];
            depths.push_back(depths[i]);
          }
          if (depths.size() == 1) depths[0] = 1;
          for (std::size_t i = 0; i < symbols.size(); ++i)
            code_length_lengths[symbols[i]] = static_cast<std::uint8_t>(depths[i]);
        }
        w.dynamic(final, litlen, distance, ops, code_length_lengths);
        random_symbols(rng, w, litlen, distance, produced);
        break;
      }
    }
  }
  return w.zlib_stream();
}

// Random streams, small and after a long prefix, ended and sized every way: many decode
// fully, many fail somewhere in their codes, all must come out as zlib has them.
TEST(InflateZlib, RandomDeflateStreams) {
  std::mt19937 rng(20240611);
  unsigned complete = 0;
  unsigned failed = 0;
  unsigned taken = 0;
  constexpr unsigned kStreams = 3000;
  for (unsigned i = 0; i < kStreams; ++i) {
    SCOPED_TRACE(testing::Message() << "stream " << i);
    const bool long_prefix = i % 10 == 0;
    Bytes stream = random_stream(rng, long_prefix);
    const Reference zlib = with_uncompress(stream, std::size_t{1} << 20);
    const std::size_t produced = zlib.length;
    if (zlib.result == Z_OK) {
      ++complete;
    } else {
      ++failed;
    }
    const std::size_t sizes[] = {produced, produced + 1 + rng() % 40,
                                 produced - std::min<std::size_t>(produced, 1)};
    const std::size_t out_size = sizes[rng() % 3];
    switch (rng() % 5) {
      case 0:
        stream = with_ending(stream, Ending::kTrailerCut);
        break;
      case 1:
        stream = with_ending(stream, Ending::kTrailerPartly, 1 + rng() % 3);
        break;
      case 2:
        stream = with_ending(stream, Ending::kBadChecksum);
        break;
      default:
        break;
    }
    if (expect_like_zlib(stream, out_size)) ++taken;
    if (HasFailure()) break;
  }
  // The streams cover both sides, and the fast path takes a good part of them.
  EXPECT_GT(complete, kStreams / 10);
  EXPECT_GT(failed, kStreams / 5);
  EXPECT_GT(taken, kStreams / 20);
}

// Each case as it stands (zlib's own result checked first, so that the case is what its
// name says), and after a long stored prefix: large enough for inflate_zlib's fast path,
// so that whatever the fast inflater made of the faulty block must be undone.
TEST(InflateZlib, HandMadeStreams) {
  const Bytes prefix = text(35000);
  for (const HandMadeCase& c : kHandMade) {
    SCOPED_TRACE(c.name);
    DeflateWriter plain;
    c.write(plain);
    const Bytes stream = plain.zlib_stream();
    const Reference zlib = with_uncompress(stream, 1000);
    EXPECT_EQ(zlib.result, c.result);
    const std::size_t produced = zlib.length;

    DeflateWriter prefixed;
    const std::size_t long_size = write_long_prefix(prefixed, prefix) + 1000;
    c.write(prefixed);
    const Bytes long_stream = prefixed.zlib_stream();
    const bool long_valid = with_uncompress(long_stream, long_size).result == Z_OK;
    for (const Ending ending : {Ending::kWhole, Ending::kTrailerCut}) {
      SCOPED_TRACE(testing::Message() << "ending " << static_cast<int>(ending));
      EXPECT_EQ(expect_like_zlib(with_ending(stream, ending), 1000), c.result == Z_OK);
      expect_like_zlib(with_ending(stream, ending), produced);
      EXPECT_EQ(expect_like_zlib(with_ending(long_stream, ending), long_size), long_valid);
    }
  }
}

// Distances are checked against the output so far only within its first 32 KiB, where one
// can reach before the start: a match of distance code 29 (24577 + 13 extra bits) after a
// stored block of `before` bytes, in a fixed block (its length and distance codes are read
// in one step) and in a dynamic block of 9-bit lengths and 5-bit distances (read apart).
TEST(InflateZlib, DistancesAtTheEdgeOfTheFirst32KiB) {
  struct EdgeCase {
    std::size_t before;
    unsigned distance;
    int result;
  };
  const EdgeCase cases[] = {
      {30000, 30000, Z_OK},         {30000, 30001, Z_DATA_ERROR}, {32767, 32767, Z_OK},
      {32767, 32768, Z_DATA_ERROR}, {32768, 32768, Z_OK},         {40000, 32768, Z_OK},
  };
  // Complete codes: 226 symbols of 8 bits and 60 of 9 (length 257 among them); distances 0
  // and 1 of 4 bits, the other 28 of 5.
  Lengths litlen(286, 9);
  std::fill(litlen.begin(), litlen.begin() + 226, 8);
  Lengths distance(30, 5);
  distance[0] = distance[1] = 4;
  for (const EdgeCase& c : cases) {
    for (const bool fixed : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.before << " bytes, distance " << c.distance
                                      << (fixed ? ", fixed block" : ", dynamic block"));
      DeflateWriter w;
      w.stored(false, text(c.before));
      if (fixed) {
        w.fixed(true);
      } else {
        w.dynamic(true, litlen, distance);
      }
      w.symbol(257);  // length 3
      w.distance_code(29);
      w.bits(c.distance - 24577, 13);
      w.end_block();
      const Bytes stream = w.zlib_stream();
      const std::size_t out_size = c.before + 3;
      EXPECT_EQ(with_uncompress(stream, out_size).result, c.result);
      // libdeflate refuses such distances too: the validator is held to them on its own.
      EXPECT_EQ(validate_deflate(w.deflate_data(), out_size).has_value(), c.result == Z_OK);
      EXPECT_EQ(expect_like_zlib(stream, out_size), c.result == Z_OK);
    }
  }
}

// Matches copied every way the inflater copies them: distance 1 (a run of one byte), 2-7
// (byte by byte), 8-15 and 16 on (in words that may run past the match), short and long;
// a chain of them in one block ends at the buffer's last byte, so that the last ones are
// copied where words would run past the buffer; one byte less and the last does not fit.
// Then stored blocks ending there.
TEST(InflateZlib, MatchesAndStoredBlocksUpToTheBuffersLastByte) {
  const Bytes prefix = text(600);
  for (const unsigned distance : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 600u}) {
    for (const unsigned length : {3u, 8u, 15u, 16u, 17u, 32u, 33u, 100u, 257u, 258u}) {
      DeflateWriter w;
      w.stored(false, prefix);
      w.fixed(true);
      for (int i = 0; i < 6; ++i) w.match(length, distance);
      w.end_block();
      const Bytes stream = w.zlib_stream();
      const std::size_t produced = prefix.size() + 6 * length;
      ASSERT_EQ(with_uncompress(stream, produced).result, Z_OK);
      for (const std::size_t out_size : {produced, produced - 1, produced + 300}) {
        SCOPED_TRACE(testing::Message() << "distance " << distance << ", length " << length << ", "
                                        << produced << " bytes into " << out_size);
        EXPECT_EQ(expect_like_zlib(stream, out_size), out_size >= produced);
      }
    }
  }
  for (const std::size_t size : {std::size_t{1}, std::size_t{300}, std::size_t{65535}}) {
    DeflateWriter w;
    w.stored(false, text(size));
    w.stored(true, noise(size, 5));
    const Bytes stream = w.zlib_stream();
    for (const std::size_t out_size : {2 * size, 2 * size - 1}) {
      SCOPED_TRACE(testing::Message() << "stored blocks of " << size << " into " << out_size);
      EXPECT_EQ(expect_like_zlib(stream, out_size), out_size == 2 * size);
    }
  }
}

// The strict inflater through windows of every size hands on zlib's bytes: matches (runs of
// distance 1 among them) and stored blocks cross the slices' edges, the sink leaves bytes
// untaken or none, and the checksum is taken of each byte once. One byte of capacity less,
// and the stream fails after much was handed on: the sink is told to restart.
TEST(StrictInflate, EverySliceSizeHandsOnZlibsBytes) {
  struct SlicedCase {
    const char* name;
    Bytes data;
    int level;
    int strategy;
  };
  const SlicedCase cases[] = {
      {"artwork", artwork_rows(512, 256), 6, Z_DEFAULT_STRATEGY},
      {"artwork, runs", artwork_rows(512, 256), 6, Z_RLE},
      {"artwork, stored", artwork_rows(512, 256), 0, Z_DEFAULT_STRATEGY},
      {"text", text(200000), 9, Z_DEFAULT_STRATEGY},
  };
  for (const SlicedCase& c : cases) {
    const Bytes stream = zlib_compress(c.data, c.level, c.strategy);
    const std::span<const std::uint8_t> blocks = std::span(stream).subspan(2);
    const uLong adler = adler32(1, c.data.data(), static_cast<uInt>(c.data.size()));
    for (const std::size_t slice : {std::size_t{64}, std::size_t{1000}, kSliceBytes}) {
      for (const std::size_t leave : {std::size_t{0}, std::size_t{37}}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", slices of " << slice << ", leaving " << leave);
        Bytes kept(c.data.size(), 0);
        test::CollectingSink sink{kept, leave};
        const std::optional<SlicedExtent> sliced =
            strict_inflate_in_slices(blocks, c.data.size(), leave, sink.slice_sink(), slice);
        ASSERT_TRUE(sliced.has_value());
        EXPECT_EQ(sliced->extent.output_bytes, c.data.size());
        EXPECT_EQ(sliced->adler, adler);
        EXPECT_FALSE(sink.overran);
        EXPECT_TRUE(kept == c.data);

        test::CollectingSink short_sink{kept, leave};
        EXPECT_FALSE(strict_inflate_in_slices(blocks, c.data.size() - 1, leave,
                                              short_sink.slice_sink(), slice));
        EXPECT_EQ(short_sink.taken, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace crx
