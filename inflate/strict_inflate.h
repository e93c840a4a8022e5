// The strict inflater: raw deflate blocks inflated under rules at least as strict as zlib's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "inflate/deflate_validator.h"
#include "inflate/inflate.h"
#include "inflate/slice_window.h"

namespace crx {

// Inflates the raw deflate `blocks` into `out`, checking them as validate_deflate does while
// it writes. Returns their extent when zlib would inflate them to the end of the final block
// without any error into `out.size()` bytes, the bytes produced then being zlib's; nothing
// otherwise, and `out` may then hold anything (zlib has to decide). Nothing past `out` is
// written.
[[nodiscard]] std::optional<DeflateExtent> strict_inflate(std::span<std::uint8_t> out,
                                                          std::span<const std::uint8_t> blocks);

// What a sliced strict inflation came to: the blocks' extent, and the Adler-32 of their output.
struct SlicedExtent {
  DeflateExtent extent;
  std::uint32_t adler = 1;
};

// The same inflation as into a buffer of `capacity` bytes, through a window of 32 KiB of
// history, a slice of `slice_bytes` and `most_left` bytes: the output is handed to `sink` as
// the window fills (at symbols' boundaries; what the sink leaves, at most `most_left` bytes,
// it is handed again), and what is left at the end. Where the blocks fail, after the sink was
// handed anything, it is told to restart. Nothing also where the window cannot be allocated.
[[nodiscard]] std::optional<SlicedExtent> strict_inflate_in_slices(
    std::span<const std::uint8_t> blocks, std::uint64_t capacity, std::size_t most_left,
    SliceSink sink, std::size_t slice_bytes = kSliceBytes);

}  // namespace crx
