// Inflation of zlib streams, byte for byte and length for length what zlib's uncompress gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace crx {

// From this output size on the fast inflater takes over from zlib, with its check on a
// second thread, and a row stream is inflated in slices rather than whole.
inline constexpr std::uint64_t kFastPathBytes = std::uint64_t{128} << 10;

// Inflates the zlib stream `in` into `out` and returns the number of bytes produced,
// exactly what zlib's uncompress leaves in its output length: for damaged or truncated
// streams the bytes that came out before the fault. Nothing past `out` is written.
// Whatever `out` held, it leaves holding byte for byte what uncompress would have left in
// a zero-filled buffer: the bytes produced, then zeros (so it need not be cleared first).
// A fast inflater does the work whenever its result is known to equal zlib's, and zlib
// itself otherwise.
[[nodiscard]] std::size_t inflate_zlib(std::span<std::uint8_t> out,
                                       std::span<const std::uint8_t> in);

// The fast path alone, at any size (inflate_zlib leaves small buffers to zlib). Returns the
// number of bytes produced when they and the count equal what uncompress gives (bytes of
// `out` past them are then zero); returns nullopt when zlib must decide, and `out` may
// then hold anything. Large streams are checked on a second thread.
[[nodiscard]] std::optional<std::size_t> inflate_fast(std::span<std::uint8_t> out,
                                                      std::span<const std::uint8_t> in);

// Where sliced inflation hands its output: `take` gets the bytes at the front of the
// window (all the output not yet taken, in order) and returns how many of them it is done
// with; the rest is handed to it again, followed by more.
struct SliceSink {
  void* context = nullptr;
  std::size_t (*take)(void* context, std::span<const std::uint8_t> window) = nullptr;
};

// The fast inflater for a consumer that keeps only a window of the output: `in` is
// inflated slice by slice into `window`, as if into a buffer of `capacity` bytes, and
// every slice is offered to `sink` at once, while still in the processor's caches.
// Returns the number of bytes produced when everything offered, and that count, equal
// what uncompress gives; returns nullopt when zlib must decide, and what was offered must
// then be thrown away. `window` must hold whatever the consumer leaves, plus room.
[[nodiscard]] std::optional<std::size_t> inflate_fast_in_slices(std::span<const std::uint8_t> in,
                                                                std::uint64_t capacity,
                                                                std::span<std::uint8_t> window,
                                                                SliceSink sink);

// While one of these lives on a thread, the fast inflater's validations started there run
// on that thread, after the inflation, instead of on a second thread beside it: for callers
// whose own threads already fill the cores (a batch decoding on every core), where one
// more thread per picture would only take turns with them and cost its start.
class ValidationInLine {
 public:
  ValidationInLine();
  ValidationInLine(const ValidationInLine&) = delete;
  ValidationInLine& operator=(const ValidationInLine&) = delete;
  ~ValidationInLine();

 private:
  bool was_in_line_;
};

}  // namespace crx
