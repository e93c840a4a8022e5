// The fast path: the strict inflater, whose result stands wherever it finishes a stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "inflate/inflate.h"
#include "inflate/slice_window.h"

namespace crx {

// Inflates `in` as into a buffer of `capacity` bytes (not 0): whole, into a block of its
// own, then handed on from that block in slices to the sink of `window` (which is not used
// otherwise). Returns zlib's result when the strict inflater finished the stream. Otherwise
// nothing, and nothing was handed on: zlib has to inflate the stream. Buffers over 128 MiB
// are left to zlib from the start, so that no such block is held.
[[nodiscard]] std::optional<Inflated> inflate_fast_in_slices(
    std::span<const std::uint8_t> in, std::uint64_t capacity, SliceWindow& window,
    CheckThread check = CheckThread::kBeside);

}  // namespace crx
