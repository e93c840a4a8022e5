// The fast inflater, trusted only where the deflate validator has vouched for the stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "inflate/inflate.h"
#include "inflate/slice_window.h"

namespace crx {

// Inflates `in` as into a buffer of `capacity` bytes through `window` (empty at the
// start), handing on each slice at once, while the validator walks the stream on a second
// thread. Returns zlib's result when the validator passed the stream and the two agree.
// Otherwise nothing, with the window empty again and its sink restarted if it was handed
// anything: zlib has to inflate the stream. The fast inflater counts in 32 bits; larger
// streams and buffers are left to zlib from the start.
[[nodiscard]] std::optional<Inflated> inflate_fast_in_slices(std::span<const std::uint8_t> in,
                                                             std::uint64_t capacity,
                                                             SliceWindow& window);

}  // namespace crx
