// Inflation of zlib streams, byte for byte and length for length what zlib's uncompress gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/error.h"

namespace crx {

// From this output size on the fast path takes over from zlib.
inline constexpr std::uint64_t kFastPathBytes = std::uint64_t{128} << 10;

// What inflating a stream came to, as zlib's uncompress has it.
struct Inflated {
  // Bytes produced: what uncompress leaves in its output length. For a damaged or cut
  // stream, the bytes that came out before the fault.
  std::size_t length = 0;
  // zlib's inflate found a data error before it stopped: a bad header (or one asking for a
  // preset dictionary), an invalid block, code set, code or distance, or a checksum that
  // disagrees. Not for a stream that merely ends early, nor for bytes beyond a full buffer.
  bool damaged = false;
};

// Inflates the zlib stream `in` into `out`. Nothing past `out` is written. Whatever `out`
// held, it leaves holding byte for byte what uncompress would have left in a zero-filled
// buffer: the bytes produced, then zeros (so it need not be cleared first). The strict
// inflater does the work whenever its result is known to equal zlib's, and zlib itself
// otherwise.
[[nodiscard]] Inflated inflate_zlib(std::span<std::uint8_t> out, std::span<const std::uint8_t> in);

// The fast path alone, at any size (inflate_zlib leaves small buffers to zlib). Returns
// its result when it equals zlib's (bytes of `out` past the length are then zero);
// nothing when zlib must decide, and `out` may then hold anything.
[[nodiscard]] std::optional<Inflated> inflate_fast(std::span<std::uint8_t> out,
                                                   std::span<const std::uint8_t> in);

// Where sliced inflation hands its output. `take` gets the bytes at the front of the
// window (all the output not yet taken, in order) and returns how many of them it is done
// with; the rest is handed to it again, followed by more. `restart` says that everything
// handed on so far is void (the fast path gave up on the stream): it is all handed on
// again, from the first byte, as zlib gives it.
struct SliceSink {
  void* context = nullptr;
  std::size_t (*take)(void* context, std::span<const std::uint8_t> window) = nullptr;
  void (*restart)(void* context) = nullptr;
};

// Inflates `in` as into a buffer of `capacity` bytes, handing the output to `sink` in slices
// of about 128 KiB, each while it is still in the processor's caches. Neither inflater holds
// the output whole: the strict one (from 128 KiB of output) writes through a window of about
// 160 KiB, zlib through one of a slice and what the sink may leave. `sink`
// leaves at most `most_left` bytes untaken.
// When it finishes, what the sink was handed since its last restart is exactly what
// uncompress would have produced. The one error: the window or zlib's state could not be
// allocated.
[[nodiscard]] Result<Inflated> inflate_in_slices(std::span<const std::uint8_t> in,
                                                 std::uint64_t capacity, std::size_t most_left,
                                                 SliceSink sink);

}  // namespace crx
