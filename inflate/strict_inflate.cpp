// The strict inflater: raw deflate blocks inflated under rules at least as strict as zlib's.
#include "inflate/strict_inflate.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/buffer.h"
#include "inflate/bit_reader.h"
#include "inflate/block_codes.h"
#include "inflate/decode_table.h"
#include "inflate/whole_inflate.h"

namespace crx {

namespace {

// The longest match deflate has.
constexpr std::size_t kMaxMatchBytes = 258;
// Matches are copied in words of up to 16 bytes, the first 32 bytes always, so that the copy
// may run that far past the match: where that many bytes of room are left after it.
constexpr std::size_t kCopySlackBytes = 32;

// Room enough after the output for any match to be copied in words.
constexpr std::size_t kRoomBytes = kMaxMatchBytes + kCopySlackBytes;
// Distances reach back this far at most: the history a sliced inflation keeps.
constexpr std::size_t kHistoryBytes = 32768;

struct Slices;

// The output: written from `next` on, never at or past `end`, which is where the buffer or
// the capacity ends. `begin` is the buffer's start: the whole output, or in slices the 32 KiB
// before `next` at least (all of it where less was produced), so that a distance reaches
// before the start of the output exactly when it reaches before `begin`.
struct Output {
  std::uint8_t* begin;
  std::uint8_t* next;
  std::uint8_t* end;
  Slices* slices = nullptr;  // none for a whole buffer
};

// A sliced inflation's buffer, and what has gone out of it.
struct Slices {
  std::span<std::uint8_t> buffer;
  SliceSink sink;
  std::uint64_t capacity;
  std::uint64_t begin_offset = 0;  // output before the buffer's start
  std::uint64_t taken = 0;         // output the sink is done with
  std::uint64_t summed = 0;        // output in the checksum
  std::uint32_t adler = 1;
  bool offered = false;

  [[nodiscard]] std::uint64_t produced(const Output& out) const {
    return begin_offset + static_cast<std::uint64_t>(out.next - out.begin);
  }
  // Where writes stop: the buffer's end, or the capacity's where it comes first.
  [[nodiscard]] std::uint8_t* end() const {
    return buffer.data() + std::min<std::uint64_t>(buffer.size(), capacity - begin_offset);
  }
  // The checksum over the output not in it yet, and the output the sink has not taken handed
  // to it (what it leaves, it is handed again).
  void hand_on(const Output& out) {
    const std::uint64_t produced_now = produced(out);
    const auto at = [&](std::uint64_t offset) {
      return buffer.subspan(static_cast<std::size_t>(offset - begin_offset),
                            static_cast<std::size_t>(produced_now - offset));
    };
    adler = adler32_of(adler, at(summed));
    summed = produced_now;
    if (produced_now == taken) return;
    offered = true;
    const std::span<const std::uint8_t> ready = at(taken);
    taken += std::min(ready.size(), sink.take(sink.context, ready));
  }
};

// Hands the output on and moves what is still needed (the history, and what the sink left)
// to the buffer's start, so that the room after it holds a match again. Nothing to do for a
// whole buffer, or once the capacity ends within the buffer.
[[gnu::noinline]] void make_room(Output& out) {
  Slices* slices = out.slices;
  if (slices == nullptr || out.end != slices->buffer.data() + slices->buffer.size()) return;
  slices->hand_on(out);
  const auto held = static_cast<std::size_t>(out.next - out.begin);
  const auto untaken = static_cast<std::size_t>(slices->produced(out) - slices->taken);
  const std::size_t kept = std::min(held, std::max(kHistoryBytes, untaken));
  std::memmove(out.begin, out.next - kept, kept);
  slices->begin_offset += held - kept;
  out.next = out.begin + kept;
  out.end = slices->end();
}

template <std::size_t kBytes>
[[gnu::always_inline]] inline void copy_word(std::uint8_t* to, const std::uint8_t* from) {
  std::memcpy(to, from, kBytes);
}

// Byte by byte, nothing past the end.
[[gnu::noinline]] std::uint8_t* put_match_near_end(std::uint8_t* to, const std::uint8_t* end,
                                                   unsigned length, unsigned distance) {
  if (length > static_cast<std::size_t>(end - to)) return nullptr;
  const std::uint8_t* from = to - distance;
  for (unsigned i = 0; i < length; ++i) to[i] = from[i];
  return to + length;
}

// Copies `length` bytes from `distance` back (within the output, checked by the caller) to
// `to`. Returns where the output goes on; null when they do not fit before `end`.
[[gnu::always_inline]] inline std::uint8_t* put_match(std::uint8_t* to, const std::uint8_t* end,
                                                      unsigned length, unsigned distance) {
  if (static_cast<std::size_t>(end - to) < kMaxMatchBytes + kCopySlackBytes) [[unlikely]]
    return put_match_near_end(to, end, length, distance);
  const std::uint8_t* from = to - distance;
  std::uint8_t* const stop = to + length;
  if (distance >= 16) {
    // Each word's bytes were all written before it is read. Most matches are short: the
    // first two words go unconditionally.
    copy_word<16>(to, from);
    copy_word<16>(to + 16, from + 16);
    for (to += 32, from += 32; to < stop; to += 16, from += 16) copy_word<16>(to, from);
  } else if (distance >= 8) {
    copy_word<8>(to, from);
    copy_word<8>(to + 8, from + 8);
    copy_word<8>(to + 16, from + 16);
    copy_word<8>(to + 24, from + 24);
    for (to += 32, from += 32; to < stop; to += 8, from += 8) copy_word<8>(to, from);
  } else if (distance == 1) {
    const std::uint64_t word = *from * std::uint64_t{0x0101010101010101};
    do {
      std::memcpy(to, &word, 8);
      to += 8;
    } while (to < stop);
  } else {
    do *to++ = *from++;
    while (to < stop);
  }
  return stop;
}

// The one or two literals of `e` to `to`. Returns where the output goes on; null when they
// do not fit before `end`.
[[gnu::always_inline]] inline std::uint8_t* put_literals(std::uint8_t* to, const std::uint8_t* end,
                                                         TableEntry e) {
  const unsigned count = entry_literal_count(e);
  if (end - to >= 2) [[likely]] {
    const auto bytes = static_cast<std::uint16_t>(entry_value(e));
    const std::array<std::uint8_t, 2> le{static_cast<std::uint8_t>(bytes),
                                         static_cast<std::uint8_t>(bytes >> 8)};
    std::memcpy(to, le.data(), 2);
    return to + count;
  }
  if (to == end || count > 1) return nullptr;
  *to = static_cast<std::uint8_t>(entry_value(e));
  return to + 1;
}

// Inflates one block's symbols up to its end of block, every distance resolved and checked,
// the bytes written.
bool inflate_coded_block(BitReader& in, const BlockCodes& codes, Output& output) {
  struct Writer {
    const DistanceTable& distances;
    Output& output;
    std::uint8_t* const begin;  // local copies stay in registers
    std::uint8_t* end;
    std::uint8_t* next;

    // At a symbol's boundary: a sliced output hands on and makes room when it is full.
    void room_for_match() {
      if (static_cast<std::size_t>(end - next) >= kRoomBytes) [[likely]]
        return;
      output.next = next;
      make_room(output);
      next = output.next;
      end = output.end;
    }
    bool apart(unsigned length, unsigned distance) {
      if (distance > static_cast<std::size_t>(next - begin)) return false;  // before the start
      room_for_match();
      next = put_match(next, end, length, distance);
      return next != nullptr;
    }
    bool step(TableEntry e, std::uint64_t bits) {
      if ((e & kMatchEntry) != 0) {
        // Joined with its distance, whose code fits the distance table's root.
        const std::uint64_t at_distance = bits >> entry_length_bits(e);
        const unsigned distance =
            entry_value_plus_extra(distances.root_entry(at_distance), at_distance);
        return apart(entry_value(e), distance);
      }
      room_for_match();
      next = put_literals(next, end, e);
      return next != nullptr;
    }
  } writer{codes.distance, output, output.begin, output.end, output.next};
  if (!walk_symbols(in, codes, writer)) return false;
  output.next = writer.next;
  return true;
}

// Writes what the blocks produce to the output.
struct InflatingWalker {
  Output out;
  bool stored(BitReader& in, unsigned length) {
    while (length > 0) {
      if (out.next == out.end) make_room(out);
      const auto piece = static_cast<unsigned>(
          std::min<std::size_t>(length, static_cast<std::size_t>(out.end - out.next)));
      if (piece == 0 || !in.copy_bytes(out.next, piece)) return false;
      out.next += piece;
      length -= piece;
    }
    return true;
  }
  bool coded(BitReader& in, const BlockCodes& codes) { return inflate_coded_block(in, codes, out); }
  [[nodiscard]] std::uint64_t produced() const {
    return out.slices != nullptr ? out.slices->produced(out)
                                 : static_cast<std::uint64_t>(out.next - out.begin);
  }
};

}  // namespace

std::optional<DeflateExtent> strict_inflate(std::span<std::uint8_t> out,
                                            std::span<const std::uint8_t> blocks) {
  InflatingWalker walker{Output{out.data(), out.data(), out.data() + out.size()}};
  return walk_blocks(blocks, Literals::kValued, walker);
}

std::optional<SlicedExtent> strict_inflate_in_slices(std::span<const std::uint8_t> blocks,
                                                     std::uint64_t capacity, std::size_t most_left,
                                                     SliceSink sink, std::size_t slice_bytes) {
  const std::uint64_t buffer_size = std::min<std::uint64_t>(
      capacity, kHistoryBytes + std::uint64_t{slice_bytes} + most_left + kRoomBytes);
  Buffer buffer;
  if (!allocate_uninitialized(buffer, buffer_size)) return std::nullopt;
  Slices slices{buffer.span(), sink, capacity};
  InflatingWalker walker{Output{buffer.data(), buffer.data(), slices.end(), &slices}};
  const std::optional<DeflateExtent> extent = walk_blocks(blocks, Literals::kValued, walker);
  if (!extent) {
    if (slices.offered && sink.restart != nullptr) sink.restart(sink.context);
    return std::nullopt;
  }
  slices.hand_on(walker.out);
  return SlicedExtent{*extent, slices.adler};
}

}  // namespace crx
