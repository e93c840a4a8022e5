// A reader of deflate's bits from the low end of a 64-bit buffer, kept in registers by the
// loops that use it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace crx {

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
  [[nodiscard]] bool skip_bytes(std::size_t n) { return take_bytes(nullptr, n); }
  // After align_to_byte: copies the next n whole bytes to `to`, which has room for them.
  // False when the input has fewer.
  [[nodiscard]] bool copy_bytes(std::uint8_t* to, std::size_t n) { return take_bytes(to, n); }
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

  // The bytes in the buffer first, then straight from the input; to nowhere when `to` is
  // null.
  bool take_bytes(std::uint8_t* to, std::size_t n) {
    for (; n > 0 && count_ >= 8; --n) {
      if (to != nullptr) *to++ = static_cast<std::uint8_t>(bits_);
      drop(8);
    }
    if (n == 0) return true;
    if (padding_bytes_ > 0 || static_cast<std::size_t>(end_ - next_) < n) return false;
    if (to != nullptr) std::memcpy(to, next_, n);
    bits_ = 0;  // stale look-ahead of the bytes taken
    next_ += n;
    return true;
  }

  const std::uint8_t* begin_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  std::size_t padding_bytes_ = 0;
};

}  // namespace crx
