// The fast path: the strict inflater, whose result stands wherever it finishes a stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "inflate/inflate.h"

namespace crx {

// Inflates `in` as into a buffer of `capacity` bytes (not 0), handing the output to `sink` in
// slices as inflate_in_slices does, through a window of its own. Returns zlib's result when
// the strict inflater finished the stream. Otherwise nothing, with the sink restarted if it
// was handed anything: zlib has to inflate the stream.
[[nodiscard]] std::optional<Inflated> inflate_fast_in_slices(std::span<const std::uint8_t> in,
                                                             std::uint64_t capacity,
                                                             std::size_t most_left, SliceSink sink);

}  // namespace crx
