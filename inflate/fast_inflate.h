// The fast inflater, trusted only where the deflate validator has vouched for the stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "inflate/inflate.h"
#include "inflate/slice_window.h"

namespace crx {

// Inflates `in` as into a buffer of `capacity` bytes (not 0): whole, into a block of its
// own, while the validator walks the stream on a second thread, then handed on from that
// block in slices to the sink of `window` (which is not used otherwise). Returns zlib's
// result when the validator passed the stream and the two agree. Otherwise nothing, with the
// sink restarted if it was handed anything: zlib has to inflate the stream. Buffers over
// 128 MiB are left to zlib from the start, so that no such block is held.
[[nodiscard]] std::optional<Inflated> inflate_fast_in_slices(
    std::span<const std::uint8_t> in, std::uint64_t capacity, SliceWindow& window,
    CheckThread check = CheckThread::kBeside);

}  // namespace crx
